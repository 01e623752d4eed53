#!/usr/bin/env bash
# Installs what building, running and testing Quillmark needs, and nothing twice.
# Debian packages come from apt-get; npm packages from the lockfiles with `npm ci`.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  # backend libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev nlohmann-json3-dev libssl-dev
  libzip-dev zlib1g-dev libdeflate-dev libre2-dev libbrotli-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev libtiff-dev libstb-dev liblcms2-dev
  libx11-dev libxrandr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # runtime: video, web view media, fonts, trash/open handlers
  ffmpeg gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-tools
  fonts-noto-cjk fonts-liberation2 fonts-noto-color-emoji dbus-x11 gvfs
  # tests and benchmarks
  libpugixml-dev libreoffice-writer-nogui poppler-utils unzip python3 python3-docx python3-docxcompose
  xvfb xauth x11-utils x11-xserver-utils chromium curl nginx-light hyperfine wrk openbox xdotool openssl python3-pil
  libvips-tools imagemagick libjpeg-turbo-progs img2pdf
)
# Node.js with npm: the machine's own when it has one (its nodejs package carries npm).
command -v npm >/dev/null 2>&1 || PKGS+=(nodejs npm)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, reinstalled only when a lockfile changed.
npm_ci() {
  local dir=$1
  local stamp="$dir/node_modules/.quillmark-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_ci deps/sqlcipher
npm_ci web

#!/usr/bin/env bash
# The player on the page's own clock in headless Chromium against the headless program: opening
# a 1080p H.264 video until its first frame is drawn, and the capture key until the new cell
# of the strip is drawn; each beside plain `ffmpeg -ss T -i F -frames:v 1` of the same frame, in
# the same run; the first capture of the page apart from the later ones (bench/player.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
RUNS=${PLAYER_BENCH_RUNS:-5}

mkdir -p "$BENCH_OUT"
video="$BENCH_OUT/player-1080p.mp4"
if [ ! -f "$video.made" ]; then
  bash tests/fixtures/make_video.sh "$video" 10 1920x1080 8M
  cp "$video" "$BENCH_OUT/player-1080p-b.mp4"
  touch "$video.made"
fi

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(/usr/bin/chromium --version 2>/dev/null | head -1)"
QUILLMARK_BIN="$QUILLMARK_BIN" node bench/player.mjs "$video" "$BENCH_OUT/player-1080p-b.mp4" "$RUNS"

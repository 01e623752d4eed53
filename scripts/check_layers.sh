#!/usr/bin/env bash
# Checks the includes of src/ against the layers of docs/development.md ("Layers of the
# backend"):
# - every #include "..." of a file below src/ runs down the layer order: a folder includes its
#   own files and folders of lower layers only, never a folder of its own layer or above (so no
#   two folders can include each other);
# - every other include (<...>, or "..." that names no file below src/) is a header of the
#   table below, and the folder including it is one its library belongs to.
# Exits 1 with one line per include against the rules.
set -euo pipefail
set -f  # the header table's globs are patterns, never file names
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# Layer of each folder below src/, lowest first: sets layer ("" for a folder without one).
layer_of() {
  case "$1" in
    lib) layer=0 ;;
    platform) layer=1 ;;
    hash | image | zip) layer=2 ;;
    db) layer=3 ;;
    ipc) layer=4 ;;
    stream | diagnostics | scoped_readonly) layer=5 ;;
    commands/docx | commands/dedup | commands/history | commands/screenshot | commands/video | commands/viewer) layer=6 ;;
    commands/files | commands/db | commands/compress) layer=7 ;;
    app) layer=8 ;;
    main.cpp | sanitizer_options.cpp) layer=9 ;;
    *) layer="" ;;
  esac
}

# The headers of each library and where below src/ they may be included, one library a line:
#   library | headers, as written in the include (globs) | folders or files below src/ ("*": all,
#   "-": none)
# A library's headers stay in the folder that wraps it, so the rest of the code never depends on
# it directly: the ZIP layer, the picture decoders, the case database, the platform layer, the
# window host; ffmpeg is a program the backend runs, never a library it links. The last row
# holds the C library's and the system's own headers.
header_rules() {
  cat <<'RULES'
SQLCipher      | sqlite3.h                                                | db
libzip         | zip.h zipconf.h                                          | zip
zlib           | zlib.h                                                   | zip image commands/files
libdeflate     | libdeflate.h                                             | zip image
OpenSSL        | openssl/*                                                | lib hash db sanitizer_options.cpp
picture codecs | jpeglib.h jerror.h turbojpeg.h png.h spng.h webp/* gif_lib.h tiffio.h stb_image.h lcms2.h | image
Brotli         | brotli/*                                                 | platform
X11            | X11/*                                                    | platform
GLib and GIO   | glib.h glib/* glib-object.h gio/*                        | platform app/host
GTK and WebKit | gtk/* gdk/* webkit2/* jsc/* JavaScriptCore/*             | app/host
ffmpeg         | libavcodec/* libavformat/* libavutil/* libswscale/* libswresample/* | -
Asio           | asio.hpp asio/*                                          | ipc zip app
nlohmann-json  | nlohmann/*                                               | lib platform db ipc stream diagnostics scoped_readonly commands app
C and system   | assert.h ctype.h errno.h float.h inttypes.h limits.h math.h setjmp.h signal.h stdarg.h stddef.h stdint.h stdio.h stdlib.h string.h strings.h time.h unistd.h fcntl.h dirent.h poll.h spawn.h sched.h pwd.h pthread.h dlfcn.h libgen.h malloc.h cpuid.h *intrin.h sys/* netinet/* arpa/* linux/* | *
RULES
}

# The folder a path below src/ belongs to, commands/<area> or its first component: sets folder.
folder_of() {
  case "$1" in
    commands/*/*) folder=${1#commands/}; folder=commands/${folder%%/*} ;;
    */*) folder=${1%%/*} ;;
    *) folder=$1 ;;
  esac
}

# Reads the table into parallel arrays: lib_names, lib_headers, lib_places.
lib_names=() lib_headers=() lib_places=()
while IFS='|' read -r name headers places; do
  lib_names+=("$(echo $name)")
  lib_headers+=("$(echo $headers)")
  lib_places+=("$(echo $places)")
done < <(header_rules)

# Checks a header that is not one of ours, included by src/$1: prints the line against the rules.
check_header() {
  local file=$1 inc=$2 i pattern place
  for i in "${!lib_names[@]}"; do
    for pattern in ${lib_headers[$i]}; do
      # shellcheck disable=SC2053  # the pattern is a glob on purpose
      [[ $inc == $pattern ]] || continue
      for place in ${lib_places[$i]}; do
        if [ "$place" = "*" ] || [ "$file" = "$place" ] || [[ $file == "$place"/* ]]; then
          return 0
        fi
      done
      if [ "${lib_places[$i]}" = "-" ]; then
        echo "src/$file includes <$inc>: ${lib_names[$i]} headers belong in no folder"
      else
        echo "src/$file includes <$inc>: ${lib_names[$i]} headers belong in ${lib_places[$i]} only"
      fi
      return 1
    done
  done
  # The C++ standard library: names without an extension or a folder.
  [[ $inc != */* && $inc != *.* ]] && return 0
  echo "src/$file includes <$inc>: no library of the header table in scripts/check_layers.sh names it"
  return 1
}

bad=0
cd "$root/src"
while IFS=: read -r file kind inc; do
  folder_of "$file"; from=$folder
  layer_of "$from"; from_layer=$layer
  if [ -z "$from_layer" ]; then
    echo "src/$file: folder $from has no layer in scripts/check_layers.sh"
    bad=1
    continue
  fi
  if [ "$kind" = "<" ] || [ ! -e "$inc" ]; then
    check_header "$file" "$inc" || bad=1
    continue
  fi
  folder_of "$inc"; to=$folder
  [ "$to" = "$from" ] && continue
  layer_of "$to"; to_layer=$layer
  if [ -z "$to_layer" ] || [ "$to_layer" -ge "$from_layer" ]; then
    echo "src/$file includes src/$inc: $from (layer $from_layer) may not include $to (layer ${to_layer:-none})"
    bad=1
  fi
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) -print0 | sed -z 's|^\./||' |
  xargs -0 grep -H -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*[">]' |
  sed 's|:[[:space:]]*#[[:space:]]*include[[:space:]]*\(["<]\)\(.*\)[">]$|:\1:\2|')
exit $bad

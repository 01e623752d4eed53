#!/usr/bin/env bash
# Checks that every #include "..." under src/ runs down the layer order of docs/development.md:
# a folder includes its own files and folders of lower layers only, never a folder of its own
# layer or above (so no two folders can include each other). Exits 1 with one line per
# include against the order.
set -euo pipefail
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
    main.cpp) layer=9 ;;
    *) layer="" ;;
  esac
}

# The folder a path below src/ belongs to, commands/<area> or its first component: sets folder.
folder_of() {
  case "$1" in
    commands/*/*) folder=${1#commands/}; folder=commands/${folder%%/*} ;;
    */*) folder=${1%%/*} ;;
    *) folder=$1 ;;
  esac
}

bad=0
cd "$root/src"
while IFS=: read -r file inc; do
  folder_of "$file"; from=$folder
  layer_of "$from"; from_layer=$layer
  if [ -z "$from_layer" ]; then
    echo "src/$file: folder $from has no layer in scripts/check_layers.sh"
    bad=1
    continue
  fi
  [ -e "$inc" ] || continue  # a system or third-party header
  folder_of "$inc"; to=$folder
  [ "$to" = "$from" ] && continue
  layer_of "$to"; to_layer=$layer
  if [ -z "$to_layer" ] || [ "$to_layer" -ge "$from_layer" ]; then
    echo "src/$file includes src/$inc: $from (layer $from_layer) may not include $to (layer ${to_layer:-none})"
    bad=1
  fi
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) -print0 | sed -z 's|^\./||' |
  xargs -0 grep -H -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' |
  sed 's|:[[:space:]]*#[[:space:]]*include[[:space:]]*"\(.*\)"$|:\1|')
exit $bad

#!/usr/bin/env bash
# Checks that every #include "..." under src/ runs down the layer order of docs/development.md:
# a folder includes its own files and folders of lower layers only, never a folder of its own
# layer or above (so no two folders can include each other). Exits 1 with one line per
# include against the order.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# Layer of each folder below src/, lowest first.
layer_of() {
  case "$1" in
    lib) echo 0 ;;
    platform) echo 1 ;;
    hash | image | zip) echo 2 ;;
    db) echo 3 ;;
    ipc) echo 4 ;;
    stream | diagnostics | scoped_readonly) echo 5 ;;
    commands/docx | commands/dedup | commands/history | commands/screenshot | commands/video) echo 6 ;;
    commands/files | commands/db) echo 7 ;;
    app) echo 8 ;;
    main.cpp) echo 9 ;;
    *) echo unknown ;;
  esac
}

# The folder a path below src/ belongs to: commands/<area>, else its first component.
folder_of() {
  case "$1" in
    commands/*/*) echo "${1%%/*}/$(echo "$1" | cut -d/ -f2)" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "$1" ;;
  esac
}

# Includes the storage layer still makes of the command layer's record readers; each goes when
# the record's JSON form moves above storage. Form: <including file> <included file>.
allowed=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$root/scripts/layer_exceptions.txt" 2>/dev/null || true)

bad=0
cd "$root/src"
while IFS= read -r file; do
  from=$(folder_of "$file")
  from_layer=$(layer_of "$from")
  if [ "$from_layer" = unknown ]; then
    echo "src/$file: folder $from has no layer in scripts/check_layers.sh"
    bad=1
    continue
  fi
  while IFS= read -r inc; do
    [ -e "$inc" ] || continue  # a system or third-party header
    to=$(folder_of "$inc")
    [ "$to" = "$from" ] && continue
    to_layer=$(layer_of "$to")
    if [ "$to_layer" = unknown ] || [ "$to_layer" -ge "$from_layer" ]; then
      if grep -qxF "src/$file src/$inc" <<<"$allowed"; then continue; fi
      echo "src/$file includes src/$inc: $from (layer $from_layer) may not include $to (layer $to_layer)"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
exit $bad

#!/usr/bin/env bash
# The classify tab on the page's own clock in headless Chromium against the headless program,
# with 5,000 and 50,000 shots: the tab opened until its first grid is drawn, and one search
# keystroke until the grid is drawn again; each beside the bare `shots_list` call of the same
# item, in the same run, with the program's memory after the calls (bench/classify.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
SHOTS=${CLASSIFY_BENCH_SHOTS:-5000,50000}
RUNS=${CLASSIFY_BENCH_RUNS:-5}

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(/usr/bin/chromium --version 2>/dev/null | head -1)"
for shots in ${SHOTS//,/ }; do
  QUILLMARK_BIN="$QUILLMARK_BIN" node bench/classify.mjs "$shots" "$RUNS"
done

#!/usr/bin/env bash
# The case list of a library of 100 cases as the user sees it appear in the browser, beside the
# backend's `case_scan` of the same library in the same run (bench/case_list.mjs): each the first
# of a freshly started program (which derives the databases' keys) and a later one.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
: "${BENCH_BIN_DIR:=$PWD/build/bench}"
RUNS=${CASE_LIST_BENCH_RUNS:-5}
CASES=100

# The library, made once by the program's own case code.
mkdir -p "$BENCH_OUT"
lib="$BENCH_OUT/library-$CASES"
if [ ! -f "$lib.made" ]; then
  rm -rf "$lib"
  "$BENCH_BIN_DIR/library_bench" make "$lib" "$CASES"
  touch "$lib.made"
fi

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(/usr/bin/chromium --version 2>/dev/null | head -1)"
QUILLMARK_BIN="$QUILLMARK_BIN" node bench/case_list.mjs "$lib" "$CASES" "$RUNS"

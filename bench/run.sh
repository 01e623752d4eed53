#!/usr/bin/env bash
# Runs every benchmark script (bench/*.bench.sh) in name order. Each one measures our program
# and its reference tool side by side in the same run and prints both figures and their ratio.
set -uo pipefail
cd "$(dirname "$0")/.."
export QUILLMARK_BIN=${QUILLMARK_BIN:-$PWD/build/quillmark}
export BENCH_BIN_DIR=${BENCH_BIN_DIR:-$PWD/build/bench}
export BENCH_OUT=${BENCH_OUT:-${TMPDIR:-/tmp}/quillmark-bench}
mkdir -p "$BENCH_OUT"
status=0
shopt -s nullglob
for b in bench/*.bench.sh; do
  echo "== $(basename "$b" .bench.sh)"
  bash "$b" || { echo "!! $b failed"; status=1; }
done
exit $status

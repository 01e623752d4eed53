#!/usr/bin/env bash
# The duplicates tab's grouping on the page's own clock in headless Chromium against the headless
# program, for 500, 2,000 and 8,000 pictures: a folder scan's answer until the groups are drawn,
# and steps of the similarity slider until the new groups are drawn, each beside the textbook
# all-pairs grouping by integer popcount in the same page and run, with the longest task of the
# page's main thread meanwhile (bench/dedup_groups.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
SIZES=${DEDUP_GROUPS_BENCH_SIZES:-500,2000,8000}
RUNS=${DEDUP_GROUPS_BENCH_RUNS:-3}

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(/usr/bin/chromium --version 2>/dev/null | head -1)"
QUILLMARK_BIN="$QUILLMARK_BIN" node bench/dedup_groups.mjs "$SIZES" "$RUNS"

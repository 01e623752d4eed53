#!/usr/bin/env bash
# The quick export's image-grid PDF of 200 JPEGs of 1920 x 1080 (3 x 2 grid) built in headless
# Chromium by the re-encoding pool and the PDF worker, time and size, beside img2pdf making a
# PDF of the same JPEGs in the same run; and the image-grid DOCX of the same images
# (bench/quick_export.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${QUICK_EXPORT_BENCH_RUNS:-3}
COUNT=200

make_jpegs() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=5" -frames:v $COUNT -q:v 3 "$1/shot-%03d.jpg"
}
shots="$BENCH_OUT/quick-export-jpegs-$COUNT"
made_once "$shots" make_jpegs

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(/usr/bin/chromium --version 2>/dev/null | head -1), img2pdf $(img2pdf --version 2>/dev/null | awk '{print $2}')"
QUILLMARK_BIN="$QUILLMARK_BIN" node bench/quick_export.mjs "$shots" "$COUNT" "$RUNS"

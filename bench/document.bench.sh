#!/usr/bin/env bash
# Evidence documents of 100 and 400 shots exported by the page's document engine in headless
# Chromium against the headless program (pictures read from its media server), as the generate
# screen exports them: the DOCX and the PDF, time and size of each, beside LibreOffice converting
# the same DOCX to PDF in the same run, and the renderer's peak memory (bench/document.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${DOCUMENT_BENCH_RUNS:-1}
SIZES=${DOCUMENT_BENCH_SIZES:-100 400}
SHOTS=400

# The shots: 1920 x 1080 PNG frame grabs of a moving test pattern.
make_shots() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=5" -frames:v $SHOTS "$1/shot-%03d.png"
}
shots="$BENCH_OUT/document-shots-$SHOTS"
made_once "$shots" make_shots

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(/usr/bin/chromium --version 2>/dev/null | head -1), $(soffice --version 2>/dev/null | head -1)"
QUILLMARK_BIN="$QUILLMARK_BIN" node bench/document.mjs "$shots" "$SIZES" "$RUNS"

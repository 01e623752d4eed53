#!/usr/bin/env bash
# DOCX picture recompression through the program beside ImageMagick in one run: a generated
# DOCX of 200 photo-like pictures (100 JPEG, 100 PNG, 3 megapixels each) recompressed at
# quality 60 and 50 %, and ImageMagick's convert on the same 200 pictures (Lanczos, 50 %,
# quality 60, sampling 1x1) in one process of one thread per core given. Prints pictures per
# second of each and the ratio, then the bytes of both sides' pictures and their PSNR against
# one reference (each source scaled to half by ImageMagick's Lanczos, kept lossless), and the
# ratio of the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${COMPRESS_BENCH_RUNS:-3}
PICS=200

# Fixtures: moving test patterns with grain as JPEG, moving colour gradients as PNG.
make_set() {
  mkdir -p "$1/pics"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=2000x1500:r=25" -vf "noise=alls=8:allf=t" \
    -frames:v $((PICS / 2)) -q:v 3 "$1/pics/j%03d.jpg"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "gradients=s=2000x1500:r=25:speed=0.05" \
    -frames:v $((PICS / 2)) -pix_fmt rgb24 "$1/pics/p%03d.png"
  node bench/compress_docx_file.mjs "$1/pics" "$1/src.docx"
}
set_dir="$BENCH_OUT/compress-docx-set"
made_once "$set_dir" make_set
bench_work compress
src="$set_dir/src.docx"
count=$(zipinfo -1 "$src" | grep -c '^word/media/')
[ "$count" = "$PICS" ] || { echo "the fixture holds $count pictures"; exit 1; }

cores=$(nproc)
start_headless
printf '{"path":"%s","out_path":"%s","format":"jpeg","quality":60,"resolution_pct":50}' "$src" "$work/ours.docx" \
  >"$work/args.json"
cat >"$work/ours.sh" <<SH
curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/args.json $ipc/compress_docx | grep -q '"ok"'
SH
mkdir -p "$work/ref"
cat >"$work/ref.sh" <<SH
ls $set_dir/pics/* | OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 xargs -P $cores -I{} sh -c \
  'convert "\$1" -filter Lanczos -resize 50% -quality 60 -sampling-factor 1x1 "$work/ref/\$(basename "\$1").jpg"' _ {}
SH

# Both sides must give every picture at half size before anything is timed.
bash "$work/ours.sh" || { echo "compress_docx failed"; cat "$work/quillmark.err"; exit 1; }
bash "$work/ref.sh"
[ "$(ls "$work/ref" | wc -l)" = "$PICS" ] || { echo "ImageMagick wrote $(ls "$work/ref" | wc -l) pictures"; exit 1; }
zipinfo -1 "$work/ours.docx" | grep '^word/media/' | head -1 | xargs -I{} unzip -p "$work/ours.docx" {} >"$work/one"
[ "$(ffprobe -v error -show_entries stream=width -of csv=p=0 "$work/one")" = 1000 ] || { echo "not scaled to half"; exit 1; }

hyperfine --style basic --runs "$RUNS" --export-json "$work/times.json" \
  -n quillmark "bash $work/ours.sh" -n imagemagick "bash $work/ref.sh" >"$work/hyperfine.txt"
node -e '
  const r = require(process.argv[1]).results;
  const n = Number(process.argv[2]);
  const [ours, ref] = [r[0].mean, r[1].mean];
  console.log(`docx picture recompression, ${n} pictures of 2000x1500 (half JPEG, half PNG), quality 60, 50 %, ${process.argv[3]} cores`);
  console.log(`  quillmark compress_docx       ${ours.toFixed(2)} s  ${(n / ours).toFixed(1)} pictures/s`);
  console.log(`  imagemagick, ${process.argv[3]} processes      ${ref.toFixed(2)} s  ${(n / ref).toFixed(1)} pictures/s`);
  console.log(`  ratio ours/imagemagick (speed) ${(ref / ours).toFixed(2)}x`);' "$work/times.json" "$PICS" "$cores"

# Size at equal quality: both sides' pictures against the same lossless half-size reference.
mkdir -p "$work/half" "$work/ours"
ls "$set_dir"/pics/* | xargs -P "$cores" -I{} sh -c 'convert "$1" -filter Lanczos -resize 50% "$2/$(basename "$1").png"' _ {} "$work/half"
unzip -q "$work/ours.docx" 'word/media/*' -d "$work/ours"
cat >"$work/psnr.sh" <<'SH'
# One source: its name, our picture's bytes and PSNR, ImageMagick's bytes and PSNR.
src=$1 half=$2 ours=$3 ref=$4
base=$(basename "$src")
mine="$ours/word/media/${base%.*}.jpg"
theirs="$ref/$base.jpg"
psnr() { compare -metric PSNR "$1" "$half/$base.png" null: 2>&1 | cut -d' ' -f1; }
echo "$base $(stat -c %s "$mine") $(psnr "$mine") $(stat -c %s "$theirs") $(psnr "$theirs")"
SH
ls "$set_dir"/pics/* | xargs -P "$cores" -I{} bash "$work/psnr.sh" {} "$work/half" "$work/ours" "$work/ref" >"$work/psnr.txt"
[ "$(wc -l <"$work/psnr.txt")" = "$PICS" ] || { echo "PSNR of $(wc -l <"$work/psnr.txt") pictures"; exit 1; }
node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => l.split(" "));
  const sum = (i) => rows.reduce((s, r) => s + Number(r[i]), 0);
  const [ours, ref] = [sum(1), sum(3)];
  const [pOurs, pRef] = [sum(2) / rows.length, sum(4) / rows.length];
  console.log(`recompressed pictures at quality 60, 50 %, PSNR against a lossless half-size Lanczos by ImageMagick`);
  console.log(`  quillmark    ${(ours / 1e6).toFixed(1)} MB  mean PSNR ${pOurs.toFixed(2)} dB`);
  console.log(`  imagemagick  ${(ref / 1e6).toFixed(1)} MB  mean PSNR ${pRef.toFixed(2)} dB`);
  console.log(`  ratio ours/imagemagick (size) ${(ours / ref).toFixed(3)}`);' "$work/psnr.txt"

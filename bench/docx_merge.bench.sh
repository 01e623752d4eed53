#!/usr/bin/env bash
# DOCX merge through the program beside docxcompose (python3-docxcompose) in one run: 20
# generated DOCX files of about 5 MB of pictures each, both sides held to two of the cores the
# run is given. Prints both times, the ratio and our input rate.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
RUNS=${DOCX_BENCH_RUNS:-3}
FILES=20
PER_FILE=6
. bench/lib.sh
bench_work docx

# Fixtures, made once: 120 different pictures of noise (about 0.9 MB each as JPEG), six to a file.
set_dir="$BENCH_OUT/docx-merge-set"
if [ ! -f "$set_dir/doc$FILES.docx" ]; then
  rm -rf "$set_dir"
  mkdir -p "$set_dir.pics"
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "nullsrc=s=1400x1000:r=25,geq=lum='random(1)*255':cb=128:cr=128" \
    -frames:v $((FILES * PER_FILE)) -q:v 3 "$set_dir.pics/p%03d.jpg"
  node bench/docx_merge_files.mjs "$set_dir.pics" "$set_dir.tmp" $FILES $PER_FILE
  rm -rf "$set_dir.pics"
  mv "$set_dir.tmp" "$set_dir"
fi
inputs=("$set_dir"/doc*.docx)
input_bytes=$(cat "${inputs[@]}" | wc -c)

# The program and everything it starts run on two of the cores this run is given.
cpus=$(bench_cpus 2)
start_headless
taskset -a -p -c "$cpus" "${pids[0]}" >/dev/null

node -e '
  const [out, ...paths] = process.argv.slice(1);
  process.stdout.write(JSON.stringify({ paths, out_path: out, use_first_header: false, restart_page_num: false }));' \
  "$work/ours.docx" "${inputs[@]}" >"$work/merge.json"
cat >"$work/ours.sh" <<SH
curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/merge.json $ipc/merge_docx | grep -q '"ok"'
SH

# Both sides must produce a package holding every picture before anything is timed.
bash "$work/ours.sh" || { echo "merge_docx failed"; cat "$work/quillmark.err"; exit 1; }
taskset -c "$cpus" docxcompose "${inputs[@]}" -o "$work/ref.docx" >/dev/null
ours_pics=$(zipinfo -1 "$work/ours.docx" | grep -c '^word/media/')
ref_pics=$(zipinfo -1 "$work/ref.docx" | grep -c '^word/media/')
[ "$ours_pics" = $((FILES * PER_FILE)) ] && [ "$ref_pics" = "$ours_pics" ] ||
  { echo "pictures: ours $ours_pics, docxcompose $ref_pics"; exit 1; }

# Each run writes a new file on both sides: neither pays for freeing the last run's output.
hyperfine --style basic --runs "$RUNS" --export-json "$work/times.json" \
  --prepare "rm -f $work/ours.docx $work/ref.docx" \
  -n quillmark "bash $work/ours.sh" \
  -n docxcompose "taskset -c $cpus docxcompose ${inputs[*]} -o $work/ref.docx" >"$work/hyperfine.txt"
node -e '
  const r = require(process.argv[1]).results;
  const mb = Number(process.argv[2]) / 1e6;
  const [ours, ref] = [r[0].mean, r[1].mean];
  console.log(`docx merge, ${process.argv[3]} files, ${mb.toFixed(1)} MB of input, ${process.argv[4]} cores`);
  console.log(`  quillmark merge_docx   ${ours.toFixed(3)} s  (${(mb / ours).toFixed(1)} MB/s of input)`);
  console.log(`  docxcompose            ${ref.toFixed(3)} s  (${(mb / ref).toFixed(1)} MB/s of input)`);
  console.log(`  ratio ours/docxcompose ${(ours / ref).toFixed(3)} (docxcompose takes ${(ref / ours).toFixed(1)}x as long)`);' "$work/times.json" "$input_bytes" "$FILES" "$(count_cpus "$cpus")" |
  tee "$BENCH_OUT/docx_merge.txt"

#!/usr/bin/env bash
# The similarity scan side by side with the textbook difference hash on Pillow, in one run:
# `analyze_dir` over the headless command channel against bench/dhash_pillow.py with one process
# per core, on the same 2,000 pictures (1,000 PNG and 1,000 JPEG frames of ffmpeg's testsrc2 at
# 1280 x 720).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${DEDUP_BENCH_RUNS:-5}
FRAMES=1000
total=$((2 * FRAMES))

# The pictures: the same frames as PNG and as JPEG.
make_pics() {
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=1280x720:rate=25" \
    -frames:v "$FRAMES" "$1/f%04d.png"
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=1280x720:rate=25" \
    -frames:v "$FRAMES" -q:v 3 "$1/f%04d.jpg"
}
pics="$BENCH_OUT/dedup-testsrc2-$total"
made_once "$pics" make_pics
bench_work dedup

start_headless
node -e 'process.stdout.write(JSON.stringify({dir: process.argv[1]}))' "$pics" >"$work/scan.json"
ours_cmd="curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/scan.json $ipc/analyze_dir"
# Debian's own Python, which python3-pil serves (a python3 earlier on PATH may be another).
theirs_cmd="/usr/bin/python3 bench/dhash_pillow.py $pics"

# Both sides hash every picture before anything is timed.
ours=$(eval "$ours_cmd" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>process.stdout.write(String(JSON.parse(s).ok.length)))')
theirs=$($theirs_cmd)
[ "$ours" = "$total" ] && [ "$theirs" = "$total" ] || { echo "analyze_dir hashed $ours, Pillow $theirs of $total"; exit 1; }

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), Pillow $(/usr/bin/python3 -c 'import PIL; print(PIL.__version__)')"
hyperfine --style none --warmup 1 --runs "$RUNS" --export-json "$work/times.json" "$ours_cmd" "$theirs_cmd" \
  >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err"; exit 1; }
mean_of() { node -e 'const r = require(process.argv[1]).results[+process.argv[2]]; process.stdout.write(String(r.mean))' "$1" "$2"; }
ours=$(mean_of "$work/times.json" 0)
theirs=$(mean_of "$work/times.json" 1)
echo "difference hash of $total pictures (1280x720, half PNG, half JPEG), mean of $RUNS:"
awk -v o="$ours" -v t="$theirs" -v n="$total" -v p="$(nproc)" 'BEGIN {
  printf "  %-10s %7.3f s  %6.0f pictures/s  (analyze_dir over the command channel)\n", "quillmark", o, n / o
  printf "  %-10s %7.3f s  %6.0f pictures/s  (textbook dHash on Pillow, %d processes)\n", "pillow", t, n / t, p
  printf "  ratio quillmark/pillow (pictures per second): %.2f\n", t / o }'

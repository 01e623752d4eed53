#!/usr/bin/env bash
# Shots, in one run:
# - thumbnails of 1,000 1920x1080 PNG shots (ffmpeg's testsrc2 with noise) made by
#   `shots_backfill_thumbs` through `quillmark --headless` on every core it is given, the same
#   program held to the first of them, and `vipsthumbnail` making the same 480-pixel PNGs with one
#   process per core;
# - `shots_list` of an evidence item of 10,000 shots beside the same SELECT through the separate
#   SQLCipher client (tests/fixtures/sqlcipher_check) on the same case database.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
: "${BENCH_BIN_DIR:=$PWD/build/bench}"
FRAMES=${SHOTS_BENCH_FRAMES:-1000}
LISTED=${SHOTS_BENCH_LISTED:-10000}
RUNS=${SHOTS_BENCH_RUNS:-5}
source bench/lib.sh
bench_work shots
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail is missing (Debian libvips-tools)"; exit 1; }

# The frames, made once.
mkdir -p "$BENCH_OUT"
frames="$BENCH_OUT/shot-frames-$FRAMES"
if [ ! -f "$frames.made" ]; then
  rm -rf "$frames"
  mkdir -p "$frames"
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=8:allf=t" \
    -frames:v "$FRAMES" -start_number 0 "$frames/clip@%06d.png"
  touch "$frames.made"
fi

calc() { awk "BEGIN { print $1 }"; }
call() { curl -sS -X POST -H 'Content-Type: application/json' --data "$2" "$ipc/$1"; }
now_ms() { date +%s%3N; }

# A case whose item holds one shot per frame; the frames are linked in, not copied.
case_dir="$work/case"
"$BENCH_BIN_DIR/shots_bench" make "$case_dir" "$FRAMES"
mkdir -p "$case_dir/Item1/shots"
cp -al "$frames" "$case_dir/Item1/shots/raw" 2>/dev/null || cp -a "$frames" "$case_dir/Item1/shots/raw"
thumbs="$case_dir/Item1/shots/.thumbs"

# One backfill from a fresh program: the time until every thumbnail is recorded. A run past the
# command's 30-second limit answers DB.TIMEOUT and goes on; its end is when the last thumbnail
# has been written.
backfill() {
  rm -rf "$thumbs"
  start_headless "$@"
  call case_open "{\"path\":\"$case_dir\"}" >/dev/null
  local t0 t1 answer
  t0=$(now_ms)
  answer=$(call shots_backfill_thumbs '{"project_id":"p1"}')
  t1=$(now_ms)
  if [ "$answer" != "{\"ok\":$FRAMES}" ]; then
    case "$answer" in *DB.TIMEOUT*) ;; *) echo "backfill answered $answer"; exit 1 ;; esac
    while [ "$(find "$thumbs" -name '*.png' | wc -l)" -lt "$FRAMES" ]; do sleep 0.05; done
    t1=$(now_ms)
  fi
  local recorded
  recorded=$(call shots_list '{"project_id":"p1"}' | grep -o '"thumbRelPath":"Item1/shots/.thumbs/' | wc -l)
  [ "$recorded" -eq "$FRAMES" ] || { echo "only $recorded of $FRAMES thumbnails recorded"; exit 1; }
  stop_program
  echo $((t1 - t0))
}

cores=$(nproc)
all_ms=$(backfill)
one_ms=$(backfill taskset -c "$(bench_cpus 1)")
vips_out="$work/vips"
rm -rf "$vips_out"
mkdir -p "$vips_out"
t0=$(now_ms)
find "$case_dir/Item1/shots/raw" -name '*.png' | sort |
  xargs -P "$cores" -n $(((FRAMES + cores - 1) / cores)) vipsthumbnail -s 480x -o "$vips_out/%s.png[compression=1]"
vips_ms=$(($(now_ms) - t0))
[ "$(find "$vips_out" -name '*.png' | wc -l)" -eq "$FRAMES" ] || { echo "vipsthumbnail made too few"; exit 1; }

echo "thumbnails of $FRAMES 1920x1080 PNG shots to 480x270 PNG, $cores cores, load $(cut -d" " -f1 /proc/loadavg)"
printf '  shots_backfill_thumbs, all cores          %7d ms  (%.0f shots/s)\n' "$all_ms" "$(calc "$FRAMES * 1000 / $all_ms")"
printf '  shots_backfill_thumbs, one core           %7d ms\n' "$one_ms"
printf '  vipsthumbnail, one process per core       %7d ms\n' "$vips_ms"
printf '  ratio all cores/vipsthumbnail: %.2f   one core/all cores: %.2f\n' \
  "$(calc "$all_ms / $vips_ms")" "$(calc "$one_ms / $all_ms")"

# The listing.
list_dir="$work/list"
"$BENCH_BIN_DIR/shots_bench" make "$list_dir" "$LISTED"
start_headless
call case_open "{\"path\":\"$list_dir\"}" >/dev/null
best_ms=""
bytes=0
for _ in $(seq "$RUNS"); do
  read -r secs size < <(curl -sS -o /dev/null -w '%{time_total} %{size_download}\n' -X POST \
    -H 'Content-Type: application/json' --data '{"project_id":"p1"}' "$ipc/shots_list")
  ms=$(calc "$secs * 1000")
  bytes=$size
  if [ -z "$best_ms" ] || [ "$(calc "$ms < $best_ms")" = 1 ]; then best_ms=$ms; fi
done
[ "$(call shots_count '{"project_id":"p1"}')" = "{\"ok\":$LISTED}" ] || { echo "the listing case is incomplete"; exit 1; }
stop_program
plain=$("$BENCH_BIN_DIR/sqlcipher_check" "$list_dir/_database/case.db" "$("$BENCH_BIN_DIR/shots_bench" passphrase)" \
  --query "$("$BENCH_BIN_DIR/shots_bench" sql)" --bind p1 --repeat "$RUNS")
plain_rows=$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<<"$plain")
plain_ms=$(sed -n 's/.*best_ms=\([0-9.]*\).*/\1/p' <<<"$plain")
[ "$plain_rows" -eq "$LISTED" ] || { echo "the plain client read $plain_rows rows"; exit 1; }

echo "shots_list of $LISTED shots (fastest of $RUNS)"
printf '  shots_list (dispatcher, rows as JSON over HTTP, %.1f MiB)  %8.1f ms\n' "$(calc "$bytes / 1048576")" "$best_ms"
printf '  same SELECT, sqlcipher_check (rows stepped, columns read)  %8.1f ms\n' "$plain_ms"
printf '  ratio shots_list/plain SELECT: %.2f\n' "$(calc "$best_ms / $plain_ms")"

#!/usr/bin/env bash
# Frame grabs and transcoding through the program against plain ffmpeg, in one run, on a
# 1080p fixture: our `video_frame` command (over the headless command channel) beside
# `ffmpeg -ss T -i F -frames:v 1`, `probe_playback` beside `ffmpeg -hide_banner -i F`, and
# `prepare_video_playback` re-encoding a 1080p MPEG-4 Part 2 video, after the probe the player
# makes when it opens the file, beside ffmpeg running the same software encode at full
# priority and threads.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
RUNS=${FFMPEG_BENCH_RUNS:-10}
. bench/lib.sh
bench_work ffmpeg

# Fixtures, made once: 20 s of 1080p H.264 at 30 fps with a key frame every second, as a phone
# records, and 10 s of it as MPEG-4 Part 2, which the web view is never given as it is.
mkdir -p "$BENCH_OUT"
h264="$BENCH_OUT/bench-1080p-h264.mp4"
mpeg4="$BENCH_OUT/bench-1080p-mpeg4.avi"
if [ ! -f "$h264" ]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=20" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" -c:v libx264 -preset veryfast \
    -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k "$h264.tmp.mp4"
  mv "$h264.tmp.mp4" "$h264"
fi
if [ ! -f "$mpeg4" ]; then
  ffmpeg -nostdin -loglevel error -y -i "$h264" -t 10 -c:v mpeg4 -q:v 4 -c:a libmp3lame -b:a 128k "$mpeg4.tmp.avi"
  mv "$mpeg4.tmp.avi" "$mpeg4"
fi

start_headless

call() {  # command body-file -> the JSON answer
  curl -sf -X POST -H 'Content-Type: application/json' --data-binary "@$2" "$ipc/$1"
}
json_body() {  # file key=value... (values are strings unless they are numbers)
  local file=$1; shift
  node -e '
    const o = {};
    for (const kv of process.argv.slice(1)) {
      const i = kv.indexOf("="); const k = kv.slice(0, i), v = kv.slice(i + 1);
      o[k] = /^-?[0-9.]+$/.test(v) ? Number(v) : v;
    }
    process.stdout.write(JSON.stringify(o));' "$@" >"$file"
}
mean_of() {  # hyperfine json, command index -> mean seconds
  node -e 'const r = require(process.argv[1]).results[+process.argv[2]]; process.stdout.write(String(r.mean))' "$1" "$2"
}
time_three() {  # name hyperfine-options-and-three-commands... -> m0 m1 m2, their mean seconds
  local name=$1; shift
  hyperfine --style none --export-json "$work/$name-times.json" "$@" \
    >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err"; exit 1; }
  m0=$(mean_of "$work/$name-times.json" 0)
  m1=$(mean_of "$work/$name-times.json" 1)
  m2=$(mean_of "$work/$name-times.json" 2)
}

frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$mpeg4")
T=12.34
json_body "$work/frame.json" video_path="$h264" time_secs=$T out_path="$work/ours.png"
json_body "$work/prepare.json" video_path="$mpeg4" cache_dir="$work/cache" resource=high
json_body "$work/probe.json" video_path="$mpeg4"
# A copy of the video that is touched before each probe of it, so that every one starts ffmpeg.
cp "$mpeg4" "$work/touched.avi"
json_body "$work/probe-touched.json" video_path="$work/touched.avi"

# Both sides give the same frame and a playable copy before anything is timed.
call video_frame "$work/frame.json" >/dev/null
ffmpeg -nostdin -loglevel error -y -ss $T -i "$h264" -frames:v 1 "$work/ref.png"
if ! cmp -s <(ffmpeg -v error -i "$work/ours.png" -f rawvideo -pix_fmt rgb24 -) \
            <(ffmpeg -v error -i "$work/ref.png" -f rawvideo -pix_fmt rgb24 -); then
  echo "our frame differs from ffmpeg's"; exit 1
fi
copy=$(call prepare_video_playback "$work/prepare.json" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const r=JSON.parse(s);if(!r.ok)process.exit(1);process.stdout.write(r.ok)})')
[ -s "$copy" ] || { echo "no playback copy"; exit 1; }
[ "$(call probe_playback "$work/probe.json")" = '{"ok":{"kind":"transcode"}}' ] || { echo "the probe does not ask for a transcode"; exit 1; }

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"

time_three frame --warmup 2 --runs "$RUNS" \
  "curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/frame.json $ipc/video_frame" \
  "ffmpeg -nostdin -loglevel error -y -ss $T -i $h264 -frames:v 1 $work/ref.png" \
  "nice -n 10 ffmpeg -nostdin -loglevel error -y -ss $(awk -v t=$T 'BEGIN{printf "%.3f", t-3}') -i $h264 -ss 3.000 -frames:v 1 -compression_level 3 $work/same.png"
echo "frame grab at ${T} s of 1080p H.264 (key frame every 1 s), mean of $RUNS:"
awk -v o="$m0" -v t="$m1" -v s="$m2" 'BEGIN {
  printf "  %-10s %8.1f ms  (video_frame over the command channel)\n", "quillmark", o * 1000
  printf "  %-10s %8.1f ms  (ffmpeg -ss T -i F -frames:v 1 F.png)\n", "ffmpeg", t * 1000
  printf "  %-10s %8.1f ms  (our ffmpeg command line alone, at nice +10)\n", "", s * 1000
  printf "  ratio quillmark/ffmpeg: %.2f\n", o / t }'

time_three probe --warmup 1 --runs "$RUNS" --prepare "touch $work/touched.avi" --prepare true --prepare true \
  "curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/probe-touched.json $ipc/probe_playback" \
  "curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/probe.json $ipc/probe_playback" \
  "ffmpeg -nostdin -hide_banner -i $mpeg4 || true"
echo "probe of 10 s 1080p MPEG-4 Part 2 (what the player asks when it opens a video), mean of $RUNS:"
awk -v f="$m0" -v k="$m1" -v t="$m2" 'BEGIN {
  printf "  %-10s %8.1f ms  (probe_playback of a file touched before each run: ffmpeg describes it)\n", "quillmark", f * 1000
  printf "  %-10s %8.1f ms  (probe_playback of an unchanged file: the description kept from before)\n", "", k * 1000
  printf "  %-10s %8.1f ms  (ffmpeg -hide_banner -i F)\n", "ffmpeg", t * 1000
  printf "  ratio quillmark/ffmpeg (touched file): %.2f\n", f / t }'

runs=$(( RUNS < 3 ? RUNS : 3 ))
# The program gives the encode one thread fewer than the machine's online processors (it does not
# look at the affinity mask), at nice +10; the third command is that command line alone.
online=$(getconf _NPROCESSORS_ONLN)
th=$(( online > 1 ? online - 1 : 1 ))
x264="-c:v libx264 -preset veryfast -crf 23 -g 50 -keyint_min 50 -sc_threshold 0 -pix_fmt yuv420p -c:a copy -movflags +faststart"
# The player probes the file when it opens it and prepares the copy once the user has answered
# the transcode dialog: the probe comes before each run of ours, untimed.
clean="rm -rf $work/cache $work/ref.mp4 $work/same.mp4"
time_three transcode --runs "$runs" \
  --prepare "$clean && curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/probe.json $ipc/probe_playback >/dev/null" \
  --prepare "$clean" --prepare "$clean" \
  "curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/prepare.json $ipc/prepare_video_playback" \
  "ffmpeg -nostdin -loglevel error -y -i $mpeg4 $x264 $work/ref.mp4" \
  "nice -n 10 ffmpeg -nostdin -loglevel error -y -i $mpeg4 -threads $th $x264 $work/same.mp4"
echo "transcode of 10 s 1080p MPEG-4 Part 2 to H.264 ($frames frames), mean of $runs:"
awk -v o="$m0" -v t="$m1" -v s="$m2" -v f="$frames" -v th="$th" 'BEGIN {
  printf "  %-10s %8.2f s  %6.1f fps  (prepare_video_playback after the player\047s probe_playback, resource high: %d threads, nice +10)\n", "quillmark", o, f / o, th
  printf "  %-10s %8.2f s  %6.1f fps  (the same libx264 encode, all threads, normal priority)\n", "ffmpeg", t, f / t
  printf "  %-10s %8.2f s  %6.1f fps  (our ffmpeg command line alone: %d threads, nice +10)\n", "", s, f / s, th
  printf "  ratio quillmark/ffmpeg (time): %.2f\n", o / t
  printf "  ratio quillmark/our command line alone (time): %.2f\n", o / s }'

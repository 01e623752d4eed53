#!/usr/bin/env bash
# Range reads from the media server against nginx serving the same file from loopback, in
# one run: throughput with large ranges (as a player buffering video) and latency with small
# ones (as image and metadata reads). Both servers close the connection after each request.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
DURATION=${MEDIA_BENCH_SECS:-6}
. bench/lib.sh
bench_work media

# The file: 256 MiB that the page cache holds for both servers alike.
mkdir -p "$BENCH_OUT"
file="$BENCH_OUT/media-bench.bin"
size=$((256 * 1024 * 1024))
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$size" ]; then
  head -c "$size" /dev/urandom >"$file"
fi
cat "$file" >/dev/null

# Our server, headless, with its own home so its log lands in a temporary folder.
start_headless
encoded=$(node -e 'process.stdout.write(encodeURIComponent(process.argv[1]))' "$file")
ours_url="$media/stream?path=$encoded"

# nginx with a throw-away configuration on a free loopback port.
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
mkdir -p "$work/nginx/logs"
{
  [ "$(id -u)" -eq 0 ] && echo "user root;"
  cat <<EOF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx/logs/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  sendfile on;
  tcp_nopush on;
  server {
    listen 127.0.0.1:$port;
    location = /file { alias $file; default_type application/octet-stream; }
  }
}
EOF
} >"$work/nginx/nginx.conf"
nginx -p "$work/nginx" -e "$work/nginx/logs/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/file" && break; sleep 0.1; done
nginx_url="http://127.0.0.1:$port/file"

# Both answer the same bytes for the same range before anything is timed.
if ! cmp -s <(curl -sf -r 1000-1999 "$ours_url") <(curl -sf -r 1000-1999 "$nginx_url"); then
  echo "the two servers disagree on a range"; exit 1
fi

run() {  # url range_bytes connections -> "bytes duration_us requests p50_us p99_us errors bad_status"
  FILE_SIZE=$size RANGE_BYTES=$2 wrk -t "$(( $3 < 4 ? $3 : 4 ))" -c "$3" -d "${DURATION}s" --timeout 10s \
    -s bench/media_range.lua "$1" | sed -n 's/^RESULT //p'
}

# The better of two alternating rounds each, so that a burst of other work on the machine
# does not land on one server only.
best() {  # a b -> the run with more bytes per microsecond
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print (x[1] / x[2] >= y[1] / y[2]) ? a : b }'
}

report() {  # title range_bytes connections
  local ours theirs
  ours=$(run "$ours_url" "$2" "$3")
  theirs=$(run "$nginx_url" "$2" "$3")
  ours=$(best "$ours" "$(run "$ours_url" "$2" "$3")")
  theirs=$(best "$theirs" "$(run "$nginx_url" "$2" "$3")")
  echo "$1"
  awk -v o="$ours" -v t="$theirs" 'BEGIN {
    split(o, a, " "); split(t, b, " ")
    mo = a[1] / a[2] * 1e6 / 1048576; mt = b[1] / b[2] * 1e6 / 1048576
    ro = a[3] / a[2] * 1e6;           rt = b[3] / b[2] * 1e6
    printf "  %-10s %9.1f MiB/s %9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   errors %d/%d\n", "quillmark", mo, ro, a[4] / 1000, a[5] / 1000, a[6], a[7]
    printf "  %-10s %9.1f MiB/s %9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   errors %d/%d\n", "nginx", mt, rt, b[4] / 1000, b[5] / 1000, b[6], b[7]
    printf "  ratio quillmark/nginx: throughput %.2f, p50 latency %.2f\n", mo / mt, (b[4] > 0 ? a[4] / b[4] : 0)
  }'
}

echo "file: 256 MiB, best of 2 runs of $DURATION s, $(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), one request per connection"
report "throughput: 8 MiB ranges, 8 connections" $((8 * 1024 * 1024)) 8
report "latency: 64 KiB ranges, 16 connections" $((64 * 1024)) 16
report "latency: 4 KiB ranges, 1 connection" 4096 1

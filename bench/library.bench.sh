#!/usr/bin/env bash
# The case library side by side with plain tools, in one run: `hash_video` over the headless
# command channel against sha256sum and the crypto library's SHA-256 speed on a 1 GiB file of
# real bytes (LIBRARY_BENCH_HASH_ONLY=1: this alone), and `case_scan` of a library
# of 200 cases against the same 200 case databases opened one after the other with the
# database library alone (open, key, read the case record, close): cold, by a program new to
# the library against opens that derive each key, and warm, by a program that knows the keys
# against opens given them. Then the key derivation alone:
# the page keys of 100 case databases on every core, ours in vector lanes against the crypto
# library's PKCS5_PBKDF2_HMAC one salt at a time on as many threads.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
: "${BENCH_BIN_DIR:=$PWD/build/bench}"
RUNS=${LIBRARY_BENCH_RUNS:-5}
HASH_ONLY=${LIBRARY_BENCH_HASH_ONLY:-0}  # 1: the file hash alone
CASES=200
SALTS=100
THREADS=$(nproc)
. bench/lib.sh
bench_work library

# Fixtures, made once: 1 GiB of random bytes (every block really on disk), and 200 cases made
# by the program's own case code.
mkdir -p "$BENCH_OUT"
big="$BENCH_OUT/hash-1GiB.bin"
if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom >"$big.tmp"
  mv "$big.tmp" "$big"
fi
lib="$BENCH_OUT/library-$CASES"
if [ "$HASH_ONLY" != 1 ] && [ ! -f "$lib.made" ]; then
  rm -rf "$lib"
  "$BENCH_BIN_DIR/library_bench" make "$lib" "$CASES"
  touch "$lib.made"
fi

start_headless

node -e 'process.stdout.write(JSON.stringify({path: process.argv[1]}))' "$big" >"$work/hash.json"
node -e 'process.stdout.write(JSON.stringify({root: process.argv[1]}))' "$lib" >"$work/scan.json"
call() { curl -sf -X POST -H 'Content-Type: application/json' --data-binary "@$work/$2.json" "$ipc/$1"; }
mean_of() {  # hyperfine json, command index -> mean seconds
  node -e 'const r = require(process.argv[1]).results[+process.argv[2]]; process.stdout.write(String(r.mean))' "$1" "$2"
}
side_by_side() {  # name, our command, the reference's command -> $ours and $theirs, mean seconds
  hyperfine --style none --warmup 1 --runs "$RUNS" --export-json "$work/$1-times.json" "$2" "$3" \
    >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err"; exit 1; }
  ours=$(mean_of "$work/$1-times.json" 0)
  theirs=$(mean_of "$work/$1-times.json" 1)
}

# Both sides agree before anything is timed.
ours=$(call hash_video hash | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>process.stdout.write(JSON.parse(s).ok.hash))')
theirs=$(sha256sum -b "$big" | cut -d' ' -f1)
[ "$ours" = "$theirs" ] || { echo "hash_video gives $ours, sha256sum $theirs"; exit 1; }
if [ "$HASH_ONLY" != 1 ]; then
  listed=$(call case_scan scan | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const r=JSON.parse(s).ok;process.stdout.write(String(r.filter(e=>e.createdMs>0).length))})')
  opened=$("$BENCH_BIN_DIR/library_bench" open-each "$lib")
  [ "$listed" = "$CASES" ] && [ "$opened" = "$CASES" ] || { echo "case_scan read $listed cases, open-each $opened"; exit 1; }
  ours=$("$BENCH_BIN_DIR/library_bench" kdf ours "$SALTS" "$THREADS")
  theirs=$("$BENCH_BIN_DIR/library_bench" kdf openssl "$SALTS" "$THREADS")
  [ "$ours" = "$theirs" ] || { echo "the keys differ: ours hash to $ours, PKCS5_PBKDF2_HMAC's to $theirs"; exit 1; }
fi

echo "$(nproc) cores, load $(cut -d" " -f1 /proc/loadavg), $(sha256sum --version | head -1)"

cat "$big" >/dev/null
# hash_video timed by the client from its connect to the answer's last byte (curl's time_total:
# the whole command channel, but not curl's own start, which loads its libraries in 5 to 40 ms,
# as the crypto library's figure holds no start of a program either), and in the same rounds,
# right after each request, the crypto library's own SHA-256 over a buffer in memory on one core:
# the most a file hash can reach on this CPU. Its blocks are 256 KiB, the size the program hands
# the hash at a time, and a round of each side takes about as long, so both see the same load.
rounds=$(for _ in $(seq "$RUNS"); do
  t=$(curl -sf -o "$work/hash.out" -w '%{time_total}' -X POST -H 'Content-Type: application/json' \
    --data-binary "@$work/hash.json" "$ipc/hash_video")
  ms=$(node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1])).ok.ms))' "$work/hash.out")
  k=$(openssl speed -evp sha256 -bytes 262144 -seconds 1 2>/dev/null | awk '$1 == "sha256" { sub(/k$/, "", $NF); print $NF }')
  echo "$t $ms $k"
done)
hyperfine --style none --warmup 1 --runs "$RUNS" --export-json "$work/sum-times.json" "sha256sum -b $big" \
  >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err"; exit 1; }
theirs=$(mean_of "$work/sum-times.json" 0)
echo "SHA-256 of a 1 GiB file (in the page cache), mean of $RUNS:"
awk -v t="$theirs" '{ o += $1; w += $2 / 1000; m += $3 * 1000 / 1048576; n++ } END {
  o /= n; w /= n; m /= n
  printf "  %-10s %8.3f s  %7.0f MiB/s  (hash_video over the command channel, as curl times the request)\n", "quillmark", o, 1024 / o
  printf "  %-10s %8.3f s  %7.0f MiB/s  (the same, as the answer times itself: no request, no curl)\n", "", w, 1024 / w
  printf "  %-10s %8.3f s  %7.0f MiB/s  (sha256sum -b)\n", "sha256sum", t, 1024 / t
  printf "  %-10s %8s    %7.0f MiB/s  (openssl speed -evp sha256, 256 KiB blocks in memory, between the requests)\n", "openssl", "", m
  printf "  ratio quillmark/sha256sum (time): %.2f\n", o / t
  printf "  ratio quillmark/openssl speed (throughput): %.2f\n", (1024 / o) / m
  printf "  ratio of the hash alone/openssl speed (throughput): %.2f\n", (1024 / w) / m }' <<<"$rounds"
[ "$HASH_ONLY" = 1 ] && exit 0

# case_scan twice over. Cold: a program that has never seen the library (a home of its own,
# so no key of it is remembered) answering its first listing, beside the plain opens, which
# derive every key each time. Warm: the same program once it knows the keys, beside the plain
# opens given the keys derived beforehand.
cold_ms=0
for i in $(seq "$RUNS"); do
  stop_program
  rm -rf "$work/home" "$work/tmp"
  start_headless
  t=$(curl -sf -o /dev/null -w '%{time_total}' -X POST -H 'Content-Type: application/json' \
    --data-binary "@$work/scan.json" "$ipc/case_scan")
  cold_ms=$(awk -v a="$cold_ms" -v t="$t" 'BEGIN { print a + t * 1000 }')
done
ours=$(awk -v a="$cold_ms" -v n="$RUNS" 'BEGIN { print a / n / 1000 }')
theirs=$(hyperfine --style none --runs "$RUNS" --export-json "$work/cold-times.json" \
  "$BENCH_BIN_DIR/library_bench open-each $lib" >/dev/null 2>"$work/hyperfine.err" && mean_of "$work/cold-times.json" 0) ||
  { cat "$work/hyperfine.err"; exit 1; }
echo "a library of $CASES encrypted cases, cold (no key known), mean of $RUNS:"
awk -v o="$ours" -v t="$theirs" -v n="$CASES" 'BEGIN {
  printf "  %-10s %8.3f s  %6.1f ms a case  (first case_scan of a program new to the library)\n", "quillmark", o, o * 1000 / n
  printf "  %-10s %8.3f s  %6.1f ms a case  (%d sequential opens: open, derive the key, read the case record)\n", "sequential", t, t * 1000 / n, n
  printf "  ratio quillmark/sequential (time): %.2f\n", o / t }'

hyperfine --style none --warmup 1 --runs "$RUNS" --export-json "$work/warm-times.json" \
  "curl -sf -X POST -H 'Content-Type: application/json' --data-binary @$work/scan.json $ipc/case_scan" \
  >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err"; exit 1; }
ours=$(mean_of "$work/warm-times.json" 0)
read -r raw_read theirs < <("$BENCH_BIN_DIR/library_bench" open-each-raw "$lib" "$RUNS" "$THREADS")
[ "$raw_read" = "$CASES" ] || { echo "open-each-raw read $raw_read cases"; exit 1; }
echo "the same library, warm (every key known), mean of $RUNS:"
awk -v o="$ours" -v t="$theirs" -v n="$CASES" 'BEGIN {
  printf "  %-10s %8.3f s  %6.1f ms a case  (case_scan over the command channel, keys remembered)\n", "quillmark", o, o * 1000 / n
  printf "  %-10s %8.3f s  %6.1f ms a case  (%d sequential opens with the raw key: open, key, read the case record)\n", "sequential", t, t * 1000 / n, n
  printf "  ratio quillmark/sequential (time): %.2f\n", o / t }'

side_by_side kdf "$BENCH_BIN_DIR/library_bench kdf ours $SALTS $THREADS" \
  "$BENCH_BIN_DIR/library_bench kdf openssl $SALTS $THREADS"
echo "page keys of $SALTS case databases (PBKDF2-HMAC-SHA512, 256000 rounds) on $THREADS threads, mean of $RUNS:"
awk -v o="$ours" -v t="$theirs" -v n="$SALTS" 'BEGIN {
  printf "  %-10s %8.3f s  %6.1f ms a key  (lane groups, each thread taking whole groups)\n", "quillmark", o, o * 1000 / n
  printf "  %-10s %8.3f s  %6.1f ms a key  (PKCS5_PBKDF2_HMAC, one salt at a time)\n", "openssl", t, t * 1000 / n
  printf "  ratio quillmark/openssl (time): %.2f\n", o / t }'

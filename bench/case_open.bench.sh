#!/usr/bin/env bash
# Opening a case of 200 evidence items holding 5,000 videos: `case_open` through the command
# dispatcher (open, key, configure, schema check, the whole snapshot answered as JSON) beside
# the same reads with plain SQL on a fresh SQLCipher connection, in one run. Both pay the same
# key derivation, which SQLCipher does on every open.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${BENCH_BIN_DIR:=$PWD/build/bench}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"
mkdir -p "$BENCH_OUT"
out="$BENCH_OUT/case_open.json"
# Three repetitions of each; the fastest of each is reported (the machine may be busy).
"$BENCH_BIN_DIR/case_open_bench" --benchmark_repetitions=3 --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>"$BENCH_OUT/case_open.log"
echo "case: 200 evidence items, 5,000 videos, $(nproc) cores, load $(cut -d" " -f1 /proc/loadavg)"
node -e '
  const r = require(process.argv[1]).benchmarks.filter((b) => b.run_type === "iteration");
  const ms = (n) => Math.min(...r.filter((b) => b.name.startsWith(n)).map((b) => b.real_time));
  const ours = ms("BM_case_open"), plain = ms("BM_plain_sql");
  const json = r.find((b) => b.name.startsWith("BM_case_open")).json_bytes;
  console.log(`  case_open (dispatcher, snapshot as JSON, ${(json / 1048576).toFixed(1)} MiB)  ${ours.toFixed(1)} ms`);
  console.log(`  plain SQL (same reads, fresh keyed connection)      ${plain.toFixed(1)} ms`);
  console.log(`  ratio case_open/plain SQL: ${(ours / plain).toFixed(2)} (fastest of 3 repetitions each)`);
' "$out"

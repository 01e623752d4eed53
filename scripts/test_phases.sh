#!/usr/bin/env bash
# `make test`: set-up, page build, backend build, backend tests, page tests and browser tests, in
# that order; the first phase that fails ends the run. At the end (also after a failure) the
# wall time of each phase is printed, with the machine's load: CI's time budget is watched
# through these figures.
set -uo pipefail
cd "$(dirname "$0")/.."
MAKE=${MAKE:-make}

names=()
secs=()
start=$(date +%s)
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)

report() {
  local status=$?
  echo
  echo "== make test: wall time by phase ($(nproc) cores; load average at the start $load_at_start, at the end $(cut -d' ' -f1-3 /proc/loadavg))"
  for i in "${!names[@]}"; do
    printf '   %-16s %4d:%02d\n' "${names[$i]}" $((secs[i] / 60)) $((secs[i] % 60))
  done
  local total=$(($(date +%s) - start))
  printf '   %-16s %4d:%02d  %s\n' total $((total / 60)) $((total % 60)) "$([ "$status" -eq 0 ] && echo passed || echo FAILED)"
}
trap report EXIT

phase() {
  local name=$1
  shift
  local t0
  t0=$(date +%s)
  echo "== $name"
  "$@"
  local rc=$?
  names+=("$name")
  secs+=($(($(date +%s) - t0)))
  [ "$rc" -eq 0 ] || exit "$rc"
}

# Each phase after the set-up takes it as done (-o setup) rather than checking it again.
phase set-up          "$MAKE" --no-print-directory setup
phase page-build      "$MAKE" --no-print-directory -o setup web
phase backend-build   "$MAKE" --no-print-directory -o setup build-test
phase backend-tests   "$MAKE" --no-print-directory -o setup test-backend
phase page-tests      "$MAKE" --no-print-directory -o setup test-web
phase e2e             "$MAKE" --no-print-directory -o setup test-e2e

# Shared by the benchmark scripts (sourced from the checkout's top): the program and the
# fixture folder by default (outside the checkout, where BENCH_OUT says), fixtures made once, a work folder removed on exit with every
# process started into `pids`, and the program started headless in a home of its own inside it.
: "${QUILLMARK_BIN:=$PWD/build/quillmark}"
: "${BENCH_OUT:=${TMPDIR:-/tmp}/quillmark-bench}"

# bench_cpus N: the first N processors this process may run on (sched_getaffinity), as a
# taskset list; fewer when fewer are given.
bench_cpus() {
  python3 -c 'import os, sys; print(",".join(map(str, sorted(os.sched_getaffinity(0))[: int(sys.argv[1])])))' "$1"
}
# The number of processors in such a list.
count_cpus() { tr ',' '\n' <<<"$1" | grep -c .; }

# made_once DIR MAKER [ARGS...]: runs MAKER ARGS... DIR into a new empty DIR unless an earlier
# run completed it (DIR.made exists); a run stopped half way makes it again.
made_once() {
  local dir=$1
  shift
  [ -f "$dir.made" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir"
  "$@" "$dir"
  touch "$dir.made"
}

# bench_work NAME: sets `work` and the exit trap.
bench_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/qm-$1-bench-XXXXXX")
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

# stop_program: ends the program start_headless started last.
stop_program() { kill "${pids[-1]}" 2>/dev/null || true; wait "${pids[-1]}" 2>/dev/null || true; }

# start_headless [PREFIX...]: starts "$QUILLMARK_BIN" --headless (behind PREFIX, such as
# `taskset -c 0`) and sets `ipc` and `media` from its READY line.
start_headless() {
  mkdir -p "$work/home" "$work/tmp"
  rm -f "$work/ready.txt"
  HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" DISPLAY= WAYLAND_DISPLAY= \
    "$@" "$QUILLMARK_BIN" --headless >"$work/ready.txt" 2>"$work/quillmark.err" &
  pids+=($!)
  for _ in $(seq 100); do grep -q QUILLMARK_READY "$work/ready.txt" && break; sleep 0.1; done
  ipc=$(sed -n 's/.*"ipc":"\([^"]*\)".*/\1/p' "$work/ready.txt")
  media=$(sed -n 's/.*"media":"\([^"]*\)".*/\1/p' "$work/ready.txt")
  [ -n "$ipc" ] || { echo "no READY line from $QUILLMARK_BIN"; cat "$work/quillmark.err"; exit 1; }
}

#!/usr/bin/env bash
# The idle cost of two builds of the guard, measured from outside in turn (A B A B ...):
# each is started in one throw-away prefix, left alone for a warm-up, and then the CPU
# time of all its threads and of the wineserver (which serves every registry call) is
# read from /proc over a window. With --calls, the guard's round trips to the wineserver
# over the window are counted instead (strace; slower, but free of the machine's noise).
# Figures only.
#   bench/idle_cost.sh [--calls] ROUNDS SECONDS GUARD_A.exe GUARD_B.exe
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

calls=
if [ "${1:-}" = --calls ]; then
  calls=1
  shift
fi
if [ $# -ne 4 ]; then
  echo "usage: $0 [--calls] ROUNDS SECONDS GUARD_A.exe GUARD_B.exe" >&2
  exit 2
fi
rounds=$1 window=$2
build=$(mktemp -d)
qf_throwaway_wine idleprefix
trap 'qf_stop_started; rm -rf "$build"' EXIT
for side in A B; do
  mkdir -p "$build/$side"
  cp "$root"/build/bin/*.ini "$build/$side/"
done
cp "$3" "$build/A/quillfence.exe"
cp "$4" "$build/B/quillfence.exe"

# Run time in ns of every thread of a process.
run_ns() {
  local sum=0 file ns
  for file in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$file" 2>/dev/null || continue
    sum=$((sum + ns))
  done
  echo "$sum"
}

guard_pid() {
  local pid
  for pid in $(qf_prefix_processes); do
    grep -qa "$build/$1/quillfence.exe" "/proc/$pid/cmdline" 2>/dev/null && echo "$pid" && return
  done
}

for round in $(seq "$rounds"); do
  for side in A B; do
    "${QF_FIXED_LAYOUT[@]}" "$QF_WINE" "$build/$side/quillfence.exe" -NOSPLASH >/dev/null 2>&1 &
    launcher=$!
    sleep 8
    pid=$(guard_pid "$side")
    if [ -z "$pid" ]; then
      qf_say "guard $side did not start"
      exit 1
    fi
    if [ -n "$calls" ]; then
      strace -f -c -e trace=write,writev -o "$build/calls.txt" -p "$pid" 2>/dev/null &
      tracer=$!
      sleep "$window"
      kill -INT "$tracer"
      wait "$tracer" || true
      trips=$(awk '$NF == "write" || $NF == "writev" { n += $4 } END { print n + 0 }' \
        "$build/calls.txt")
      awk -v r="$round" -v s="$side" -v n="$trips" -v w="$window" \
        'BEGIN { printf "round %d %s  %7.1f round trips/s\n", r, s, n / w }'
    else
      g0=$(run_ns "$pid") s0=$(run_ns "$QF_SERVER_PID")
      sleep "$window"
      g1=$(run_ns "$pid") s1=$(run_ns "$QF_SERVER_PID")
      awk -v r="$round" -v s="$side" -v g=$((g1 - g0)) -v v=$((s1 - s0)) -v w="$window" \
        -v l="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN { printf "round %d %s  guard %6.2f ms/s  wineserver %6.2f ms/s  both %6.2f ms/s  (load %s)\n", r, s, g / 1e6 / w, v / 1e6 / w, (g + v) / 1e6 / w, l }'
    fi
    qf_end_process "$pid"
    wait "$launcher" 2>/dev/null || true
    sleep 2
  done
done

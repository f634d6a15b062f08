#!/usr/bin/env bash
# Builds the fuzz targets natively (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs one target or all of them for a time:
#
#   bash scripts/fuzz.sh [TARGET|all] [SECONDS]      (default: all, 60 seconds each)
#   bash scripts/fuzz.sh --coverage                  (line coverage of each decoder by its corpus)
#
# Each run starts from the target's seeds (tests/fuzz/corpus/TARGET, never written to) and
# a working corpus of its own under build/fuzz/work, and prints its executions per second,
# its coverage (edges and features) and any finding with its input. A finding's input is
# kept under build/fuzz/findings; it goes into the seeds together with its fix. The exit
# status is 1 when a target made a finding. QF_FUZZ_RUNS=N stops each run after N
# executions instead (or first); QF_FUZZ_JOBS is not used: one run at a time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

qf_install_packages "${QF_FUZZ_PACKAGES[@]}"
qf_fetch_lz4

coverage=
if [ "${1:-}" = --coverage ]; then
  coverage=1
  shift
fi
target=${1:-all}
seconds=${2:-60}
case $seconds in '' | *[!0-9]*)
  qf_say "SECONDS must be a whole number, not '$seconds'"
  exit 2
  ;;
esac

fuzz="$root/build/fuzz${coverage:+-coverage}"
mkdir -p "$fuzz"
if [ ! -f "$fuzz/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$fuzz" -G Ninja \
    -DQF_FUZZ_COVERAGE=${coverage:+ON}${coverage:-OFF} -DQF_LZ4_DIR="$QF_LZ4_DIR" \
    >"$fuzz/configure.log" 2>&1 || {
    cat "$fuzz/configure.log" >&2
    exit 1
  }
fi
cmake --build "$fuzz" -- -j2 >"$fuzz/build.log" 2>&1 || {
  grep -E 'error|Error|FAILED' -A3 "$fuzz/build.log" | head -n 60 >&2
  qf_say "fuzz build failed; the whole log is $fuzz/build.log"
  exit 1
}

# A CMake list, without a line end.
IFS=';' read -r -a all <"$fuzz/targets.txt" || true
if [ "$target" = all ]; then
  targets=("${all[@]}")
else
  case " ${all[*]} " in *" $target "*) ;; *)
    qf_say "no target '$target'; the targets are: ${all[*]}"
    exit 2
    ;;
  esac
  targets=("$target")
fi

if [ -n "$coverage" ]; then
  # Each decoder's lines reached by its seeds alone: every seed run once.
  for name in "${targets[@]}"; do
    profile="$fuzz/$name"
    rm -f "$profile".profraw
    LLVM_PROFILE_FILE="$profile.profraw" "$fuzz/${name}_fuzz" -runs=0 \
      "$root/tests/fuzz/corpus/$name" >"$profile.log" 2>&1
    llvm-profdata merge -sparse "$profile.profraw" -o "$profile.profdata"
    echo "== $name"
    llvm-cov report "$fuzz/${name}_fuzz" -instr-profile="$profile.profdata" \
      -ignore-filename-regex='/usr/|tests/fuzz/|/lz4-[0-9.]+/' | sed -n '1,2p;/\.cpp/p;$p'
  done
  exit 0
fi

found=0
for name in "${targets[@]}"; do
  seeds="$root/tests/fuzz/corpus/$name"
  work="$root/build/fuzz/work/$name"
  findings="$root/build/fuzz/findings"
  mkdir -p "$work" "$findings" "$seeds"
  options=(-max_total_time="$seconds" -print_final_stats=1 -print_funcs=0 -timeout=10
    -rss_limit_mb=2048 -artifact_prefix="$findings/$name-")
  [ -n "${QF_FUZZ_RUNS:-}" ] && options+=(-runs="$QF_FUZZ_RUNS")
  dictionary="$root/tests/fuzz/dictionaries/$name.dict"
  [ -f "$dictionary" ] && options+=(-dict="$dictionary")
  log="$root/build/fuzz/$name.log"
  before=$(ls "$findings" | grep -c "^$name-" || true)
  status=0
  "$fuzz/${name}_fuzz" "${options[@]}" "$work" "$seeds" >"$log" 2>&1 || status=$?
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  speed=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  last=$(grep -E '^#[0-9]+.*(cov|DONE)' "$log" | tail -n 1)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-20s %10s runs %8s exec/s  edges %5s  features %6s  corpus %s\n' "$name" \
    "${runs:-?}" "${speed:-?}" "${edges:-?}" "${features:-?}" "$(ls "$work" "$seeds" | wc -l)"
  after=$(ls "$findings" | grep -c "^$name-" || true)
  if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
    found=1
    echo "FINDING in $name (exit $status); the whole log is $log"
    grep -E -m 3 'invariant broken|ERROR: |SUMMARY: |Test unit written' "$log" || true
    for input in $(ls -t "$findings"/"$name"-* 2>/dev/null | head -n 1); do
      echo "input $input ($(stat -c %s "$input") bytes):"
      head -c 256 "$input" | od -A d -c | head -n 12
    done
  fi
done
exit "$found"

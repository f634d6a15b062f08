#!/usr/bin/env bash
# Installs what is missing, builds, and prints the benchmark figures under Wine in a
# throw-away prefix. Figures only: nothing passes or fails on speed. Extra arguments go
# to the benchmark program (--in-process skips launching the guard).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

qf_prepare

qf_throwaway_wine benchprefix
# Wine runs its menu builder at every save of a shell link and waits for it; the shortcut
# figures are to measure the guard, not that (Windows has none), and a bench run is to
# leave the Linux desktop's menus alone.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

cd "$build/bin"
qf_run "$QF_WINE" "$build/bin/qf_bench.exe" "$@"

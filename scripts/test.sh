#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine in a throw-away prefix.
# Extra arguments go to ctest (for example -R settings).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

qf_prepare "${QF_FUZZ_PACKAGES[@]}"

# The tests' Western run is code page 1252 with UTF-8 file names on the Linux side,
# whatever locale this machine has (a bare one has none, and Wine then cannot name a
# file outside ASCII). The code page 932 runs set their own locale per test program.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

qf_throwaway_wine wineprefix

cd "$build"
# Wine's own errors go with a failing test's output: a program that ends before it has
# started says why only there.
export WINEDEBUG=-all,err+all
# The full robustness run (QF_SOAK=full) takes several minutes in one test program.
timeout=600
[ "${QF_SOAK:-}" = full ] && timeout=3600
qf_run ctest --output-on-failure --timeout "$timeout" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, and starts the guard under Wine in your own prefix.
# Arguments go to the guard (for example -NOSPLASH).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

qf_prepare

qf_stop_on_exit
qf_display_start
if [ -n "${QF_VIRTUAL_DISPLAY:-}" ]; then
  qf_say "no display found: running on the virtual display $DISPLAY (Xvfb); nothing is visible on screen"
fi
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
qf_wine_start
qf_say "starting the guard (prefix $WINEPREFIX, display $DISPLAY)"
qf_run "$QF_WINE" "$build/bin/quillfence.exe" "$@"

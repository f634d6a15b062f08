#!/usr/bin/env bash
# Renders every window to PNG under a virtual display, into docs/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

qf_prepare imagemagick

# Always a virtual display: the pictures must not depend on the desktop.
unset DISPLAY
qf_throwaway_wine shots-prefix
out="$root/docs/screenshots"
mkdir -p "$out"
tmp=$(mktemp -d)
qf_run "$QF_WINE" "$build/bin/qfshots.exe" "Z:${tmp//\//\\}" >/dev/null
# The main window and the page alert again at 150 %: a process reads the desktop's DPI
# when it starts.
qf_run "$QF_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
qf_run "$QF_WINE" "$build/bin/qfshots.exe" "Z:${tmp//\//\\}" -150 >/dev/null
for bmp in "$tmp"/*.bmp; do
  convert "$bmp" "$out/$(basename "${bmp%.bmp}").png"
done
rm -rf "$tmp"
qf_say "screenshots written to $out"

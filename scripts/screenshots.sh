#!/usr/bin/env bash
# Renders every window to PNG under a virtual display, into docs/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

# xwd captures a window by its own X id: a capture of the root window shows the guard's
# secondary windows black on Xvfb.
qf_prepare imagemagick x11-apps

# Always a virtual display: the pictures must not depend on the desktop.
unset DISPLAY
qf_throwaway_wine shots-prefix
out="$root/docs/screenshots"
mkdir -p "$out"
tmp=$(mktemp -d)

# One run of the tool: the windows it renders itself come out as BMP files; for each alert
# it shows for capture from outside it writes <name>.xid (the X window) and waits for
# <name>.done.
shoot() {
  qf_run "$QF_WINE" "$build/bin/qfshots.exe" "Z:${tmp//\//\\}" "$@" >/dev/null &
  local tool=$! xid name
  while kill -0 "$tool" 2>/dev/null; do
    for xid in "$tmp"/*.xid; do
      [ -e "$xid" ] || continue
      name=$(basename "${xid%.xid}")
      xwd -id "$(cat "$xid")" -silent | convert xwd:- "$out/$name.png"
      rm -f "$xid"
      touch "$tmp/$name.done"
    done
    sleep 0.2
  done
  wait "$tool"
}
shoot
# The main window and the alerts again at 150 %: a process reads the desktop's DPI when it
# starts.
qf_run "$QF_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
shoot -150
for bmp in "$tmp"/*.bmp; do
  convert "$bmp" "$out/$(basename "${bmp%.bmp}").png"
done
rm -rf "$tmp"
qf_say "screenshots written to $out"

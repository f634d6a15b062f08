#!/usr/bin/env bash
# Renders every window to PNG under a virtual display, into docs/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

build="$root/build"
qf_install_packages imagemagick
mkdir -p "$build"
qf_build "$root" "$build"

trap qf_stop_started EXIT
unset DISPLAY
qf_display_start
export WINEPREFIX="$build/shots-prefix"
rm -rf "$WINEPREFIX"
qf_wine_start
qf_wine_unmanaged
out="$root/docs/screenshots"
mkdir -p "$out"
tmp=$(mktemp -d)
"$QF_WINE" "$build/bin/qfshots.exe" "Z:${tmp//\//\\}" >/dev/null
for bmp in "$tmp"/*.bmp; do
  convert "$bmp" "$out/$(basename "${bmp%.bmp}").png"
done
rm -rf "$tmp"
qf_say "screenshots written to $out"

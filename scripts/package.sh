#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Windows installer and the portable zip:
# build/packages/quillfence-<version>-x64.msi and build/packages/quillfence-<version>-x64.zip.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

qf_prepare

log="$build/package.log"
if ! cmake --build "$build" --target installer >"$log" 2>&1; then
  cat "$log" >&2
  qf_say "packaging failed"
  exit 1
fi
ls -l "$build"/packages/quillfence-*-x64.msi "$build"/packages/quillfence-*-x64.zip

#!/bin/bash
# Makes the real-browser fixtures under tests/fixtures/browsers: Debian's chromium and
# firefox-esr are started headless on a fresh profile under /tmp, each in a network
# namespace of its own that holds only a loopback interface, and driven through their own
# settings machinery (Chromium's settings and extensions pages over the DevTools protocol on
# a pipe; Firefox's preferences, search service and add-on manager over Marionette on the
# namespace's 127.0.0.1). After each step the files the guard reads are copied and trimmed.
# Run by hand when the browsers change (as root, for the namespace); the tests only read
# what this leaves in the repository.
#   tools/browser-fixtures/make.sh [chromium|firefox ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/lib.sh"
qf_install_packages chromium firefox-esr python3 iproute2 zip

out="$root/tests/fixtures/browsers"
# A fixed folder: Chromium derives the ID of an extension loaded from a folder from the
# folder's path, and the fixtures keep one ID from run to run.
work=/tmp/qf-browser-fixtures
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
# The browsers keep their own caches and settings under HOME: a throw-away one.
export HOME="$work/home" LANG=en_US.UTF-8 LANGUAGE=en_US
mkdir -p "$HOME"
python=/usr/bin/python3

# Runs a command in a new network namespace whose only interface is loopback.
isolated() {
  unshare --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
}

# ---------------------------------------------------------------- Chromium
chromium_step() {  # <state> <steps file> [extra browser arguments]
  local state=$1 steps=$2
  shift 2
  qf_say "chromium: $state"
  isolated timeout 180 "$python" "$here/cdp.py" /usr/lib/chromium/chromium --headless=new \
    --no-sandbox --no-first-run --no-default-browser-check --lang=en-US --disable-sync \
    --user-data-dir="$work/chromium" "$@" -- "$here/chromium/$steps.json"
  "$python" "$here/trim.py" chromium "$work/chromium" "$out/chromium/$state" "$work/extension"
}

make_chromium() {
  rm -rf "$out/chromium" "$work/chromium"
  cp -r "$here/extension" "$work/extension"
  local ext=(--load-extension="$work/extension")
  chromium_step baseline settle
  chromium_step home-page home-page
  chromium_step startup-pages startup-pages
  chromium_step extension settle "${ext[@]}"
  chromium_step extension-disabled disable "${ext[@]}"
  chromium_step extension-enabled enable "${ext[@]}"
  # The extensions page does not remove an extension loaded from a folder when asked from
  # outside (chrome.management.uninstall answers and leaves it): the state after its
  # removal is the last one without the extension's entry.
  "$python" "$here/trim.py" chromium-removed "$out/chromium/extension-enabled" \
    "$out/chromium/extension-removed"
  chromium_step new-profile settle --profile-directory="Profile 1"
  mkdir -p "$out/extension"
  cp -r "$here/extension/." "$out/extension/"
}

# ---------------------------------------------------------------- Firefox
firefox_step() {  # <state> [scripts...]
  local state=$1
  shift
  qf_say "firefox: $state"
  local scripts=("$here/firefox/settle.js")
  local s
  for s in "$@"; do scripts+=("$here/firefox/$s.js"); done
  # Marionette's port lives in the namespace: no other program sees it.
  isolated timeout 300 bash -c '
    firefox-esr -headless -marionette -remote-allow-system-access -no-remote \
      -profile "$0" >/dev/null 2>&1 &
    browser=$!
    "$1" "$2" 2828 "${@:3}" || { kill $browser; exit 1; }
    wait $browser' "$work/firefox" "$python" "$here/marionette.py" "${scripts[@]}"
  "$python" "$here/trim.py" firefox "$work/firefox" "$out/firefox/$state"
}

make_firefox() {
  rm -rf "$out/firefox" "$work/firefox"
  isolated firefox-esr -headless -CreateProfile "fixture $work/firefox" >/dev/null 2>&1
  firefox_step new-profile
  firefox_step home-page home-page
  firefox_step startup-pages startup-pages
  firefox_step search-engine search-engine
  # An unsigned add-on: the release's signature check is turned off the way the ESR allows.
  printf 'user_pref("xpinstall.signatures.required", false);\n' >"$work/firefox/user.js"
  # Firefox takes these overrides from a manifest of version 2 only; Chromium no longer
  # loads those: the one manifest differs in that number alone.
  mkdir -p "$work/addon"
  cp -r "$here/extension/." "$work/addon/"
  sed -i 's/"manifest_version": 3/"manifest_version": 2/' "$work/addon/manifest.json"
  (cd "$work/addon" && zip -qr "$work/locale-search.xpi" .)
  QF_XPI="$work/locale-search.xpi" firefox_step extension install
  firefox_step extension-disabled disable
  firefox_step extension-enabled enable
  firefox_step extension-removed uninstall
  # Dropped into the profile by another program while Firefox is closed.
  mkdir -p "$work/side" "$work/firefox/extensions"
  cp -r "$work/addon/." "$work/side/"
  sed -i 's/locale-search@fixtures.example/side-loaded@fixtures.example/' "$work/side/manifest.json"
  (cd "$work/side" && zip -qr "$work/firefox/extensions/side-loaded@fixtures.example.xpi" .)
  mkdir -p "$out/firefox/side-loaded-file"
  cp "$work/firefox/extensions/side-loaded@fixtures.example.xpi" "$out/firefox/side-loaded-file/"
  firefox_step side-loaded
  # A line another program appended to user.js, which Firefox copies into prefs.js.
  printf 'user_pref("browser.startup.homepage", "https://userjs.fixtures.example/");\n' \
    >>"$work/firefox/user.js"
  firefox_step user-js
  "$python" "$here/trim.py" firefox-before-update "$out/firefox/new-profile" \
    "$out/firefox/before-update"
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(chromium firefox)
for target in "${targets[@]}"; do "make_$target"; done
qf_say "fixtures written to $out"

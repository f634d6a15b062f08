# Shared pieces of run.sh and test.sh: packages, build, and a Wine session that stops
# exactly what it started.

QF_PACKAGES=(cmake ninja-build mingw-w64 g++-mingw-w64-x86-64 wine64 xvfb fonts-liberation googletest
  clang-format)
QF_WINE=/usr/lib/wine/wine64
QF_WINESERVER=/usr/lib/wine/wineserver64

qf_say() { printf 'quillfence: %s\n' "$*" >&2; }

# Installs whatever of QF_PACKAGES is missing; silent when everything is there.
qf_install_packages() {
  local missing=() p
  for p in "${QF_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  qf_say "installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local log
  log=$(mktemp)
  if ! { "${sudo[@]}" apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${sudo[@]}" \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    qf_say "package installation failed"
    return 1
  fi
  rm -f "$log"
}

# Everything a script needs before Wine: packages (plus any named), then the build in
# $root/build. Sets `build`.
qf_prepare() {
  build="$root/build"
  qf_install_packages "$@"
  mkdir -p "$build"
  qf_build "$root" "$build"
}

# Configures (once) and builds into the given folder.
qf_build() {
  local root=$1 build=$2
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >"$build/configure.log" 2>&1 || {
      cat "$build/configure.log" >&2
      return 1
    }
  fi
  cmake --build "$build" -- -k 0 >"$build/build.log" 2>&1 || {
    grep -E 'error|Error|FAILED' -A3 "$build/build.log" | head -n 80 >&2
    qf_say "build failed; the whole log is $build/build.log"
    return 1
  }
}

QF_XVFB_PID=
QF_SERVER_PID=

# Starts a virtual display when there is none (must precede the first Wine start in a
# prefix: a prefix booted without a display never shows a window afterwards).
qf_display_start() {
  if [ -n "${DISPLAY:-}" ]; then
    return 0
  fi
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  QF_XVFB_PID=$!
  local number
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    qf_say "Xvfb did not start"
    return 1
  fi
  export DISPLAY=":$number"
  QF_VIRTUAL_DISPLAY=1
}

# Uses (and boots when new) the prefix $WINEPREFIX, with one wineserver kept alive.
qf_wine_start() {
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINESERVER="$QF_WINESERVER"
  mkdir -p "$WINEPREFIX"
  "$QF_WINESERVER" -f -p >/dev/null 2>&1 &
  QF_SERVER_PID=$!
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$QF_WINE" wineboot -i >/dev/null 2>&1 || { qf_say "wineboot failed"; return 1; }
  fi
}

# Windows of a virtual display that has no window manager: Wine would otherwise wait up to
# two seconds for a manager that never answers each time a window is hidden or destroyed.
qf_wine_unmanaged() {
  "$QF_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

# A fresh throw-away prefix $build/NAME with its own server, on the display (or a virtual
# one); everything is stopped when the script exits.
qf_throwaway_wine() {
  trap qf_stop_started EXIT
  qf_display_start
  export WINEPREFIX="$build/$1"
  rm -rf "$WINEPREFIX"
  qf_wine_start
  qf_wine_unmanaged
}

# Stops what this script started, by process id: the Wine processes of the prefix whose
# server it started (Wine's own services there outlive a server that is merely killed),
# that server, and its Xvfb.
qf_stop_started() {
  local pid
  if [ -n "$QF_SERVER_PID" ] && kill -0 "$QF_SERVER_PID" 2>/dev/null; then
    "$QF_WINESERVER" -k >/dev/null 2>&1 || true
  fi
  for pid in $QF_SERVER_PID $QF_XVFB_PID; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.3; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  QF_SERVER_PID=
  QF_XVFB_PID=
}

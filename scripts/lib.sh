# Shared pieces of run.sh and test.sh: packages, build, and a Wine session that stops
# exactly what it started.

QF_PACKAGES=(cmake ninja-build mingw-w64 g++-mingw-w64-x86-64 wine64 xvfb fonts-liberation googletest publicsuffix
  clang-format wixl nlohmann-json3-dev)
# The native fuzz build (scripts/fuzz.sh, and its short runs in the test command): clang with
# libFuzzer and the sanitizers' runtime, and llvm-profdata / llvm-cov for coverage.
QF_FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)
QF_WINE=/usr/lib/wine/wine64
QF_WINESERVER=/usr/lib/wine/wineserver64
# Every Wine process maps a page at the fixed address 0x7ffe0000. Debian's loader has no
# preloader to keep that address free, and the kernel puts the loader's heap anywhere in
# the gigabyte above the loader (0x7d000000): about once in a few thousand starts the heap
# covers the page, and the process ends before it has started (its parent's
# CreateProcess fails with ERROR_INTERNAL_ERROR, 1359; the message saying why is one of
# the errors WINEDEBUG=-all hides). Without address randomization the heap always lies
# right above the loader, far below the page. Children inherit the setting, so whatever
# runs through QF_FIXED_LAYOUT starts every Wine process that way.
QF_FIXED_LAYOUT=(setarch -R)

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

# Everything a script needs before Wine: packages (plus any named), the lz4 sources, then
# the build in $root/build. Sets `build`.
qf_prepare() {
  build="$root/build"
  qf_install_packages "$@"
  qf_fetch_lz4
  mkdir -p "$build"
  qf_build "$root" "$build"
}
# The reference LZ4 library's sources, for Firefox's compressed files: Debian's `lz4` source
# package (the version the system's liblz4 comes from), fetched once by apt from the
# archives the machine's own apt sources name (a mirror, a proxy or a local repository
# alike), checked by apt against the archive's signed index with the keyring those sources
# name, and unpacked into a cache outside the build folder. apt is pointed at a deb-src
# list and package lists of its own, so the system's sources and lists stay as they are.
# Exports QF_LZ4_DIR, the folder that holds lz4.c and lz4.h, which the build reads; a
# QF_LZ4_DIR given beforehand that holds them is used as it is.
QF_LZ4_VERSION=1.9.4
qf_fetch_lz4() {
  if [ -n "${QF_LZ4_DIR:-}" ] && [ -f "$QF_LZ4_DIR/lz4.c" ] && [ -f "$QF_LZ4_DIR/lz4.h" ]; then
    export QF_LZ4_DIR
    return 0
  fi
  local cache=${QF_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillfence}
  local dir="$cache/lz4-$QF_LZ4_VERSION"
  export QF_LZ4_DIR="$dir/lib"
  [ -f "$QF_LZ4_DIR/lz4.c" ] && [ -f "$QF_LZ4_DIR/lz4.h" ] && return 0
  local instead="or set QF_LZ4_DIR to a folder that holds lz4.c and lz4.h of lz4 $QF_LZ4_VERSION"
  local suite list= parts=
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  local work
  work=$(mktemp -d)
  mkdir -p "$work/parts" "$work/lists/partial" "$work/cache" "$work/files"
  qf_lz4_source_list "$suite" "${list:-/etc/apt/sources.list}" "${parts:-/etc/apt/sources.list.d}" \
    >"$work/parts/lz4.sources"
  if [ -z "$suite" ] || [ ! -s "$work/parts/lz4.sources" ]; then
    rm -rf "$work"
    qf_say "no apt source of this machine offers Debian's main component for the suite" \
      "'${suite:-(none named in /etc/os-release)}', where the lz4 sources come from: add one," \
      "$instead"
    return 1
  fi
  qf_say "fetching the lz4 $QF_LZ4_VERSION sources"
  local apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
  if ! { "${apt[@]}" update && (cd "$work/files" && "${apt[@]}" source --download-only \
        "lz4=$QF_LZ4_VERSION-1"); } >"$work/log" 2>&1; then
    cat "$work/log" >&2
    qf_say "apt was given these sources, made from the machine's own:"
    sed 's/^/  /' "$work/parts/lz4.sources" >&2
    rm -rf "$work"
    qf_say "could not fetch the lz4 sources: make one of these offer the lz4 source package," \
      "$instead"
    return 1
  fi
  mkdir -p "$cache"
  rm -rf "$dir"
  tar -xzf "$work/files/lz4_$QF_LZ4_VERSION.orig.tar.gz" -C "$cache" &&
    [ -f "$QF_LZ4_DIR/lz4.c" ] || {
    rm -rf "$work"
    qf_say "the lz4 sources are not where they were expected, $instead"
    return 1
  }
  rm -rf "$work"
}

# Prints a deb-src list (in the deb822 form) made from apt sources: one entry for every
# enabled source of packages or of sources that offers the given suite with the component
# main, with its addresses and its options (the keyring above all) as they stand. $1 is the
# suite, $2 the one-line list (sources.list), $3 the folder of further lists.
qf_lz4_source_list() {
  local suite=$1 list=$2 parts=$3 file
  for file in "$parts"/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      function flush(   i, n, types, suites, comps, ok, out) {
        if (count == 0) return
        ok = 0
        n = split(field["types"], types, /[ \t]+/)
        for (i = 1; i <= n; i++) if (types[i] == "deb" || types[i] == "deb-src") ok = 1
        if (tolower(field["enabled"]) == "no") ok = 0
        if (field["uris"] == "") ok = 0
        if (ok) {
          ok = 0
          n = split(field["suites"], suites, /[ \t]+/)
          for (i = 1; i <= n; i++) if (suites[i] == suite) ok = 1
        }
        if (ok) {
          ok = 0
          n = split(field["components"], comps, /[ \t]+/)
          for (i = 1; i <= n; i++) if (comps[i] == "main") ok = 1
        }
        if (ok) {
          printf "Types: deb-src\nSuites: %s\nComponents: main\n", suite
          for (i = 1; i <= count; i++) {
            if (name[i] == "types" || name[i] == "suites" || name[i] == "components" ||
                name[i] == "enabled" || name[i] == "architectures") continue
            printf "%s", text[i]
          }
          printf "\n"
        }
        count = 0
        delete field
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ {
        if (count > 0) { text[count] = text[count] $0 "\n"; field[name[count]] = field[name[count]] " " $0 }
        next
      }
      {
        colon = index($0, ":")
        if (colon == 0) next
        count++
        name[count] = tolower(substr($0, 1, colon - 1))
        value = substr($0, colon + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value)
        field[name[count]] = value
        text[count] = $0 "\n"
      }
      END { flush() }
    ' "$file"
  done
  for file in "$list" "$parts"/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      {
        sub(/#.*/, "")
        if ($1 != "deb" && $1 != "deb-src") next
        line = $0
        sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
        options = ""
        if (substr(line, 1, 1) == "[") {
          close_at = index(line, "]")
          if (close_at == 0) next
          options = substr(line, 2, close_at - 2)
          line = substr(line, close_at + 1)
        }
        n = split(line, word, /[ \t]+/)
        first = (word[1] == "") ? 2 : 1
        if (n < first + 2 || word[first + 1] != suite) next
        main = 0
        for (i = first + 2; i <= n; i++) if (word[i] == "main") main = 1
        if (!main) next
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n", word[first], suite
        m = split(options, option, /[ \t]+/)
        for (i = 1; i <= m; i++) {
          equals = index(option[i], "=")
          if (equals == 0) continue
          key = tolower(substr(option[i], 1, equals - 1))
          value = substr(option[i], equals + 1)
          if (key == "signed-by") printf "Signed-By: %s\n", value
          else if (key == "trusted") printf "Trusted: %s\n", value
        }
        printf "\n"
      }
    ' "$file"
  done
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
QF_CHILD_PID=
QF_OWN_PREFIX=

# Stops everything this script started when it exits, also when it is ended by Ctrl+C,
# SIGTERM (timeout, kill) or a closed terminal: each signal exits, and the exit stops.
qf_stop_on_exit() {
  trap qf_stop_started EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Runs a command (with the fixed address layout) and waits for it in a way a signal can
# interrupt: a trap waits for a command in the foreground to end first, which a guard that
# is not told to stop never does.
qf_run() {
  "${QF_FIXED_LAYOUT[@]}" "$@" &
  QF_CHILD_PID=$!
  local status=0
  wait "$QF_CHILD_PID" || status=$?
  QF_CHILD_PID=
  return "$status"
}

# Starts a virtual display when there is none (must precede the first Wine start in a
# prefix: a prefix booted without a display never shows a window afterwards). Xvfb runs in
# a session of its own so that a signal to the script's process group leaves it to the
# clean-up, which stops it after the Wine processes that use it.
qf_display_start() {
  if [ -n "${DISPLAY:-}" ]; then
    return 0
  fi
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 </dev/null &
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
#
# A new prefix is booted under a server of its own, and the script waits until that
# server has ended: wineboot returns while the services it started are still coming up
# and the registry is not yet on disk, and tests started then race that work. Once the
# boot server is gone, the prefix is complete and quiet.
#
# The server for the run lives in a session of its own, so that a signal to the script's
# process group (Ctrl+C, timeout) cannot end it before the clean-up has used it to stop
# the prefix's processes; the script waits until it is ready, so that no client starts a
# server of its own.
qf_wine_start() {
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINESERVER="$QF_WINESERVER"
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    QF_OWN_PREFIX=1
    "${QF_FIXED_LAYOUT[@]}" "$QF_WINE" wineboot -i >/dev/null 2>&1 || {
      qf_say "wineboot failed"
      return 1
    }
    "$QF_WINESERVER" -w
  fi
  setsid "$QF_WINESERVER" -f -p >/dev/null 2>&1 </dev/null &
  QF_SERVER_PID=$!
  # Ready once it holds the prefix's server lock and its socket is there; a server that
  # finds the lock taken ends at once, and the prefix's server then is not ours to stop.
  for _ in $(seq 100); do
    if grep -q "POSIX *ADVISORY *WRITE $QF_SERVER_PID " /proc/locks &&
      [ -S "/proc/$QF_SERVER_PID/cwd/socket" ]; then
      QF_OWN_PREFIX=1
      return 0
    fi
    if ! kill -0 "$QF_SERVER_PID" 2>/dev/null; then
      QF_SERVER_PID=
      return 0
    fi
    sleep 0.1
  done
  qf_say "the wineserver did not get ready"
  return 1
}

# Windows of a virtual display that has no window manager: Wine would otherwise wait up to
# two seconds for a manager that never answers each time a window is hidden or destroyed.
qf_wine_unmanaged() {
  "${QF_FIXED_LAYOUT[@]}" "$QF_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

# A fresh throw-away prefix $build/NAME with its own server, on the display (or a virtual
# one); everything is stopped when the script exits.
qf_throwaway_wine() {
  qf_stop_on_exit
  qf_display_start
  export WINEPREFIX="$build/$1"
  rm -rf "$WINEPREFIX"
  qf_wine_start
  qf_wine_unmanaged
}

# Wine processes (loader, programs, server) whose environment names $WINEPREFIX, among
# those that see the same root directory as this script (a clean clone in a chroot has
# the same prefix path as the one in the next chroot).
qf_prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "/proc/$pid/root/" -ef / ] || continue
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      /usr/lib/wine/*) grep -qzxF "WINEPREFIX=$WINEPREFIX" "$environ" 2>/dev/null && echo "$pid" ;;
    esac
  done
}

# Ends a process by id: TERM, then KILL when it is still there after about three seconds.
qf_end_process() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 10); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.3
  done
  kill -9 "$pid" 2>/dev/null || true
}

# Stops what this script started, by process id: the command it waits for, the Wine
# processes of the prefix whose server it started or which it booted (Wine's own services
# there outlive a server that is merely killed), that server, and its Xvfb.
qf_stop_started() {
  local pid
  # A second signal (timeout signals the script and then its whole group) must not cut
  # the clean-up short.
  trap '' HUP INT TERM
  [ -n "$QF_CHILD_PID" ] && qf_end_process "$QF_CHILD_PID"
  QF_CHILD_PID=
  if [ -n "$QF_SERVER_PID" ] && kill -0 "$QF_SERVER_PID" 2>/dev/null; then
    "$QF_WINESERVER" -k >/dev/null 2>&1 || true
    qf_end_process "$QF_SERVER_PID"
  fi
  QF_SERVER_PID=
  # Whatever the server could not reach (it was killed, or the boot's own server was
  # still running) is ended by id.
  if [ -n "$QF_OWN_PREFIX" ] && [ -n "${WINEPREFIX:-}" ]; then
    for pid in $(qf_prefix_processes); do
      kill -9 "$pid" 2>/dev/null || true
    done
  fi
  [ -n "$QF_XVFB_PID" ] && qf_end_process "$QF_XVFB_PID"
  QF_XVFB_PID=
}

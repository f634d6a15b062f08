#!/usr/bin/env bash
# The deb-src list the lz4 fetch gives apt is made from the machine's own apt sources,
# whatever mirror they name and in either form; with none that offers the suite, the fetch
# says so and names the setting to give instead.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# $1: what the case shows; $2: the expected list; the sources are in $work/etc.
expect_list() {
  local got
  got=$(qf_lz4_source_list bookworm "$work/etc/sources.list" "$work/etc/sources.list.d")
  if [ "$got" != "$2" ]; then
    printf 'FAILED: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$got" >&2
    failures=$((failures + 1))
  fi
}

fresh_sources() {
  rm -rf "$work/etc"
  mkdir -p "$work/etc/sources.list.d"
}

# A mirror in the deb822 form, with several suites, and beside it entries that do not
# offer the suite's main component: another suite, a disabled entry, another component.
fresh_sources
cat >"$work/etc/sources.list.d/mirror.sources" <<'LIST'
# the fleet's mirror
Types: deb
URIs: http://mirror.fleet.internal/debian
Suites: bookworm bookworm-updates
Components: main contrib
Architectures: amd64
Signed-By: /etc/apt/keyrings/fleet.gpg

Types: deb
URIs: http://mirror.fleet.internal/debian-security
Suites: bookworm-security
Components: main
Signed-By: /etc/apt/keyrings/fleet.gpg

Enabled: no
Types: deb
URIs: http://old.fleet.internal/debian
Suites: bookworm
Components: main

Types: deb
URIs: http://vendor.example/apt
Suites: bookworm
Components: stable
LIST
expect_list "a deb822 mirror" "Types: deb-src
Suites: bookworm
Components: main
URIs: http://mirror.fleet.internal/debian
Signed-By: /etc/apt/keyrings/fleet.gpg"

# A key given inline keeps its lines.
fresh_sources
cat >"$work/etc/sources.list.d/inline.sources" <<'LIST'
Types: deb deb-src
URIs: file:/srv/local-repo
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7pMa2ZtcXHcT1lN
 -----END PGP PUBLIC KEY BLOCK-----
LIST
expect_list "a local repository with an inline key" "Types: deb-src
Suites: bookworm
Components: main
URIs: file:/srv/local-repo
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K7pMa2ZtcXHcT1lN
 -----END PGP PUBLIC KEY BLOCK-----"

# The one-line form, with options, behind a proxy's address, beside comments and other
# suites.
fresh_sources
cat >"$work/etc/sources.list" <<'LIST'
# deb http://commented.example/debian bookworm main
deb [ arch=amd64 signed-by=/usr/share/keyrings/proxy.gpg ] http://apt-cache.lan:3142/debian bookworm main non-free
deb http://apt-cache.lan:3142/debian-security bookworm-security main
deb http://apt-cache.lan:3142/debian bookworm-backports main
LIST
cat >"$work/etc/sources.list.d/extra.list" <<'LIST'
deb http://second.example/debian bookworm contrib main # trailing comment
LIST
expect_list "the one-line form" "Types: deb-src
URIs: http://apt-cache.lan:3142/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/proxy.gpg

Types: deb-src
URIs: http://second.example/debian
Suites: bookworm
Components: main"

# Nothing offers the suite: the list is empty, and the fetch says what to do instead.
fresh_sources
printf 'deb http://mirror.example/debian trixie main\n' >"$work/etc/sources.list"
expect_list "no source offers the suite" ""

printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' \
  "$work/etc/sources.list" "$work/etc/sources.list.d" >"$work/apt.conf"
if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
  said=$(APT_CONFIG="$work/apt.conf" QF_CACHE="$work/cache" QF_LZ4_DIR= qf_fetch_lz4 2>&1)
  status=$?
  if [ "$status" -eq 0 ] || ! grep -q 'QF_LZ4_DIR' <<<"$said" || ! grep -q "bookworm" <<<"$said"; then
    printf 'FAILED: a fetch without a source (exit %s) said:\n%s\n' "$status" "$said" >&2
    failures=$((failures + 1))
  fi
fi

# A folder given beforehand is used as it is, without asking apt.
mkdir -p "$work/given"
touch "$work/given/lz4.c" "$work/given/lz4.h"
said=$(APT_CONFIG="$work/apt.conf" QF_CACHE="$work/cache" QF_LZ4_DIR="$work/given" \
  bash -c '. "$1/scripts/lib.sh" && qf_fetch_lz4 && printf "%s" "$QF_LZ4_DIR"' _ "$root" 2>&1)
if [ "$said" != "$work/given" ]; then
  printf 'FAILED: a given QF_LZ4_DIR was not used; said: %s\n' "$said" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "apt sources: all cases passed"
exit "$failures"

#!/usr/bin/env bash
# Installs the Windows cross toolchain and Wine from Debian's packages, and
# makes Debian's source packages reachable for `apt-get source` (the Windows
# build compiles Dear ImGui and the header-only cpp-httplib from them).
# Run as root (CI) or through sudo.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    wine wine64
    googletest dpkg-dev python3
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
. "$(dirname "$0")/apt-wait.sh"

# A deb-src entry for bookworm main, on the same mirror as the binary entry.
src_list=/etc/apt/sources.list.d/melvory-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    uri=$(awk '/^URIs:/ { u = $2 } /^Suites:/ && / bookworm( |$)/ && u != "" { print u; exit }' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    if [ -z "$uri" ]; then
        uri=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
    fi
    if [ -z "$uri" ]; then
        echo "setup-windows: no bookworm entry in the apt sources to copy for deb-src" >&2
        exit 1
    fi
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uri" | $SUDO tee "$src_list" >/dev/null
    need_update=1
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ]; then
    apt_get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    apt_get install -y -q --no-install-recommends "${missing[@]}"
fi
echo "setup-windows: toolchain, Wine and deb-src present"

#!/usr/bin/env bash
# Installs everything the build, the tests and the stand-in host need, from Debian's packages.
# Run as root (CI) or through sudo.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    libimgui-dev libstb-dev
    libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
    nlohmann-json3-dev libfmt-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libsodium-dev libcurl4-openssl-dev
    libsdl2-dev fonts-dejavu-core openssl
    fonts-ipafont-gothic
    clang libclang-rt-14-dev
    chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
. "$(dirname "$0")/apt-wait.sh"
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"

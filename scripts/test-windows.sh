#!/usr/bin/env bash
# Cross-builds Melvory.dll and the test programs for Windows (mingw-w64) and
# runs the tests under Wine in a fresh prefix, without a display. Build tree:
# the README's build-windows when it has been configured (what is built there
# is reused), else build-test-windows. Debian's source packages are fetched
# once into .cache/debian-sources; later configures need no network.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-windows.sh

build=build-test-windows
[ -f build-windows/CMakeCache.txt ] && build=build-windows
jobs=$(nproc)
echo "=== windows ($build) ==="
start=$SECONDS
cmake --preset windows -B "$build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$jobs"
echo "windows: built in $((SECONDS - start)) s"

# A fresh prefix, booted once. The server is started first and kept running
# (until the end of this script), so each test program starts in about 0.5 s.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
# The server opens files for the programs: as root it would write read-only
# files, which a Windows user cannot (scripts/wine-run.sh does the same).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --bounding-set -dac_override,-dac_read_search --)
fi
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
stop_wine
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap stop_wine EXIT
"${as_user[@]}" wineserver -p </dev/null >/dev/null 2>&1
# Wine programs start without address randomisation (scripts/wine-run.sh says why).
"${as_user[@]}" setarch -R wineboot -i </dev/null >"$build/wineboot.log" 2>&1
# The shell's "open" verb for web addresses runs the test run's recorder, never
# a browser (tests/support/OpenedPages.h).
# (Wine's drive Z: is the root of the Linux file system.)
recorder_path="$PWD/$build/tests/url_recorder.exe"
recorder="Z:${recorder_path//\//\\}"
for scheme in http https; do
    "${as_user[@]}" setarch -R wine reg add "HKCR\\$scheme\\shell\\open\\command" /ve /d "\"$recorder\" \"%1\"" /f \
        </dev/null >>"$build/wineboot.log" 2>&1
done
echo "windows: prefix ready after $((SECONDS - start)) s"

# The plugin's server asks Winsock for port 5173 exclusively, which Linux
# refuses while connections of an earlier server still close there (a minute
# at most): wait for them, bounded.
if command -v ss >/dev/null; then
    for _ in $(seq 1 70); do
        ss -Htan '( sport = :5173 )' | grep -q . || break
        sleep 1
    done
fi

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
echo "windows: tests done after $((SECONDS - start)) s"

#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest: wine-run.sh PREFIX PROGRAM ARGS...
# No display and no standard input; Wine's output goes through files (a pipe
# can stay open for as long as the Wine server lives) and comes back with LF
# line ends.
# The program is ended after MELVORY_RUN_LIMIT seconds, which tests/CMakeLists.txt
# sets short of CTest's limit for each test: CTest would end it with nothing
# printed, this prints what it wrote so far and says that it timed out. A
# listing of a program's tests (no limit given) has CTest's 60 s.
set -u
export WINEPREFIX=$1
shift
# Wine's own messages are off unless MELVORY_WINEDEBUG asks for some (err+all).
export WINEDEBUG=${MELVORY_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
limit=${MELVORY_RUN_LIMIT:-50}
# As root, Wine would write read-only files; a Windows user cannot.
drop=()
if [ "$(id -u)" -eq 0 ]; then
    drop=(setpriv --bounding-set -dac_override,-dac_read_search --)
fi
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# timeout signals its whole process group: the program and anything it
# started, but not the Wine server, which runs in a session of its own.
# Debian's Wine has no preloader to keep the page at 0x7ffe0000, which every
# Wine process maps at start, free of the kernel's randomised heap (placed
# anywhere in the 1 GiB after the loader since Linux 6.9): about one start in
# a few thousand ends at once with status 1, silent under WINEDEBUG=-all.
# Without randomisation (setarch -R) the heap follows the loader.
timeout --kill-after=5 "$limit" "${drop[@]}" setarch -R wine "$@" </dev/null >"$out" 2>"$err"
rc=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "wine-run: $1 timed out after $limit s and was ended" >&2
elif [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine-run: $1 ended with status $rc and printed nothing (MELVORY_WINEDEBUG=err+all shows Wine's errors)" >&2
fi
exit $rc

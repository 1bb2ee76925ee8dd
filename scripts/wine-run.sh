#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest: wine-run.sh PREFIX PROGRAM ARGS...
# No display and no standard input; Wine's output goes through files (a pipe
# can stay open for as long as the Wine server lives) and comes back with LF
# line ends.
set -u
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
# As root, Wine would write read-only files; a Windows user cannot.
drop=()
if [ "$(id -u)" -eq 0 ]; then
    drop=(setpriv --bounding-set -dac_override,-dac_read_search --)
fi
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"${drop[@]}" wine "$@" </dev/null >"$out" 2>"$err"
rc=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
if [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine-run: $1 ended with status $rc and printed nothing" >&2
fi
exit $rc

#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest: wine-run.sh PREFIX PROGRAM ARGS...
# No display and no standard input; Wine's output goes through files (a pipe
# can stay open for as long as the Wine server lives) and comes back with LF
# line ends.
set -u
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
wine "$@" </dev/null >"$out" 2>"$err"
rc=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit $rc

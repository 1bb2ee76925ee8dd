#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (build-fuzz) and runs
# each for a while, seeded with the recorded replies and settings files (and
# given its tests/fuzz/<target>.dict of tokens where it has one):
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]
# The build folder is build-fuzz, or $MELVORY_FUZZ_BUILD. New inputs are kept
# in its corpus/<target>; an input that crashes is written to its crashes/
# and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings_reader currently_playing token_reply status_text url_encode bounded_json)

build=${MELVORY_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVORY_FUZZ=ON \
    -DMELVORY_BUILD_HOST=OFF -DMELVORY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j "${MELVORY_JOBS:-$(nproc)}"

seeds() {
    case $1 in
        settings_reader) echo tests/fixtures/settings ;;
        currently_playing | token_reply) echo tests/fixtures/service ;;
        bounded_json) echo tests/fixtures/service tests/fixtures/settings ;;
    esac
}
# A target's dictionary of tokens, when it has one.
dictionary() {
    [ -f "tests/fuzz/$1.dict" ] && echo "-dict=tests/fuzz/$1.dict"
    true
}

mkdir -p "$build/crashes"
for target in "${targets[@]}"; do
    echo "=== fuzz $target (${seconds} s) ==="
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    log=$build/fuzz-$target.log
    # shellcheck disable=SC2046 # the seed folder and dictionary, when there are
    if ! "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $(dictionary "$target") \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" "$corpus" $(seeds "$target") >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzz: $target failed; the input is in $build/crashes/" >&2
        exit 1
    fi
    grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
done

#!/usr/bin/env bash
# Sets up the machine, then builds and runs the whole suite: once plain, once
# under AddressSanitizer and UndefinedBehaviorSanitizer, once under
# ThreadSanitizer; then the fuzz targets briefly (scripts/fuzz.sh) and the
# Windows build under Wine (scripts/test-windows.sh).
# Warnings are errors. Build trees go to build-test-*.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
suite() {
    local name=$1
    shift
    echo "=== $name ==="
    cmake -S . -B "build-test-$name" -G Ninja -DMELVORY_WERROR=ON "$@" >/dev/null
    cmake --build "build-test-$name" -j "$jobs"
    ctest --test-dir "build-test-$name" --output-on-failure -j "$jobs" --timeout 300
}

suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo

ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
suite asan -DCMAKE_BUILD_TYPE=Debug -DMELVORY_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    "-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
suite tsan -DCMAKE_BUILD_TYPE=Debug -DMELVORY_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=thread" "-DCMAKE_C_FLAGS=-fsanitize=thread"

# The fuzz targets, built with clang, each run briefly from its seeds; a crash fails the run.
echo "=== fuzz ==="
MELVORY_FUZZ_BUILD=build-test-fuzz MELVORY_JOBS=$jobs bash scripts/fuzz.sh 30

# The Windows DLL and its tests under Wine.
bash scripts/test-windows.sh

#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; ends with a table of the
# frames as ratios to an empty frame of the same host in the same run.
# Extra arguments go to Google Benchmark (e.g. --benchmark_filter=Frame).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELVORY_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target melvory-bench
./build-bench/bench/melvory-bench "$@"

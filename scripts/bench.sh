#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; ends with the ratio table:
# each frame against an empty frame of the same host, each reply through the
# plugin's handler against a bare parse of the same bytes, all from this run,
# with the heap allocations per iteration.
# Extra arguments go to Google Benchmark (e.g. --benchmark_repetitions=3).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELVORY_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target melvory-bench
./build-bench/bench/melvory-bench "$@"

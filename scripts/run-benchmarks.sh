#!/usr/bin/env bash
# Builds Release in its own tree (build-bench/ or $HL7XML_BENCH_BUILD_DIR) and prints the
# benchmark table: medians of $HL7XML_BENCH_REPETITIONS runs (default 9), then the peak heap of
# one conversion and one XML build. Extra arguments go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${HL7XML_BENCH_BUILD_DIR:-build-bench}"
HL7XML_BUILD_DIR="$build" scripts/setup.sh -DCMAKE_BUILD_TYPE=Release -DHL7XML_BUILD_BENCHMARKS=ON \
  -DHL7XML_BUILD_TESTS=OFF -DHL7XML_BUILD_EXAMPLES=OFF >/dev/null
# The converter reads its dictionary from the current directory.
cd "$build/bench"
./hl7xml_bench --benchmark_repetitions="${HL7XML_BENCH_REPETITIONS:-9}" \
  --benchmark_min_time="${HL7XML_BENCH_MIN_TIME:-0.1}" --benchmark_enable_random_interleaving=true "$@"

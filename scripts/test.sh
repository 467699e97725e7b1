#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs the whole test
# suite, runs the benchmarks once briefly (their figures are printed, not judged), then runs
# the suite again under the address and undefined-behaviour sanitizers (scripts/test-sanitizers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure --no-tests=error --parallel "$jobs"
tests/run-with-display.sh build/benchmarks/halvane_benchmarks --benchmark_min_time=0.05
scripts/test-sanitizers.sh

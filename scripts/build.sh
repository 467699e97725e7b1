#!/usr/bin/env bash
# Configures and builds into build/: everything (plug-in, standalone, tests, benchmarks), or
# only the targets named, as in `scripts/build.sh --target Halvane_Standalone`. Any other
# arguments go to the configuration, as in `scripts/build.sh -DHALVANE_WERROR=OFF`.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
configure=()
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --target)
            [ $# -ge 2 ] || { echo "--target needs a target name" >&2; exit 2; }
            targets+=(--target "$2")
            shift 2
            ;;
        *)
            configure+=("$1")
            shift
            ;;
    esac
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${configure[@]}"
cmake --build build --parallel "$jobs" "${targets[@]}"

#!/usr/bin/env bash
# Builds the tests with Clang in a Debug build (JUCE's assertions on) under the address and
# undefined-behaviour sanitizers, in build-asan/, and runs the whole suite there. A sanitizer
# report, undefined behaviour included, or a JUCE assertion in any test fails the run. The
# benchmarks are not built here: their figures mean nothing under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
dir=build-asan

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DHALVANE_SANITIZE_ADDRESS=ON -DHALVANE_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$dir" --parallel "$jobs"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
# Assertions that a run may show, as an extended regular expression ("" for none).
tolerated=""
runSuite()
{
    ctest --test-dir "$dir" --output-on-failure --no-tests=error --parallel "$jobs" "$@" || status=1
    # JUCE only logs a failed assertion and carries on, so look for them in what the tests wrote.
    local log=$dir/Testing/Temporary/LastTest.log
    local failed
    failed=$(grep -n -e "JUCE Assertion failure" -e '^\[ RUN' "$log" | grep -B1 "JUCE Assertion failure" |
        { if [ -n "$tolerated" ]; then grep -v -E "$tolerated"; else cat; fi; } | grep -B1 "JUCE Assertion failure" || true)
    if [ -n "$failed" ]; then
        echo "JUCE assertions failed:" >&2
        echo "$failed" >&2
        status=1
    fi
}

runSuite -E '^halvane_host_tests$'
# The host test unloads the VST3 module, and with it the libraries the module opened; the leak
# checker then takes what those libraries still held for lost. Leaks in our code are looked for
# by the processor and editor tests, which run the same code without unloading it.
#
# On Linux a JUCE plug-in without an open window runs its own message thread, and the framework's
# wrapper tells the host of a program change (Halvane does when a state is restored or a preset
# chosen) from that thread. The framework's hosting code asserts that it hears this on its own
# message thread; it copes all the same, passing the restart on to its message thread.
tolerated="juce_VST3PluginFormat.cpp:3635"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 runSuite -R '^halvane_host_tests$'
exit "$status"

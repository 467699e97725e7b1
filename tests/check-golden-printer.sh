#!/usr/bin/env bash
# Fails unless the golden-stream printer writes the committed table exactly, so that renewing
# the goldens changes nothing in the file but the values that changed.
#   check-golden-printer.sh <halvane_generator_tests> <GoldenStreamTest.cpp>
set -euo pipefail
table() { sed -n '/^\/\/ clang-format off$/,/^\/\/ clang-format on$/p'; }
printed=$(HALVANE_PRINT_GOLDENS=1 "$1" --gtest_filter='GoldenStream.EveryCasePlaysItsRecording' | table)
committed=$(table < "$2")
[ -n "$committed" ] || { echo "no table in $2" >&2; exit 1; }
diff <(echo "$committed") <(echo "$printed") || { echo "the printer does not write the committed table" >&2; exit 1; }

#!/usr/bin/env bash
# Fails, listing the files that are off, unless every C++ source and header follows the
# project's .clang-format. clang-format 14 (Debian 12's) is the reference: other versions
# lay some lines out differently. CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
[ -n "$format" ] || { echo "check-format: clang-format is not installed" >&2; exit 2; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find benchmarks editor generator preview processor tests -name '*.cpp' -o -name '*.h' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no sources found" >&2; exit 2; }

# One run over all files; each line it reports starts with the file's name.
report=$("$format" --dry-run --Werror "${files[@]}" 2>&1 >/dev/null) || true
mapfile -t off < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
if [ ${#off[@]} -eq 0 ] && [ -n "$report" ]; then
    echo "$report" >&2
    exit 2
fi
if [ ${#off[@]} -gt 0 ]; then
    echo "check-format: these files are not formatted with .clang-format (clang-format -i fixes them):" >&2
    printf '  %s\n' "${off[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"

#!/bin/bash
# Checks that every C++ file of the repository is formatted as .clang-format
# says (clang-format 14); names each file that is not and exits with 1.
# `scripts/check-format.sh --fix` formats them in place.
set -eu
cd "$(dirname "$0")/.."
fix=
if [ "${1:-}" = "--fix" ]; then fix=1; fi
status=0
while IFS= read -r -d '' file; do
    if [ -n "$fix" ]; then
        clang-format -i "$file"
    elif ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file (scripts/check-format.sh --fix formats it)" >&2
        status=1
    fi
done < <(git ls-files -z '*.cpp' '*.h')
exit "$status"

#!/bin/bash
# Installs what is missing, then configures and builds into build/ (or $R27_BUILD_DIR).
# R27_SKIP_DEPS=1 skips the package check, for a developer with a toolchain of
# their own; further arguments go to CMake's configure step.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${R27_SKIP_DEPS:-}" != 1 ]; then "$here/scripts/install-deps.sh"; fi
build=${R27_BUILD_DIR:-$here/build}
extra=()
if [ "${CI:-}" = true ]; then extra+=(-DR27_WERROR=ON); fi
# Configure quietly, but show everything it said when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$here" -B "$build" -G Ninja "${extra[@]}" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
cmake --build "$build"

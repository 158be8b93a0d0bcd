#!/bin/bash
# Installs what is missing, then configures and builds into build/ (or $R27_BUILD_DIR).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${R27_BUILD_DIR:-$here/build}
extra=()
if [ "${CI:-}" = true ]; then extra+=(-DR27_WERROR=ON); fi
cmake -S "$here" -B "$build" -G Ninja "${extra[@]}" "$@" >/dev/null
cmake --build "$build"

#!/bin/bash
# The test command: installs what is missing, builds, and runs every test on
# a test desktop of its own (Xvfb, openbox, tint2).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${R27_BUILD_DIR:-$here/build}
jobs=$(nproc)
"$here/scripts/with-test-desktop.sh" \
    ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@"

#!/bin/bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang 14, with the fuzz targets' instrumentation,
# into build-fuzz/ or $R27_FUZZ_BUILD_DIR, the build scripts/fuzz.sh uses too)
# and runs the whole test suite on a test desktop of its own. A finding of
# either sanitizer ends the test that made it, which then fails.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${R27_FUZZ_BUILD_DIR:-$here/build-fuzz}
. "$here/scripts/sanitizer-env.sh"
if [ "${R27_SKIP_DEPS:-}" != 1 ]; then "$here/scripts/install-deps.sh"; fi
cmake -S "$here" -B "$build" -G Ninja -DR27_FUZZ=ON -DR27_WERROR=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
# Building lists each test executable's tests by running it: under the
# sanitizers already, so the options above count there too.
cmake --build "$build"
jobs=$(nproc)
# A failed test runs once more: LeakSanitizer's stop-the-world tracer now and
# then crashes while the web engine's threads are ending at exit ("Tracer
# caught signal 11"), which says nothing about the program. A real finding
# fails again.
"$here/scripts/with-test-desktop.sh" \
    ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$jobs" \
    --repeat until-pass:2 "$@"

#!/bin/bash
# The benchmark command: builds, then runs every benchmark on a test desktop.
# Each prints its figures one per line as "NAME: VALUE UNIT".
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
# A tree of its own, so the benchmarks' Release build leaves build/ alone.
export R27_BUILD_DIR=${R27_BUILD_DIR:-$here/build-release}
"$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release
build=$R27_BUILD_DIR
status=0
for b in $(find "$build/tests/bench" -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
    "$here/scripts/with-test-desktop.sh" "$b" || status=1
done
exit $status

#!/bin/bash
# The test command: installs what is missing, builds, and runs every test on
# a test desktop of its own (Xvfb, openbox, tint2).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${R27_BUILD_DIR:-$here/build}
jobs=$(nproc)
# A failed test runs once more, and both runs stay in the output: one test
# that drives the real program through a renderer kill and a second opening
# of its browser window now and then fails in a full run here (its page not
# seen painted within 10 s; the failure prints what the window showed), never
# alone or beside CPU hogs. A real fault fails again. Every test that passed
# only on its second run is named in a summary line at the end, so that an
# intermittent test is seen and not forgotten.
failed_log=$build/Testing/Temporary/LastTestsFailed.log
run() {
    "$here/scripts/with-test-desktop.sh" \
        ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "$@"
}
rm -f "$failed_log"
if run "$@"; then exit 0; fi
if [ ! -s "$failed_log" ]; then exit 1; fi
first=$(mktemp)
trap 'rm -f "$first"' EXIT
# Lines of "NUMBER:NAME".
cp "$failed_log" "$first"
echo "rerunning the failed tests once:" >&2
status=0
run --rerun-failed "$@" || status=$?
still=""
if [ "$status" -ne 0 ] && [ -f "$failed_log" ]; then still=$(cat "$failed_log"); fi
flaky=""
while IFS= read -r line; do
    if ! grep -qxF -- "$line" <<<"$still"; then flaky="$flaky ${line#*:}"; fi
done <"$first"
if [ -n "$flaky" ]; then echo "tests that passed only on their rerun:$flaky" >&2; fi
exit "$status"

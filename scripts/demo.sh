#!/bin/bash
# The program's main job against the bundled simulator: builds, starts the
# simulator on 127.0.0.1, copies the program into a demo folder with a home
# of its own (so the demo writes no shortcuts into your real home) and runs it.
# On a machine without a display it runs on a test desktop for 20 seconds and
# lists the windows it showed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${R27_BUILD_DIR:-$here/build}
demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo/program" "$demo/home"
cp "$build/src/app/r27-desktop" "$demo/program/"

"$build/tools/simulator/r27-simulator" "$@" &
simulator=$!
trap 'kill $simulator 2>/dev/null' EXIT
sleep 0.3

export HOME=$demo/home XDG_CONFIG_HOME=$demo/home/.config XDG_DATA_HOME=$demo/home/.local/share
if [ -n "${DISPLAY:-}" ]; then
    "$demo/program/r27-desktop"
else
    "$here/scripts/with-test-desktop.sh" bash -c '
        "$1" & program=$!
        sleep 20
        echo "windows of the program:"
        xdotool search --pid "$program" getwindowname %@ 2>/dev/null | sort -u
        kill "$program"' demo "$demo/program/r27-desktop"
fi

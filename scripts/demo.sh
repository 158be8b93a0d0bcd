#!/bin/bash
# The program's main job against the bundled simulator: builds, starts the
# simulator on 127.0.0.1 (update server 8315, POS service 8314, web
# application 8316), copies the program into a demo folder with a home of its
# own (so the demo writes no shortcuts into your real home) and runs it.
#
# With a display: the logo appears; double-click it (or the tray icon) to see
# the loading page, then the web application with the shop's identity.
# Without a display: the same road runs on a test desktop by itself, and the
# script reports what it saw.
#
#   scripts/demo.sh [simulator options, e.g. --manifest-version 1.1]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${R27_BUILD_DIR:-$here/build}
demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo/program" "$demo/home"
cp "$build/src/app/r27-desktop" "$build/src/framework/r27-webengine.so" "$demo/program/"

"$build/tools/simulator/r27-simulator" "$@" &
simulator=$!
trap 'kill $simulator 2>/dev/null' EXIT
for _ in $(seq 50); do
    curl -s -o /dev/null http://127.0.0.1:8315/CL/CLconfig.txt && break
    kill -0 $simulator 2>/dev/null || { echo "the simulator did not start" >&2; exit 1; }
    sleep 0.1
done

export HOME=$demo/home XDG_CONFIG_HOME=$demo/home/.config XDG_DATA_HOME=$demo/home/.local/share
if [ -n "${DISPLAY:-}" ]; then
    "$demo/program/r27-desktop"
    exit 0
fi

"$here/scripts/with-test-desktop.sh" bash -c '
    program_path=$1
    "$program_path" & program=$!
    logo=
    for _ in $(seq 100); do
        logo=$(xdotool search --all --onlyvisible --pid "$program" --name "^我的主窗口$" 2>/dev/null | head -1)
        [ -n "$logo" ] && break
        sleep 0.1
    done
    if [ -z "$logo" ]; then
        echo "the logo did not appear (an update window may have opened instead):"
        xdotool search --pid "$program" --name . getwindowname %@ 2>/dev/null | sort -u
        kill "$program"; exit 1
    fi
    echo "logo shown at: $(xdotool getwindowgeometry "$logo" | sed -n 2p | sed "s/^ *//")"
    xdotool mousemove --window "$logo" 24 24 click --repeat 2 --delay 80 1
    browser=
    for _ in $(seq 100); do
        browser=$(xdotool search --all --onlyvisible --pid "$program" --name "^体彩兑奖R27$" 2>/dev/null | head -1)
        [ -n "$browser" ] && break
        sleep 0.1
    done
    [ -n "$browser" ] && echo "browser window opened: 体彩兑奖R27" || echo "the browser window did not open"
    sleep 8
    echo "the POS service was asked for the identity:"
    curl -s http://127.0.0.1:8314/simulator/pos/last-request | head -c 400; echo
    echo "windows of the program now:"
    xdotool search --all --onlyvisible --pid "$program" --name . getwindowname %@ 2>/dev/null | sort -u | sed "s/^/  /"
    kill "$program"' demo "$demo/program/r27-desktop"

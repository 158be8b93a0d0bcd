#!/bin/bash
# Runs a command on a test desktop of its own: an Xvfb screen, the openbox
# window manager and a tint2 panel at the bottom with a system tray, so that
# windows, the tray and the taskbar band are real. The desktop ends with the
# command; the command's exit code is returned.
#
#   scripts/with-test-desktop.sh [--size WxH] [--wm openbox|xfwm4|mutter] COMMAND [ARGS...]
#
# --wm puts another window manager in openbox's place, to try a change that
# shows on screen under the window managers of the desktops tills run (the
# tests are written for openbox and run under it).
set -u

size=1920x1080
wm=openbox
while :; do
    case "${1:-}" in
    --size) size=$2; shift 2 ;;
    --wm) wm=$2; shift 2 ;;
    *) break ;;
    esac
done
case "$wm" in
openbox) wm_command=(openbox --sm-disable) ;;
xfwm4) wm_command=(xfwm4 --compositor=off --sm-client-disable) ;;
mutter) wm_command=(mutter --x11 --replace --sm-disable) ;;
*) echo "unknown window manager: $wm (openbox, xfwm4 or mutter)" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")/.." && pwd)

runtime=$(mktemp -d /tmp/r27-runtime.XXXXXX)
chmod 700 "$runtime"
logs=$runtime/logs
mkdir -p "$logs"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the pipe once it
# listens (-displayfd): two desktops started at once cannot take the same one.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 "${size}x24" -nolisten tcp -dpi 96 >"$logs/xvfb.log" 2>&1 &
pids+=($!)
display=
read -r -t 10 -u "$display_fd" display || true
exec {display_fd}>&-
[ -n "$display" ] || { echo "Xvfb did not start:" >&2; cat "$logs/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
export XDG_RUNTIME_DIR="$runtime"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# The web engine's sandbox does not start as root; users are not root, so
# the switch is set only when this really runs as root.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ "$wm" = mutter ]; then
    # mutter needs a session bus; one of the desktop's own, ended with it.
    exec {bus_fd}<> <(:)
    dbus-daemon --session --nofork --print-address="$bus_fd" >"$logs/dbus.log" 2>&1 &
    pids+=($!)
    read -r -t 10 -u "$bus_fd" DBUS_SESSION_BUS_ADDRESS || true
    exec {bus_fd}>&-
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || { echo "the session bus did not start" >&2; exit 1; }
    export DBUS_SESSION_BUS_ADDRESS
fi
"${wm_command[@]}" >"$logs/$wm.log" 2>&1 &
pids+=($!)
# Wait until the window manager owns the screen (it sets _NET_SUPPORTING_WM_CHECK).
up=
for _ in $(seq 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then up=1; break; fi
    sleep 0.05
done
[ -n "$up" ] || { echo "the window manager did not start:" >&2; cat "$logs/$wm.log" >&2; exit 1; }

tint2 -c "$here/tests/support/tint2rc" >"$logs/tint2.log" 2>&1 &
pids+=($!)
# tint2 takes the tray selection while it sets up, before it maps its panel
# and reserves the panel's band; so once the work area is smaller than the
# screen, the panel and its tray are there.
full="0, 0, ${size%x*}, ${size#*x}"
up=
for _ in $(seq 200); do
    area=$(xprop -root _NET_WORKAREA 2>/dev/null)
    if [ -n "$area" ] && ! printf '%s' "$area" | grep -q 'not found' &&
       ! printf '%s' "$area" | grep -q "= $full"; then
        up=1
        break
    fi
    sleep 0.05
done
[ -n "$up" ] || { echo "the panel did not start:" >&2; cat "$logs/tint2.log" >&2; exit 1; }

"$@"

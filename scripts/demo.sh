#!/bin/bash
# The program's main job against the bundled simulator: builds, starts the
# simulator on 127.0.0.1 (update server 8315, POS service 8314, web
# application 8316; free ports when those are in use), copies the program
# into a demo folder of its own with a home of its own (so the demo writes
# nothing into your real home, and two demos never share files) and runs it.
#
# With a display: the logo appears; double-click it (or the tray icon) to see
# the loading page, then the web application with the shop's identity. The
# simulator keeps running (also across 重启自身) until the program ends with
# 退出, or Ctrl-C ends the demo.
# Without a display: the same road runs on a test desktop by itself; the
# script reports what it saw and saves a screenshot of each step, cut to the
# windows it shows, into the folder it names.
#
# The simulator serves this very program as the update's new program, so
# `scripts/demo.sh --manifest-version 1.1` ends in a real update; once the
# program has been downloaded the manifest announces this program's version,
# so the new program runs on without offering the update again.
#
#   scripts/demo.sh [simulator options, e.g. --manifest-version 1.1]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${R27_BUILD_DIR:-$here/build}
# Titles are UTF-8; the window searches need a UTF-8 locale whatever the
# caller's (LANG=C included). C.UTF-8 is always there.
export LC_ALL=C.UTF-8

demo=$(mktemp -d "${TMPDIR:-/tmp}/r27-demo.XXXXXX")
mkdir -p "$demo/program" "$demo/home" "$demo/runtime" "$demo/etc-xdg" "$demo/screenshots"
chmod 700 "$demo/runtime"
cp "$build/src/app/r27-desktop" "$demo/program/"
echo "demo folder: $demo"

options=("$@")
case " $* " in *" --update-file "*) ;; *) options+=(--update-file "$build/src/app/r27-desktop") ;; esac
version=$("$build/src/app/r27-desktop" --version | awk '{print $2}')
case " $* " in
    *" --manifest-version-after-download "*) ;;
    *) options+=(--manifest-version-after-download "$version") ;;
esac
if [ -z "${DISPLAY:-}" ]; then options+=(--webapp-payment-after-identity 1); fi
# The simulator's own ports when they are free; when something listens there
# already (another demo, a real POS service), free ports of the system, which
# the program is then told through its settings.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
case " $* " in
    *" --update-port "*|*" --pos-port "*|*" --webapp-port "*) ;;
    *)
        if listening 8315 || listening 8314 || listening 8316; then
            echo "the simulator's ports are in use: this demo uses free ones"
            options+=(--update-port 0 --pos-port 0 --webapp-port 0)
        fi ;;
esac
"$build/tools/simulator/r27-simulator" "${options[@]}" >"$demo/simulator.log" 2>&1 &
simulator=$!
trap 'kill $simulator 2>/dev/null' EXIT
address() { sed -n "s|^$1 on \(http://127.0.0.1:[0-9]*\)\$|\1|p" "$demo/simulator.log"; }
# Ready when each of the three answers as the simulator does (-f: an error
# page from some other server on these ports does not count) and the
# simulator itself still runs (it ends at once when a port is taken).
ready=
for _ in $(seq 100); do
    kill -0 $simulator 2>/dev/null || break
    update=$(address "update server") pos=$(address "POS service") webapp=$(address "web application")
    if [ -n "$update" ] && [ -n "$pos" ] && [ -n "$webapp" ] &&
       curl -fsS -o /dev/null "$update/CL/CLconfig.txt" 2>/dev/null &&
       curl -fsS -o /dev/null "$pos/simulator/pos/last-request" 2>/dev/null &&
       curl -fsS -o /dev/null "$webapp/simulator/webapp/received" 2>/dev/null; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ -z "$ready" ] || ! kill -0 $simulator 2>/dev/null; then
    echo "the simulator is not ready (another server on its ports?):" >&2
    cat "$demo/simulator.log" >&2
    exit 1
fi
cat "$demo/simulator.log"
export R27_UPDATE_SERVER=$update R27_POS_SERVICE=$pos R27_WEBAPP_SERVER=$webapp

export HOME=$demo/home XDG_CONFIG_HOME=$demo/home/.config XDG_DATA_HOME=$demo/home/.local/share
export XDG_CACHE_HOME=$demo/home/.cache XDG_STATE_HOME=$demo/home/.local/state
# The machine-wide autostart entry (written when run as root) stays in the
# demo folder too.
export XDG_CONFIG_DIRS=$demo/etc-xdg
if [ -n "${DISPLAY:-}" ]; then
    trap 'kill $simulator 2>/dev/null; exit 130' INT TERM
    XDG_RUNTIME_DIR=$demo/runtime "$demo/program/r27-desktop" || true
    # 重启自身 ends the process and starts a new one a second later, as does
    # an update: the demo goes on while a program of the demo folder runs.
    while :; do
        sleep 3
        pgrep -f -x "$demo/program/r27-desktop" >/dev/null || break
        while pgrep -f -x "$demo/program/r27-desktop" >/dev/null; do sleep 1; done
    done
    echo "the program has ended; so does the demo"
    exit 0
fi
# The logo starts beside the tray, so that one picture shows it with the
# start-up balloon.
printf '[位置]\nx=1500\ny=930\n' >"$demo/program/Mconfig.ini"

"$here/scripts/with-test-desktop.sh" bash -c '
    set -u
    demo=$1 shot_tool=$2
    export XDG_RUNTIME_DIR=$demo/runtime
    program_path=$demo/program/r27-desktop
    shots=$demo/screenshots
    step=0
    # shot NAME [WINDOW...]: the screen, or the part that holds the windows
    # (frames included) with a margin, as the next numbered picture. A
    # picture equal to the one before is taken again, since a step that
    # changes nothing on the screen has not shown yet.
    previous=
    shot() {
        local name=$1 file region
        shift
        step=$((step + 1))
        file=$(printf "%s/%02d-%s.png" "$shots" "$step" "$name")
        region=$(region_of "$@")
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            # shellcheck disable=SC2086
            "$shot_tool" "$file" $region || return 1
            [ -n "$previous" ] && cmp -s "$file" "$previous" || break
            sleep 0.5
        done
        if [ -n "$previous" ] && cmp -s "$file" "$previous"; then
            echo "  screenshot: $file (the same as the one before)"
        else
            echo "  screenshot: $file"
        fi
        previous=$file
    }
    region_of() {  # WINDOW... -> "X Y WIDTH HEIGHT", nothing for none
        [ $# -gt 0 ] || return 0
        local x0=100000 y0=100000 x1=-100000 y1=-100000 l r t b w
        for w in "$@"; do
            eval "$(xdotool getwindowgeometry --shell "$w")"
            read -r l r t b <<<"$(xprop -id "$w" _NET_FRAME_EXTENTS 2>/dev/null |
                sed -n "s/.*= //p" | tr -d ,)"
            X=$((X - ${l:-0})) Y=$((Y - ${t:-0}))
            WIDTH=$((WIDTH + ${l:-0} + ${r:-0})) HEIGHT=$((HEIGHT + ${t:-0} + ${b:-0}))
            [ "$X" -lt "$x0" ] && x0=$X
            [ "$Y" -lt "$y0" ] && y0=$Y
            [ $((X + WIDTH)) -gt "$x1" ] && x1=$((X + WIDTH))
            [ $((Y + HEIGHT)) -gt "$y1" ] && y1=$((Y + HEIGHT))
        done
        echo "$((x0 - 16)) $((y0 - 16)) $((x1 - x0 + 32)) $((y1 - y0 + 32))"
    }
    # The start-up balloon: a tooltip window of the program.
    balloon_of() {  # pid
        local w
        for w in $(xdotool search --all --onlyvisible --pid "$1" --name "" 2>/dev/null); do
            xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && { echo "$w"; return 0; }
        done
        return 1
    }
    find_window() {  # pid title [tries of 0.1 s]
        local w=
        for _ in $(seq "${3:-100}"); do
            w=$(xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -1)
            [ -n "$w" ] && { echo "$w"; return 0; }
            sleep 0.1
        done
        return 1
    }
    # Clicks go to the screen position of the middle of the window: xdotool
    # mousemove --window misses a window that has not been activated yet.
    click_on() {  # window button [repeat]
        eval "$(xdotool getwindowgeometry --shell "$1")"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click --repeat "${3:-1}" --delay 80 "$2"
    }
    pos() { curl -fsS -o /dev/null -d "mode=$1" "$R27_POS_SERVICE/simulator/pos/answer"; }

    pos empty
    "$program_path" & program=$!
    sleep 0.5
    if update=$(find_window "$program" "更新窗口" 30); then
        echo "update window shown: 更新窗口"
        shot update-window "$update"
        before=$(stat -c %i "$program_path")
        # 立即更新: the button at (405, 294), 88 x 32, of the 600 x 333 client
        # area; the update window has the focus, so --window finds it.
        xdotool mousemove --window "$update" 449 310 click 1
        echo "clicked 立即更新"
        for _ in $(seq 150); do
            after=$(stat -c %i "$program_path" 2>/dev/null || echo "$before")
            [ "$after" != "$before" ] && ! kill -0 "$program" 2>/dev/null && break
            sleep 0.1
        done
        new=
        for _ in $(seq 100); do
            new=$(pgrep -f -x "$program_path" | head -1)
            [ -n "$new" ] && break
            sleep 0.1
        done
        if [ "$after" != "$before" ] && [ -n "$new" ] && logo=$(find_window "$new" "我的主窗口"); then
            echo "updated: the downloaded program replaced $program_path and runs (pid $new)"
            ls "$demo/program" | sed "s/^/  program folder: /"
            if find_window "$new" "更新窗口" 20 >/dev/null; then
                echo "the new program offers the update again"
            fi
            # Its logo and its start-up balloon.
            balloon=
            for _ in $(seq 50); do balloon=$(balloon_of "$new") && break; sleep 0.1; done
            sleep 1
            # shellcheck disable=SC2086
            shot new-program-running "$logo" $balloon
            kill "$new"
            exit 0
        fi
        echo "the update did not complete"; kill "$program" 2>/dev/null; exit 1
    fi
    if ! logo=$(find_window "$program" "我的主窗口"); then
        echo "the logo did not appear; windows of the program:"
        xdotool search --pid "$program" --name . getwindowname %@ 2>/dev/null | sort -u
        kill "$program"; exit 1
    fi
    echo "logo shown at: $(xdotool getwindowgeometry "$logo" | sed -n 2p | sed "s/^ *//")"
    balloon=
    for _ in $(seq 50); do balloon=$(balloon_of "$program") && break; sleep 0.1; done
    sleep 1
    # shellcheck disable=SC2086
    shot logo-and-balloon "$logo" $balloon

    click_on "$logo" 3
    sleep 1
    menu=$(xdotool search --all --onlyvisible --pid "$program" --name "" 2>/dev/null | while read -r w; do
        [ "$w" != "$logo" ] && [ "$w" != "$balloon" ] && echo "$w"; done | tail -1)
    # shellcheck disable=SC2086
    shot menu "$logo" $menu
    xdotool key Escape
    sleep 0.5

    click_on "$logo" 1 2
    if browser=$(find_window "$program" "体彩兑奖R27"); then
        echo "browser window opened: 体彩兑奖R27"
    else
        echo "the browser window did not open"; kill "$program"; exit 1
    fi
    sleep 3
    shot loading-page "$browser"

    pos record
    received=
    for _ in $(seq 100); do
        received=$(curl -fsS "$R27_WEBAPP_SERVER/simulator/webapp/received" 2>/dev/null)
        case "$received" in "count: 0"*|"") sleep 0.1 ;; *) break ;; esac
    done
    sleep 1
    shot web-application "$browser"
    echo "the page received:"
    printf "%s\n" "$received" | sed "s/^/  /"
    echo "the POS service was asked:"
    curl -fsS "$R27_POS_SERVICE/simulator/pos/last-request" | sed -n "1,3p" | sed "s/^/  /"

    if payment=$(find_window "$program" "支付宝扫一扫 兑换奖金"); then
        echo "payment window opened: 支付宝扫一扫 兑换奖金"
        sleep 2
        shot web-application-and-payment "$browser" "$payment"
    else
        echo "the payment window did not open"
    fi
    echo "windows of the program now:"
    xdotool search --all --onlyvisible --pid "$program" --name . getwindowname %@ 2>/dev/null | sort -u | sed "s/^/  /"
    kill "$program"' demo "$demo" "$build/tools/screenshot/r27-screenshot"
echo "screenshots: $demo/screenshots"

#!/bin/bash
# The chain's package as its IT rolls it out: built by scripts/package.sh
# with a settings file (the tests' update key, servers on 127.0.0.1),
# installed with apt-get, run by a clerk who is not root and has no
# environment of its own, upgraded, run once as root, removed. Autostart is
# counted with Debian's dex, a real autostart implementation.
#
#   package_test.sh SOURCE_DIR WORK_DIR SIMULATOR
#
# Needs root (apt-get, useradd) and a display (DISPLAY); ends with 77 (a
# skip) where it cannot run, and leaves no package, user or entry behind.
set -u
src=$1
work=$2
simulator=$3
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root: installs the package with apt-get and adds a user"
[ -n "${DISPLAY:-}" ] || skip "needs a display (run under scripts/with-test-desktop.sh)"
for tool in apt-get dpkg dex useradd userdel setpriv xdotool python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done
if dpkg-query -W -f '${Status}' r27-desktop 2>/dev/null | grep -q installed; then
    skip "r27-desktop is installed on this machine; the test would replace it"
fi
entry=/etc/xdg/autostart/r27-desktop.desktop
clerk=r27-test-clerk
! id "$clerk" >/dev/null 2>&1 || skip "user $clerk exists"
newcomer=r27-test-newcomer
! id "$newcomer" >/dev/null 2>&1 || skip "user $newcomer exists"

mkdir -p "$work"
find "$work" -mindepth 1 -maxdepth 1 ! -name tree -exec rm -rf {} +
chmod 755 "$work"
# A machine-wide entry from an earlier run as root is put aside and back.
if [ -e "$entry" ]; then mv "$entry" "$work/entry-before"; fi
pids=()
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
stop_user_programs() {
    local pid
    for pid in $(pgrep -u "$1" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
}
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    stop_user_programs "$clerk"
    stop_user_programs "$newcomer"
    wait 2>/dev/null
    if dpkg-query -W r27-desktop >/dev/null 2>&1; then
        apt-get purge -y r27-desktop >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
    fi
    rm -f "$entry"
    if [ -e "$work/entry-before" ]; then mv "$work/entry-before" "$entry"; fi
    userdel -r "$clerk" 2>/dev/null
    userdel -r "$newcomer" 2>/dev/null
    # The package's Release tree stays for the next run.
    find "$work" -mindepth 1 -maxdepth 1 ! -name tree -exec rm -rf {} +
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
update_port=$(free_port)
webapp_port=$(free_port)
key=9dxBbaueqiNJs3IsBCQH4TPOcovvvjRmnwCwhmaBJbA=
earlier=20260101000000
later=20260102000000

# --- the chain's packages: one settings file, two builds -------------------
build_package() {  # STAMP DIST
    cat >"$work/settings-$1.cmake" <<EOF
set(R27_DEFAULT_UPDATE_SERVER "http://127.0.0.1:$update_port" CACHE STRING "")
set(R27_DEFAULT_WEBAPP_SERVER "http://127.0.0.1:$webapp_port" CACHE STRING "")
set(R27_DEFAULT_MAINTENANCE_SERVER "http://127.0.0.1:$webapp_port" CACHE STRING "")
set(R27_UPDATE_PUBLIC_KEY "$key" CACHE STRING "")
set(R27_BUILD_STAMP "$1" CACHE STRING "")
EOF
    R27_SKIP_DEPS=1 R27_PACKAGE_BUILD_DIR="$work/tree" R27_DIST_DIR="$2" \
        "$src/scripts/package.sh" --settings "$work/settings-$1.cmake" >"$work/package-$1.log" 2>&1 || {
        cat "$work/package-$1.log" >&2
        echo "FAIL: scripts/package.sh" >&2
        exit 1
    }
}
build_package "$earlier" "$work/dist-earlier"
build_package "$later" "$work/dist-later"
deb_earlier=$(ls "$work"/dist-earlier/r27-desktop_1.0-${earlier}_*.deb) || exit 1
deb_later=$(ls "$work"/dist-later/r27-desktop_1.0-${later}_*.deb) || exit 1

apt_install() {
    apt-get install -y "$1" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
}
apt_install "$deb_earlier"

# --- the clerk: a user of their own, with no environment of their own -------
useradd -m -s /bin/sh "$clerk"
useradd -m -s /bin/sh "$newcomer"
as_user() {  # USER COMMAND...: a login's bare environment and the test desktop
    local user=$1
    shift
    local home
    home=$(getent passwd "$user" | cut -d: -f6)
    local runtime=$work/runtime-$user
    mkdir -p "$runtime"
    chown "$user:" "$runtime"
    chmod 700 "$runtime"
    (cd "$home" && setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
        env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin \
        DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" "$@")
}
clerk_home=$(getent passwd "$clerk" | cut -d: -f6)
copy=$clerk_home/.local/share/r27-desktop/program/r27-desktop
log=$clerk_home/.local/state/r27-desktop/r27-desktop.log
starts() {  # USER: what of the program that user's login starts
    as_user "$1" dex -a -d 2>/dev/null | grep '^Executing command: .*r27-desktop'
}
wait_for() {  # SECONDS COMMAND...
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        if "$@"; then return 0; fi
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}
in_log() { grep -qF -- "$2" "$1" 2>/dev/null; }
window_of() {  # USER TITLE: the first visible window of that user's programs with the title
    local pid w
    for pid in $(pgrep -u "$1"); do
        w=$(xdotool search --onlyvisible --pid "$pid" --name "^$2\$" 2>/dev/null | head -1)
        if [ -n "$w" ]; then echo "$w"; return 0; fi
    done
    return 1
}

# The package's update server offers a later version, without a signature.
head -c 4096 /dev/urandom >"$work/unsigned-program"
"$simulator" --update-port "$update_port" --webapp-port "$webapp_port" --pos-port 0 \
    --manifest-version 9.0 --update-file "$work/unsigned-program" >"$work/simulator.log" 2>&1 &
simulator_pid=$!
pids+=("$simulator_pid")
wait_for 10 in_log "$work/simulator.log" "update server on" || fail "the simulator did not start"

# The clerk starts the program from the menu.
as_user "$clerk" dex /usr/share/applications/r27-desktop.desktop
wait_for 20 window_of "$clerk" 更新窗口 >/dev/null || fail "no update window from the package's update server"
in_log "$log" "GET http://127.0.0.1:$update_port/CL/CLconfig.txt: status 200" ||
    fail "the package's update server was not asked"
in_log "$log" "installed from /usr/bin/r27-desktop: build none -> $earlier" ||
    fail "the per-user install is not in the log"
cmp -s "$copy" /usr/bin/r27-desktop || fail "the clerk's copy is not the package's program"
window=$(window_of "$clerk" 更新窗口)
if [ -n "$window" ]; then
    eval "$(xdotool getwindowgeometry --shell "$window")"
    scale=$(python3 -c "print($WIDTH / 600)")
    xdotool mousemove --window "$window" "$(python3 -c "print(round(449 * $scale))")" \
        "$(python3 -c "print(round(310 * $scale))")" click 1
fi
wait_for 20 in_log "$log" "the manifest carries no signature" || fail "the unsigned update was not refused"
in_log "$log" "update failed" || fail "the unsigned update did not fail"
cmp -s "$copy" /usr/bin/r27-desktop || fail "the unsigned update replaced the clerk's copy"
stop_user_programs "$clerk"
kill "$simulator_pid" 2>/dev/null
wait "$simulator_pid" 2>/dev/null

version=$(as_user "$clerk" r27-desktop --version)
case "$version" in
    *"(build $earlier)"*"runs from $copy"*"updates: signed only"*) ;;
    *) fail "--version for the clerk: $version" ;;
esac
[ "$(starts "$clerk" | wc -l)" = 1 ] || fail "the clerk's login does not start once: $(starts "$clerk")"

# --- the later package, started by the clerk's next login ------------------
"$simulator" --update-port "$update_port" --webapp-port "$webapp_port" --pos-port 0 \
    >"$work/simulator.log" 2>&1 &
simulator_pid=$!
pids+=("$simulator_pid")
apt_install "$deb_later"
[ "$(dpkg-query -W -f '${Version}' r27-desktop)" = "1.0-$later" ] || fail "the later package did not install as an upgrade"
as_user "$clerk" dex -a
wait_for 20 window_of "$clerk" 我的主窗口 >/dev/null || fail "the login did not start the program"
in_log "$log" "build $earlier -> $later" || fail "the upgrade from the package is not in the log"
cmp -s "$copy" /usr/bin/r27-desktop || fail "the login did not run the later package"
stop_user_programs "$clerk"

# --- one run as root --------------------------------------------------------
root_home=$work/root-home
mkdir -p "$root_home" "$work/runtime-root"
chmod 700 "$work/runtime-root"
(cd "$root_home" && exec env -i HOME="$root_home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR="$work/runtime-root" QTWEBENGINE_DISABLE_SANDBOX=1 /usr/bin/r27-desktop \
    >"$work/root.log" 2>&1) &
root_pid=$!
pids+=("$root_pid")
wait_for 20 in_log "$root_home/.local/state/r27-desktop/r27-desktop.log" "update manifest:" ||
    fail "the run as root did not start: $(cat "$work/root.log")"
root_exe=$(readlink "/proc/$root_pid/exe")
[ "$root_exe" = "$root_home/.local/share/r27-desktop/program/r27-desktop" ] ||
    fail "root runs $root_exe, not its own copy"
kill -KILL "$root_pid" 2>/dev/null
wait "$root_pid" 2>/dev/null
verify=$(dpkg --verify r27-desktop 2>&1) || fail "dpkg --verify: $verify"
[ -z "$verify" ] || fail "dpkg --verify: $verify"
[ -z "$(ls /usr/bin/离线.html /usr/bin/Mconfig.ini 2>/dev/null)" ] || fail "the run as root wrote into /usr/bin"
[ "$(stat -c %a "$entry" 2>/dev/null)" = 644 ] || fail "no machine-wide entry of mode 0644"
grep -qx 'Exec="/usr/bin/r27-desktop"' "$entry" || fail "the machine-wide entry: $(cat "$entry")"
[ "$(starts "$clerk" | wc -l)" = 1 ] || fail "the clerk's login does not start once: $(starts "$clerk")"
[ "$(starts "$newcomer" | wc -l)" = 1 ] || fail "a new user's login does not start once: $(starts "$newcomer")"

# --- removal ----------------------------------------------------------------
apt-get remove -y r27-desktop >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
[ -z "$(starts "$clerk")" ] || fail "the clerk's login still starts: $(starts "$clerk")"
[ -z "$(starts "$newcomer")" ] || fail "a new user's login still starts: $(starts "$newcomer")"
# The copy started by hand (or by an entry of an earlier version) ends
# without a window and takes its launchers away.
as_user "$clerk" "$copy" || fail "the orphaned copy did not end with 0"
[ -z "$(ls "$clerk_home/.config/autostart" "$clerk_home/Desktop" 2>/dev/null | grep '\.desktop$')" ] ||
    fail "launchers remain: $(ls "$clerk_home/.config/autostart" "$clerk_home/Desktop")"
in_log "$log" "/usr/bin/r27-desktop was removed: the user's copy (build $later)" ||
    fail "the removal is not in the log"

if [ "$failures" -gt 0 ]; then
    echo "--- the clerk's log" >&2
    cat "$log" >&2
    exit 1
fi
echo "the package installs, upgrades, runs as root and is removed as a chain rolls it out"

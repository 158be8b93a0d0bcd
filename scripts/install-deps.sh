#!/bin/sh
# Installs every Debian 12 package the build, the program, the tests and the
# benchmarks need. Both README commands and CI call this one script.
set -eu

PACKAGES="
build-essential cmake pkg-config ninja-build git
qt6-base-dev qt6-base-dev-tools
qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin qt6-webchannel-dev
libgl-dev libxkbcommon-dev
libjavascriptcoregtk-4.1-dev libglib2.0-dev
libcurl4-openssl-dev zlib1g-dev
libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-randr0-dev libxcb-res0-dev
libcpp-httplib-dev libssl-dev openssl
libgtest-dev libgmock-dev libbenchmark-dev
clang-14 libclang-rt-14-dev clang-format
xvfb openbox tint2 xfwm4 mutter i3-wm fluxbox dbus-daemon dbus-bin libglib2.0-bin qt6-wayland xdotool x11-xserver-utils x11-utils xdg-utils
fonts-noto-cjk fonts-dejavu-core
procps e2fsprogs util-linux curl strace
desktop-file-utils appstream dpkg-dev fakeroot file lintian man-db dex python3
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages:$missing" >&2
        echo "run this script as root (or with sudo) to install them" >&2
        exit 1
    fi
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
fi

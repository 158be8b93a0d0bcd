#!/bin/sh
# Installs the web engine runtime that r27-desktop's browser window needs
# (Qt WebEngine and its helper process) through the system's package tool.
# The program writes this script beside itself as EdgeSetup.sh and starts it,
# without a terminal, when the runtime is missing; the installation asks for
# the administrator's password through the desktop's authentication dialog.
set -u

packages="libqt6webenginecore6 libqt6webenginecore6-bin libqt6webenginewidgets6 libqt6webengine6-data libqt6webchannel6"
install="apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $packages"

if [ "$(id -u)" -eq 0 ]; then
    exec /bin/sh -c "$install"
fi
if command -v pkexec >/dev/null 2>&1; then
    exec pkexec /bin/sh -c "$install"
fi
if command -v x-terminal-emulator >/dev/null 2>&1; then
    exec x-terminal-emulator -e sudo /bin/sh -c "$install"
fi
exec sudo -n /bin/sh -c "$install"

#!/bin/bash
# Builds a Release tree and writes into dist/ (or $R27_DIST_DIR):
#   r27-desktop_<version>-<stamp>_<arch>.deb     the Debian package (CPack), checked
#                                                with lintian
#   r27-desktop-<version>-<stamp>-<arch>.tar.gz  the portable archive: the one
#                                                executable and the icons
# <stamp> is the build stamp, so that a later build of the same version
# installs over an earlier one as an upgrade.
#
#   scripts/package.sh [--settings FILE]
#
# FILE is a CMake initial-cache file (cmake -C) with the chain's settings:
# R27_DEFAULT_*, R27_UPDATE_PUBLIC_KEY, R27_BUILD_STAMP (packaging/chain-settings.cmake
# is an example). Without it the defaults apply, whatever an earlier run used.
# The Release tree is build-release/ (or $R27_PACKAGE_BUILD_DIR); R27_SKIP_DEPS=1
# skips the package check, as in build.sh.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: scripts/package.sh [--settings FILE]" >&2; exit 2; }
settings=
while [ $# -gt 0 ]; do
    case "$1" in
        --settings)
            [ $# -ge 2 ] || usage
            [ -f "$2" ] || { echo "package.sh: no settings file $2" >&2; exit 2; }
            settings=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
            shift 2 ;;
        -h|--help) usage ;;
        *) echo "package.sh: unknown argument $1" >&2; usage ;;
    esac
done
if [ "${R27_SKIP_DEPS:-}" != 1 ]; then "$here/scripts/install-deps.sh"; fi
build=${R27_PACKAGE_BUILD_DIR:-$here/build-release}
dist=${R27_DIST_DIR:-$here/dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)

# The settings of an earlier run leave the cache first: an initial-cache file
# sets only what the cache does not hold yet.
cmake -S "$here" -B "$build" -G Ninja -U 'R27_DEFAULT_*' -U R27_UPDATE_PUBLIC_KEY -U R27_BUILD_STAMP \
    ${settings:+-C "$settings"} -DCMAKE_BUILD_TYPE=Release -DR27_BUILD_TESTS=OFF \
    -DR27_DEBIAN_LAYOUT=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Depends: dpkg-shlibdeps on the executable and, beside it, the carried web
# engine module, which the tool cannot see inside the executable; one run, so
# that each library appears once with the higher of the two versions. (The
# tool wants a debian/control, which it does not read for this.)
mkdir -p "$work/shlibs/debian"
: >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$build/src/app/r27-desktop" \
    "$build/src/framework/r27-webengine.carried" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
case "$depends" in
    *libqt6webenginecore6*) ;;
    *) echo "the engine module's libraries are missing from the dependencies: $depends" >&2; exit 1 ;;
esac
# The engine's helper process and data, which no library links.
case "$depends" in *libqt6webenginecore6-bin*) ;; *) depends="$depends, libqt6webenginecore6-bin" ;; esac
cmake "$build" -DR27_PACKAGE_DEPENDS="$depends, xdg-utils" >/dev/null

(cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null)
deb=$(ls "$work"/cpack/*.deb)
cp "$deb" "$dist/"
deb="$dist/$(basename "$deb")"
echo "package: $deb"
dpkg-deb -x "$deb" "$work/extract"
"$work/extract/usr/bin/r27-desktop" --version | sed -n '1p;3p' | sed 's/^/  /'
dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || {
    echo "lintian reports errors" >&2
    exit 1
}

# The portable archive: the same executable (stripped as in the package) and
# the icons, in one folder. No launcher: one naming the program by its name
# cannot start it from where the archive is unpacked; the program writes its
# own shortcuts, with its path, at its first start.
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
name="r27-desktop-$version-$arch"
mkdir -p "$work/tar/$name"
cp "$work/extract/usr/bin/r27-desktop" "$work/tar/$name/"
cp -r "$work/extract/usr/share/icons" "$work/tar/$name/"
tar -C "$work/tar" --owner=0 --group=0 --sort=name -czf "$dist/$name.tar.gz" "$name"
echo "archive: $dist/$name.tar.gz"

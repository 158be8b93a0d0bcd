#!/bin/bash
# Builds a Release tree and writes into dist/ (or $R27_DIST_DIR):
#   r27-desktop_<version>_<arch>.deb      the Debian package (CPack), checked with lintian
#   r27-desktop-<version>-<arch>.tar.gz   the portable archive: the one executable, the
#                                         launcher and the icons
# The Release tree is build-release/ (or $R27_PACKAGE_BUILD_DIR); R27_SKIP_DEPS=1
# skips the package check, as in build.sh.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${R27_SKIP_DEPS:-}" != 1 ]; then "$here/scripts/install-deps.sh"; fi
build=${R27_PACKAGE_BUILD_DIR:-$here/build-release}
dist=${R27_DIST_DIR:-$here/dist}
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DR27_BUILD_TESTS=OFF \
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
dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || {
    echo "lintian reports errors" >&2
    exit 1
}

# The portable archive: the same executable (stripped as in the package),
# the launcher and the icons, in one folder.
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
name="r27-desktop-$version-$arch"
mkdir -p "$work/tar/$name" "$work/extract"
dpkg-deb -x "$deb" "$work/extract"
cp "$work/extract/usr/bin/r27-desktop" "$work/tar/$name/"
cp "$work/extract/usr/share/applications/r27-desktop.desktop" "$work/tar/$name/"
cp -r "$work/extract/usr/share/icons" "$work/tar/$name/"
tar -C "$work/tar" --owner=0 --group=0 --sort=name -czf "$dist/$name.tar.gz" "$name"
echo "archive: $dist/$name.tar.gz"

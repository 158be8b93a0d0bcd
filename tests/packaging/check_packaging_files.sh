#!/bin/sh
# Validates the launcher, the metainfo and the manual page of the package.
set -eu
dir=$1
desktop-file-validate "$dir/r27-desktop.desktop"
appstreamcli validate --no-net --pedantic "$dir"/*.metainfo.xml
# groff warns about anything it cannot lay out; the page must lay out cleanly.
out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$dir/r27-desktop.1" 2>&1 >/dev/null)
if [ -n "$out" ]; then echo "$out" >&2; exit 1; fi

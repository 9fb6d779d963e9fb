#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package and the installed tree, checked as a packager and a software
# centre see them:
#   1. cpack builds the DEB; lintian must find no error and no warning (the
#      remaining informational tags are printed);
#   2. the AppStream metadata passes `appstreamcli validate --pedantic` with no
#      error or warning;
#   3. `appstreamcli compose` on the installed tree writes a catalogue entry for the
#      program with its icon in every size.
# Usage: tools/check-package.sh [build-dir]   (default: build/release, already built)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
[ -f "$build/CMakeCache.txt" ] || { echo "check-package: no build in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- DEB"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/tallora_*.deb | head -1)
echo "$deb"
echo "-- lintian"
# Every tag down to the informational and pedantic ones is shown; errors and warnings
# fail. lintian warns when run as root, which CI is: that line is not about the package.
status=0
lintian --display-info --pedantic --show-overrides --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || { echo "check-package: lintian found errors or warnings" >&2; exit 1; }

echo "-- installed tree"
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
metainfo="$root/usr/share/metainfo/de.brennvik.tallora.metainfo.xml"
echo "-- appstreamcli validate --pedantic"
appstreamcli validate --no-net --pedantic --no-color "$metainfo" | tee "$work/validate.log"
if grep -qE '^[EW]:' "$work/validate.log"; then
  echo "check-package: the metadata has errors or warnings" >&2
  exit 1
fi
echo "-- appstreamcli compose"
out="$work/catalog"
appstreamcli compose --no-net --no-color --origin tallora --result-root="$out" --prefix=/usr \
  --hints-dir="$work/hints" "$root"
for f in "$work"/hints/*.txt; do [ -s "$f" ] && cat "$f"; done 2>/dev/null || true
catalog="$out/usr/share/swcatalog/xml/tallora.xml.gz"
[ -s "$catalog" ] || { echo "check-package: compose wrote no catalogue" >&2; exit 1; }
zcat "$catalog" | grep -q '<id>de.brennvik.tallora</id>' \
  || { echo "check-package: the catalogue has no entry for de.brennvik.tallora" >&2; exit 1; }
for n in 48 64 128; do
  zcat "$catalog" | grep -q "<icon type=\"cached\" width=\"$n\" height=\"$n\">de.brennvik.tallora.png</icon>" \
    || { echo "check-package: the catalogue entry has no ${n}x$n icon" >&2; exit 1; }
  [ -s "$out/usr/share/swcatalog/icons/tallora/${n}x$n/de.brennvik.tallora.png" ] \
    || { echo "check-package: compose exported no ${n}x$n icon" >&2; exit 1; }
done
echo "catalogue entry de.brennvik.tallora with icons 48, 64, 128"

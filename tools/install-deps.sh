#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, running and testing Tallora need.
# Usage: tools/install-deps.sh [run|test]   (default: test, which is the superset)
set -eu
what="${1:-test}"
run_pkgs="g++ make cmake pkg-config qt6-base-dev qt6-base-dev-tools libqscintilla2-qt6-dev
  libjpeg62-turbo-dev qt6-translations-l10n fonts-liberation fonts-dejavu-core locales
  libgl-dev libxkbcommon-dev libqscintilla2-qt6-l10n"
run_pkgs="$run_pkgs libc-l10n" # the system's messages in German: the reasons in tallora-sum's file messages
test_pkgs="$run_pkgs libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
  python3 xvfb xauth xdotool imagemagick appstream hyperfine mawk gawk file dpkg-dev desktop-file-utils
  lintian appstream-compose clang-format"
case "$what" in
  run) pkgs="$run_pkgs" ;;
  test) pkgs="$test_pkgs" ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends $missing
fi
# The tests read a real German decimal comma from LC_NUMERIC (de_DE.UTF-8), and show
# and type text in a German 8-bit locale (de_DE.ISO-8859-15). Both go into
# /etc/locale.gen, since locale-gen rebuilds the locales from that list alone.
if [ "$what" = test ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  have=$(locale -a 2>/dev/null || true)
  if ! echo "$have" | grep -qi '^de_DE\.utf-\?8$' || ! echo "$have" | grep -qi '^de_DE\.iso885915$'; then
    if [ -f /etc/locale.gen ]; then
      for entry in 'de_DE.UTF-8 UTF-8' 'de_DE.ISO-8859-15 ISO-8859-15'; do
        grep -q "^$entry\$" /etc/locale.gen || echo "$entry" | $SUDO tee -a /etc/locale.gen >/dev/null
      done
      $SUDO locale-gen >/dev/null
    else
      $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
      $SUDO localedef -i de_DE -f ISO-8859-15 de_DE.ISO-8859-15
    fi
  fi
fi

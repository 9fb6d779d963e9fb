#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the desktop program and starts it. Installs the Debian packages it needs first.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh run
cmake --preset run >/dev/null
cmake --build --preset run
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "tallora: no display found (DISPLAY and WAYLAND_DISPLAY are unset); start it on a desktop, or headless with: xvfb-run -a build/run/app/tallora" >&2
  exit 1
fi
if [ -x build/run/app/tallora ]; then
  exec build/run/app/tallora "$@"
fi
exec build/run/cli/tallora-sum --help

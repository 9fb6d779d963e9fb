#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the main window's screenshots in docs/ from the real program under Xvfb:
# docs/mainwindow-start.png at start, docs/mainwindow.png after "Zahlen addieren...",
# docs/about-dialog.png from "Über"; and, where the build has the button picture
# tool (a test build), docs/buttons/ with both windows in the desktop style and the
# classic look, one button focused, one pressed, one disabled; and, where it has the
# window picture tool, docs/mainwindow-marks-<style>.png: the window after an add
# over a mixed list, with the marks, the summary and the tooltip of a cut line.
# Usage: tools/screenshots.sh [path/to/tallora]   (default: build/run/app/tallora)
# Needs xvfb, xauth, xdotool and imagemagick (tools/install-deps.sh test).
set -eu
cd "$(dirname "$0")/.."
bin="${1:-build/run/app/tallora}"
[ -x "$bin" ] || { echo "screenshots: no program at $bin (build it first: sh tools/run.sh)" >&2; exit 1; }
if [ -z "${SCREENSHOTS_IN_XVFB:-}" ]; then
  SCREENSHOTS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" "$bin"
fi
export LANG=de_DE.UTF-8 XDG_RUNTIME_DIR="$(mktemp -d)"
"$bin" & pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
win=$(timeout 20 xdotool search --sync --name '^Brennvik Tallora$' | head -1)
[ -n "$win" ] || { echo "screenshots: the main window did not appear" >&2; exit 1; }
sleep 1
import -window "$win" docs/mainwindow-start.png
# "Zahlen addieren..." is at 216,8 (121 x 25) in the client area; afterwards the
# mouse rests on the web button, which then shows its raised edge.
xdotool mousemove --window "$win" 276 20 click 1
sleep 0.5
xdotool mousemove --window "$win" 60 405
sleep 0.5
import -window "$win" docs/mainwindow.png
# "Über" is the first button of the lower right panel.
xdotool mousemove --window "$win" 550 405 click 1
about=$(timeout 20 xdotool search --sync --name '^Info$' | head -1)
[ -n "$about" ] || { echo "screenshots: the information dialog did not appear" >&2; exit 1; }
sleep 1
import -window "$about" docs/about-dialog.png
echo "docs/mainwindow-start.png docs/mainwindow.png docs/about-dialog.png"
screens="$(dirname "$(dirname "$bin")")/tests/buttons/bitbtnxp_screens"
if [ -x "$screens" ]; then
  "$screens" docs/buttons
fi
marks="$(dirname "$(dirname "$bin")")/tests/app/mainform_marks_screens"
if [ -x "$marks" ]; then
  "$marks" docs
fi

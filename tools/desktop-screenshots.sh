#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the desktop integration in docs/, from the real program under Xvfb:
#   docs/context-menu-de.png        the text area's context menu, in German
#   docs/scale/mainwindow-<f>.png   the main window at QT_SCALE_FACTOR 1.25, 1.5, 1.75
#                                   (frames and the splitter edge)
#   docs/about-dialog-dark.png,     both windows in a dark colour scheme (from the
#   docs/mainwindow-dark.png        test build's desktop_screens)
# Usage: tools/desktop-screenshots.sh [build-dir]   (default: build/release)
# Needs xvfb, xauth, xdotool and imagemagick (tools/install-deps.sh test).
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bin="$build/app/tallora"
[ -x "$bin" ] || { echo "desktop-screenshots: no program at $bin" >&2; exit 1; }
if [ -z "${SCREENSHOTS_IN_XVFB:-}" ]; then
  SCREENSHOTS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1400x1000x24" sh "$0" "$build"
fi
export LANG=de_DE.UTF-8 XDG_RUNTIME_DIR="$(mktemp -d)"
unset XDG_CURRENT_DESKTOP || true
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT

# Starts the program (environment as given), waits for its window; sets $pid, $win.
start() {
  "$@" "$bin" & pid=$!
  win=$(timeout 20 xdotool search --sync --name '^Brennvik Tallora$' | head -1)
  [ -n "$win" ] || { echo "desktop-screenshots: the main window did not appear" >&2; exit 1; }
  sleep 1
}
stop() { kill $pid; wait $pid 2>/dev/null || true; pid=""; }

# The context menu of Memo1, opened with the right mouse button in the area; the
# picture holds the window and the menu beside it.
start env
xdotool mousemove --window "$win" 120 120 click 3
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
import -window root -crop "380x250+$X+$((Y + 41))" +repage docs/context-menu-de.png
echo docs/context-menu-de.png
stop

mkdir -p docs/scale
for factor in 1.25 1.5 1.75; do
  start env QT_SCALE_FACTOR=$factor
  import -window "$win" "docs/scale/mainwindow-$factor.png"
  echo "docs/scale/mainwindow-$factor.png"
  stop
done

if [ -x "$build/tests/app/desktop_screens" ]; then
  "$build/tests/app/desktop_screens" docs
fi

#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the program icon's PNGs for the hicolor theme from its one source,
# resources/icons/de.brennvik.tallora.svg, with a transparent background:
# resources/icons/hicolor/<N>x<N>/apps/de.brennvik.tallora.png for N = 48, 64, 128, 256.
# The PNGs are committed; run this after changing the SVG. Needs rsvg-convert
# (librsvg2-bin). The 32 x 32 window icon MAINICON.png is a picture of its own.
set -eu
cd "$(dirname "$0")/.."
src=resources/icons/de.brennvik.tallora.svg
for n in 48 64 128 256; do
  out=resources/icons/hicolor/${n}x${n}/apps/de.brennvik.tallora.png
  mkdir -p "$(dirname "$out")"
  rsvg-convert --width "$n" --height "$n" --keep-aspect-ratio --format png --output "$out.tmp" "$src"
  mv "$out.tmp" "$out"
  echo "$out"
done

#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the maker's logo "Brennvik" and writes the three pictures made from it:
#   resources/logo.jpg     306 x 322 progressive JPEG (JFIF 1.01, 4:2:0, 75 dpi) for the
#                          information dialog
#   resources/MAINICON.png 32 x 32 application icon, the logo on white, no transparency
#   resources/wwwlogo.bmp  24 x 25 glyph of the main window's web button, 8-bit palette
#                          BMP (BITMAPINFOHEADER, uncompressed); its corner colour,
#                          white, is the transparent one
# Needs ImageMagick 6 (convert) and the DejaVu fonts. The noise is seeded, so a run
# gives the same pictures again on the same ImageMagick version.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/resources}
font=${LOGO_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf}
[ -r "$font" ] || { echo "make-logo: font $font not found" >&2; exit 1; }
command -v convert >/dev/null || { echo "make-logo: ImageMagick's convert is missing" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

W=306 H=322
BRICK='rgb(186,62,42)'     # the letters
DARKRED='rgb(128,30,22)'   # shading on the lower right inside each stroke
INK='rgb(48,14,10)'        # thin outline
SHADOW='rgb(120,120,120)'  # soft drop shadow

# 1. The two rows as white-on-black masks: tall, narrow letters, slightly tilted as if
#    written by hand, "vik" indented under "Brenn".
convert -background black -fill white -font "$font" -pointsize 200 label:'Brenn' \
        -trim +repage -resize '270x126!' -background black -rotate -4 row1.png
convert -background black -fill white -font "$font" -pointsize 200 label:'vik' \
        -trim +repage -resize '190x134!' -background black -rotate -4 row2.png
convert -size 330x340 xc:black \
        row1.png -geometry +0+0 -compose Lighten -composite \
        row2.png -geometry +52+146 -compose Lighten -composite \
        -trim +repage -resize '276x288!' \
        -background black -gravity northwest -splice 10x10 -extent ${W}x${H} \
        -colorspace Gray straight.png

# 2. Wobbly edges: displace the letters by a smooth random field, which gives the
#    uneven strokes of a drawn letter.
convert -size 26x28 xc:gray50 -seed 11 +noise Random -blur 0x0.8 \
        -resize "${W}x${H}!" -auto-level -colorspace Gray field.png
convert straight.png field.png -compose displace -set option:compose:args 4x4 \
        -composite mask.png

# 3. Outline, inner shading and drop shadow, all from the one mask.
convert mask.png -morphology EdgeOut Disk:1.2 -blur 0x0.4 outline.png
convert mask.png \( mask.png -roll -5-5 -negate \) -compose Multiply -composite \
        -blur 0x1.2 shade.png
convert mask.png -blur 0x5 -level 0,180% -roll +7+7 -evaluate multiply 0.55 shadow.png

layer() { # colour mask -> colour layer with the mask as its opacity
    echo "( -size ${W}x${H} xc:$1 $2 -alpha off -compose CopyOpacity -composite )"
}
# shellcheck disable=SC2046
convert -size ${W}x${H} xc:white \
        $(layer "$SHADOW" shadow.png) -compose Over -composite \
        $(layer "$BRICK" mask.png) -compose Over -composite \
        $(layer "$DARKRED" shade.png) -compose Over -composite \
        $(layer "$INK" outline.png) -compose Over -composite \
        -alpha off -type TrueColor logo.png

# 4. The pictures.
mkdir -p "$out"
convert logo.png -strip -colorspace sRGB -interlace JPEG -sampling-factor 2x2,1x1,1x1 \
        -units PixelsPerInch -density 75 -quality 88 "jpeg:$out/logo.jpg"

convert logo.png -filter Lanczos -resize 32x32 -unsharp 0x0.6 \
        -background white -gravity center -extent 32x32 \
        -alpha off -strip -colors 256 -type Palette "png8:$out/MAINICON.png"

# Near-white pixels become pure white, so the button face shows through them too.
convert logo.png -filter Lanczos -resize 24x25 -unsharp 0x0.6 \
        -background white -gravity center -extent 24x25 \
        -fuzz 7% -fill white -opaque white \
        -alpha off -strip -colors 256 -type Palette -compress None "bmp3:$out/wwwlogo.bmp"

echo "make-logo: wrote $out/logo.jpg, $out/MAINICON.png, $out/wwwlogo.bmp"

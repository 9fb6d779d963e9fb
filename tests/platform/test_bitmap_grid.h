// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pictures written as rows of characters, one character per pixel, so that
// pixel tests show their fixture and their expectation side by side.

#include "platform/Bitmap.h"

#include <QImage>
#include <map>
#include <string>
#include <vector>

namespace tallora::test {

using Grid = std::vector<std::string>;
using Palette = std::map<char, TColor>;

// A device bitmap with the grid's pixels (every character must be in the palette).
inline void PaintGrid(TBitmap& bitmap, const Grid& rows, const Palette& colours)
{
    bitmap.SetSize(int(rows.empty() ? 0 : rows[0].size()), int(rows.size()));
    QImage& image = bitmap.MutableImage();
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; x < int(rows[y].size()); ++x)
            image.setPixel(x, y, ColorToQRgb(colours.at(rows[y][x])));
    bitmap.Changed();
}

// The grid of a picture; colours missing from the palette show as '?', and pixels
// with alpha 0 (an image list's transparent pixels) as '_'.
inline Grid GridOf(const QImage& image, const Palette& colours)
{
    Grid rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            char c = '?';
            if (image.hasAlphaChannel() && qAlpha(p) == 0) {
                c = '_';
            } else {
                for (const auto& [ch, colour] : colours)
                    if ((ColorToQRgb(colour) & 0xFFFFFF) == (p & 0xFFFFFF)) {
                        c = ch;
                        break;
                    }
            }
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

inline Grid GridOf(const TBitmap& bitmap, const Palette& colours)
{
    return GridOf(bitmap.Image(), colours);
}

} // namespace tallora::test

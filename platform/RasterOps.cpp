// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RasterOps.h"

#include "platform/Canvas.h"

#include <algorithm>
#include <new>

namespace tallora {

// Combines a rectangle of one bitmap with another, pixel by pixel, through a boolean function held
// in the raster-operation code. BitBlt clips the rectangle, turns brush, source and destination
// pixel into the words p, s and d, lets EvaluateRop combine them and converts the result back into
// a pixel. For a monochrome destination each word is all ones or all zeros, standing for one bit;
// for a colour one it carries the 24 colour bits. An empty clipped rectangle returns before any
// write or change notification.
std::uint32_t EvaluateRop(std::uint8_t index, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    // The sum of the minterms whose bit is set in the truth table.
    std::uint32_t result = 0;
    for (int k = 0; k < 8; ++k) {
        if (!(index & (1u << k)))
            continue;
        // Index 0x66 (SRCINVERT) has bits 1, 2, 5 and 6 set: k = 1 and 5 give ~s & d, k = 2 and 6
        // give s & ~d, together s ^ d, with p cancelled out.
        result |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
    }
    return result;
}

namespace {

constexpr QRgb kColorBits = 0x00FFFFFFu;
constexpr QRgb kOpaque = 0xFF000000u;

// The bit of a pixel of a monochrome bitmap: set for its palette entry 1.
struct MonoBits {
    QRgb zero = 0xFF000000u;
    QRgb one = 0xFFFFFFFFu;
    explicit MonoBits(const TBitmap& b)
    {
        // A palette of fewer than two entries leaves black for 0 and white for 1.
        if (b.Palette().size() >= 2) {
            zero = b.Palette()[0] | kOpaque;
            one = b.Palette()[1] | kOpaque;
        }
    }
    // Two equal entries make every pixel clear, and so is a colour that matches neither entry.
    bool Bit(QRgb pixel) const { return zero != one && (pixel | kOpaque) == one; }
    QRgb Pixel(bool bit) const { return bit ? one : zero; }
};

bool IsLight(QRgb c)
{
    // The weights add up to 100, so the limit is scaled instead of dividing: grey 128 gives 12800
    // and is light, grey 127 gives 12700 and is dark.
    return qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11 >= 128 * 100;
}

} // namespace

void BitBlt(TBitmap& dest, int x, int y, int width, int height, const TBitmap* source, int sx, int sy,
            std::uint32_t rop)
{
    const std::uint8_t index = RopIndex(rop);
    const bool usesSource = RopUsesSource(index) && source;

    // Clip to the destination, and to the source where it is read.
    int i0 = std::max(0, -x), j0 = std::max(0, -y);
    // i and j are offsets within the rectangle, shared by both bitmaps: x = -3, width 10 on a
    // destination 5 wide gives i from 3 to 7, columns 0 to 4.
    int i1 = std::min(width, dest.Width() - x), j1 = std::min(height, dest.Height() - y);
    if (usesSource) {
        i0 = std::max(i0, -sx);
        j0 = std::max(j0, -sy);
        i1 = std::min(i1, source->Width() - sx);
        j1 = std::min(j1, source->Height() - sy);
    }
    if (RopUsesSource(index) && !source)
        return; // nothing to read from
    if (i0 >= i1 || j0 >= j1)
        return;

    TCanvas& dc = dest.Canvas();
    const QRgb brush = ColorToQRgb(dc.Brush.Color);
    const QRgb text = ColorToQRgb(dc.FontColor) & kColorBits;
    const QRgb back = ColorToQRgb(dc.BkColor) & kColorBits;

    QImage sourceImage;
    bool sourceMono = false;
    QRgb sourceBack = 0;
    std::unique_ptr<MonoBits> sourceBits;
    if (usesSource) {
        sourceImage = source->Image(); // a shared copy: reading stays valid when source is dest
        sourceMono = source->Monochrome();
        sourceBits = std::make_unique<MonoBits>(*source);
        sourceBack = ColorToQRgb(const_cast<TBitmap*>(source)->Canvas().BkColor) & kColorBits;
    }

    QImage& image = dest.MutableImage();
    // Detached from copies first: without memory for that there are no pixels to write.
    if (!image.bits())
        throw std::bad_alloc();
    if (dest.Monochrome()) {
        const MonoBits bits(dest);
        const std::uint32_t p = IsLight(brush) ? ~0u : 0u;
        for (int j = j0; j < j1; ++j) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y + j));
            const QRgb* src = usesSource ? reinterpret_cast<const QRgb*>(sourceImage.constScanLine(sy + j)) : nullptr;
            for (int i = i0; i < i1; ++i) {
                std::uint32_t s = 0;
                if (src) {
                    const QRgb c = src[sx + i];
                    s = (sourceMono ? sourceBits->Bit(c) : (c & kColorBits) == sourceBack) ? ~0u : 0u;
                }
                const std::uint32_t d = bits.Bit(line[x + i]) ? ~0u : 0u;
                // All 32 bits of the result agree here, so the lowest one decides.
                line[x + i] = bits.Pixel(EvaluateRop(index, p, s, d) & 1u);
            }
        }
    } else {
        const std::uint32_t p = brush & kColorBits;
        for (int j = j0; j < j1; ++j) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y + j));
            const QRgb* src = usesSource ? reinterpret_cast<const QRgb*>(sourceImage.constScanLine(sy + j)) : nullptr;
            for (int i = i0; i < i1; ++i) {
                std::uint32_t s = 0;
                if (src) {
                    const QRgb c = src[sx + i];
                    s = sourceMono ? (sourceBits->Bit(c) ? back : text) : (c & kColorBits);
                }
                const std::uint32_t d = line[x + i] & kColorBits;
                // The inverted terms also set bits above the colour, so these are masked off
                // before alpha is made opaque.
                line[x + i] = (EvaluateRop(index, p, s, d) & kColorBits) | kOpaque;
            }
        }
        dest.SnapToPalette();
    }
    dest.Changed();
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
// BitBlt and the ternary raster operations.

#include "platform/RasterOps.h"
#include "test_bitmap_grid.h"

#include <gtest/gtest.h>
#include <functional>

namespace tallora {
namespace {

using test::Grid;
using test::GridOf;
using test::PaintGrid;

// The boolean function of each code, written from its definition.
struct NamedRop {
    const char* name;
    std::uint32_t code;
    // Takes one bit each of pattern, source and destination and gives the result bit, so it can be
    // checked against EvaluateRop without sharing any code with it.
    std::function<bool(bool p, bool s, bool d)> expected;
};

// DSPDxax acts as a selector. With s set, (d ^ p) ^ d leaves p; with s clear, 0 ^ d leaves d.
const NamedRop kRops[] = {
    {"SRCCOPY", SRCCOPY, [](bool, bool s, bool) { return s; }},
    {"SRCAND", SRCAND, [](bool, bool s, bool d) { return s && d; }},
    {"PATCOPY", PATCOPY, [](bool p, bool, bool) { return p; }},
    {"DSPDxax", ROP_DSPDxax, [](bool p, bool s, bool d) { return ((d != p) && s) != d; }},
};

TEST(RasterOps, TruthTablesOfNamedCodes)
{
    for (const NamedRop& rop : kRops) {
        for (int bits = 0; bits < 8; ++bits) {
            // Counts through the eight operand combinations, pattern as the high bit: bits = 6
            // means p = 1, s = 1, d = 0.
            const bool p = bits & 4, s = bits & 2, d = bits & 1;
            // The operands vary in bit 0 alone, so the mask drops the higher bits, which an
            // inverting operation would set.
            const std::uint32_t r = EvaluateRop(RopIndex(rop.code), p ? 1 : 0, s ? 1 : 0, d ? 1 : 0) & 1;
            EXPECT_EQ(r != 0, rop.expected(p, s, d)) << rop.name << " p=" << p << " s=" << s << " d=" << d;
        }
    }
}

// Bit n of 0xF0, 0xCC and 0xAA is bit 2, 1 and 0 of n, so one call evaluates all eight
// combinations at once. Bit 6, for example, sees p = 1, s = 1, d = 0, and bit 6 of the result must
// equal bit 6 of the index.
TEST(RasterOps, EveryCodeIsItsOwnTruthTable)
{
    // Fed the canonical operand patterns, each function reproduces its index.
    for (int index = 0; index < 256; ++index)
        ASSERT_EQ(EvaluateRop(std::uint8_t(index), 0xF0, 0xCC, 0xAA) & 0xFF, std::uint32_t(index)) << index;
}

TEST(RasterOps, SourceAndPatternUse)
{
    EXPECT_TRUE(RopUsesSource(RopIndex(SRCCOPY)));
    EXPECT_FALSE(RopUsesPattern(RopIndex(SRCCOPY)));
    EXPECT_FALSE(RopUsesSource(RopIndex(PATCOPY)));
    EXPECT_TRUE(RopUsesPattern(RopIndex(PATCOPY)));
    EXPECT_FALSE(RopUsesSource(RopIndex(DSTINVERT)));
    EXPECT_TRUE(RopUsesSource(RopIndex(ROP_DSPDxax)) && RopUsesPattern(RopIndex(ROP_DSPDxax)));
}

TEST(RasterOps, ColourPixelsCombineBitwise)
{
    // Operand values chosen so that every bit combination occurs in every channel.
    const TColor P = RGB(0xF0, 0x3C, 0x55), S = RGB(0xCC, 0x0F, 0x99), D = RGB(0xAA, 0xF5, 0x3A);
    // The top byte is masked off here and in the comparison below, so only the 24 colour bits
    // count.
    const std::uint32_t p = ColorToQRgb(P) & 0xFFFFFF, s = ColorToQRgb(S) & 0xFFFFFF, d = ColorToQRgb(D) & 0xFFFFFF;
    const struct {
        std::uint32_t code;
        std::uint32_t expected;
    } cases[] = {
        {SRCCOPY, s}, {SRCAND, s & d}, {PATCOPY, p}, {ROP_DSPDxax, ((d ^ p) & s) ^ d}, {DSTINVERT, ~d & 0xFFFFFF},
    };
    for (const auto& c : cases) {
        // The destination is one pixel wider than the copied rectangle; the second pixel shows a
        // write past its edge.
        TBitmap dest(2, 1), source(1, 1);
        dest.SetPixel(0, 0, D);
        dest.SetPixel(1, 0, D);
        source.SetPixel(0, 0, S);
        // The pattern operand comes from the brush of the destination's canvas.
        dest.Canvas().Brush.Color = P;
        BitBlt(dest, 0, 0, 1, 1, &source, 0, 0, c.code);
        EXPECT_EQ(dest.Image().pixel(0, 0) & 0xFFFFFF, c.expected) << std::hex << c.code;
        EXPECT_EQ(dest.Pixel(1, 0), D) << "outside the rectangle";
    }
}

TEST(RasterOps, MonochromeSourceTakesTextAndBackgroundColours)
{
    TBitmap mask(3, 1, pf1bit);
    PaintGrid(mask, {"#.#"}, {{'#', clWhite}, {'.', clBlack}});
    ASSERT_TRUE(mask.Monochrome());
    TBitmap dest(3, 1);
    // For a monochrome source the two colours are read from the destination's canvas, so they must
    // be set before the copy.
    dest.Canvas().FontColor = clRed;
    dest.Canvas().BkColor = clBlue;
    BitBlt(dest, 0, 0, 3, 1, &mask, 0, 0, SRCCOPY);
    // Set (white) bits take the background colour, clear (black) bits the text colour.
    EXPECT_EQ(GridOf(dest, {{'r', clRed}, {'b', clBlue}}), (Grid{"brb"}));
}

TEST(RasterOps, ColourSourceOnMonochromeSelectsTheBackgroundColour)
{
    TBitmap source(4, 1);
    PaintGrid(source, {"gwgk"}, {{'g', clGray}, {'w', clWhite}, {'k', clBlack}});
    TBitmap mask(4, 1, pf1bit);
    // In this direction the background colour is read from the source's canvas. Pixels equal to it
    // become set bits and others clear, so white gives 0 just as black does: "gwgk" turns into
    // "1010".
    source.Canvas().BkColor = clGray;
    BitBlt(mask, 0, 0, 4, 1, &source, 0, 0, SRCCOPY);
    EXPECT_EQ(GridOf(mask, {{'1', clWhite}, {'0', clBlack}}), (Grid{"1010"}));
}

TEST(RasterOps, PaintingThroughAMask)
{
    // Brush where the mask is set, destination kept where it is clear: the recipe
    // the disabled glyph images use.
    TBitmap mask(3, 2, pf1bit);
    PaintGrid(mask, {"1.1", ".1."}, {{'1', clWhite}, {'.', clBlack}});
    TBitmap dest(3, 2);
    PaintGrid(dest, {"abc", "abc"}, {{'a', clRed}, {'b', clLime}, {'c', clBlue}});
    dest.Canvas().Brush.Color = clYellow;
    // Black and white turn the mask into all-zero and all-one source bits. Other colours would
    // make DSPDxax mix brush and destination bits within a pixel.
    dest.Canvas().FontColor = clBlack;
    dest.Canvas().BkColor = clWhite;
    // In the top row, mask "1.1" over "abc" takes the brush at both ends and keeps the middle:
    // "YbY".
    BitBlt(dest, 0, 0, 3, 2, &mask, 0, 0, ROP_DSPDxax);
    EXPECT_EQ(GridOf(dest, {{'a', clRed}, {'b', clLime}, {'c', clBlue}, {'Y', clYellow}}), (Grid{"YbY", "aYc"}));
}

TEST(RasterOps, ClippedAtBothBitmaps)
{
    const test::Palette pal{{'.', clWhite}, {'s', clRed}};
    struct Case {
        int x, y, w, h, sx, sy;
        Grid expected;
    } cases[] = {
        {2, 2, 3, 3, 0, 0, {"...", "...", "..s"}},   // beyond the right and bottom edges
        {-1, -1, 3, 3, 0, 0, {"ss.", "ss.", "..."}}, // before the left and top edges
        {0, 0, 3, 3, 1, 1, {"ss.", "ss.", "..."}},   // the source ends after two pixels
        {0, 0, 3, 3, -2, 0, {"..s", "..s", "..s"}},  // the source begins two pixels in
        {5, 0, 2, 2, 0, 0, {"...", "...", "..."}},   // wholly outside
    };
    for (const Case& c : cases) {
        // New bitmaps for each case keep red pixels of an earlier copy out of the result;
        // untouched destination pixels are expected to be white.
        TBitmap source(3, 3), dest(3, 3);
        source.Canvas().Brush.Color = clRed;
        source.Canvas().FillRect(TRect{0, 0, 3, 3});
        // Cutting one side must shift the other: with sx = -2, source column 0 lands in
        // destination column 2, giving "..s".
        BitBlt(dest, c.x, c.y, c.w, c.h, &source, c.sx, c.sy, SRCCOPY);
        EXPECT_EQ(GridOf(dest, pal), c.expected) << c.x << ',' << c.y << " from " << c.sx << ',' << c.sy;
    }
}

TEST(RasterOps, OverlappingCopyWithinOneBitmap)
{
    TBitmap b(4, 1);
    PaintGrid(b, {"abcd"}, {{'a', clRed}, {'b', clLime}, {'c', clBlue}, {'d', clYellow}});
    // Source and destination share pixels 1 and 2. A plain left-to-right copy would read pixels it
    // had just overwritten and give "aaaa" instead of "aabc".
    BitBlt(b, 1, 0, 3, 1, &b, 0, 0, SRCCOPY);
    EXPECT_EQ(GridOf(b, {{'a', clRed}, {'b', clLime}, {'c', clBlue}, {'d', clYellow}}), (Grid{"aabc"}));
}

TEST(RasterOps, NotifiesTheDestination)
{
    TBitmap dest(2, 2);
    int changes = 0;
    dest.OnChange = [&](TBitmap* sender) {
        EXPECT_EQ(sender, &dest);
        ++changes;
    };
    // BLACKNESS needs no source, hence the null pointer. The four pixels written must raise a
    // single notification for the whole call.
    BitBlt(dest, 0, 0, 2, 2, nullptr, 0, 0, BLACKNESS);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dest.Pixel(1, 1), clBlack);
}

} // namespace
} // namespace tallora

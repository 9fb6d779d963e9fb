// SPDX-License-Identifier: GPL-3.0-or-later
// ComputeLayout with a fixed text measurer (one pixel per character, 13 per line),
// so that the positions do not depend on fonts.

#include "buttons/ButtonGlyph.h"

#include <gtest/gtest.h>
#include <string>

namespace tallora {
namespace {

// Checks where ComputeLayout puts the glyph and the caption, using arithmetic a reader can redo by
// hand. The measurer below replaces real font metrics, so a caption of n plain characters is n
// wide and 13 high per line. Each test installs it on its canvas before the first layout call. One
// test runs a table of cases through fresh painters, and the other two cover a bitmap holding two
// glyphs and a spacing near the integer limit.
class CharCountMeasurer : public TTextMeasurer {
public:
    int LineWidth(const QString& line) const override { return int(line.size()); }
    int LineHeight() const override { return 13; }
};

struct LayoutCase {
    const char* what;
    TRect client;
    int gw, gh;          // glyph size (0 x 0: no glyph)
    std::string caption; // one pixel per character
    TButtonLayout layout;
    // A margin of -1 centres the block, and with spacing also -1 the free space is split in three.
    // With a fixed margin, spacing -1 centres the caption in what remains beyond the glyph. Other
    // negative values count as plain distances.
    int margin, spacing;
    TPoint glyph;
    TPoint text; // top-left of the text rectangle
};

std::string Chars(int n)
{
    return std::string(size_t(n), 'x');
}

TEST(ComputeLayout, WorkedExamplesAndEdgeCases)
{
    const TRect r100{0, 0, 100, 25};
    // Centring rounds up: in the first row the block is 16 + 4 + 30 = 50 wide, so the glyph starts
    // at (100 - 50 + 1) / 2 = 25 and the text at 25 + 16 + 4 = 45. Thirds truncate toward zero:
    // (40 - 16 - 31) / 3 = -7 / 3 gives -2, not -3. Spacing drops out when the glyph or the
    // caption is empty.
    const LayoutCase cases[] = {
        {"centred block", r100, 16, 16, Chars(30), blGlyphLeft, -1, 4, {25, 5}, {45, 6}},
        {"free space in three", r100, 16, 16, Chars(30), blGlyphLeft, -1, -1, {18, 5}, {52, 6}},
        {"caption centred beyond the glyph", r100, 16, 16, Chars(30), blGlyphLeft, 5, -1, {5, 5}, {45, 6}},
        {"glyph right", r100, 16, 16, Chars(30), blGlyphRight, -1, 4, {59, 5}, {25, 6}},
        {"both given", r100, 16, 16, Chars(30), blGlyphRight, 3, 2, {81, 5}, {49, 6}},
        {"odd free space: extra pixel before",
         {0, 0, 101, 25},
         16,
         16,
         Chars(30),
         blGlyphLeft,
         -1,
         4,
         {26, 5},
         {46, 6}},
        {"block wider than the rectangle", {0, 0, 40, 25}, 16, 16, Chars(30), blGlyphLeft, -1, 4, {-4, 5}, {16, 6}},
        {"thirds of a negative space", {0, 0, 40, 25}, 16, 16, Chars(31), blGlyphLeft, -1, -1, {-2, 5}, {12, 6}},
        {"negative shared spacing", {0, 0, 40, 25}, 16, 16, Chars(30), blGlyphLeft, 5, -1, {5, 5}, {16, 6}},
        {"other negative margin is a distance", r100, 16, 16, Chars(30), blGlyphLeft, -2, 4, {-2, 5}, {18, 6}},
        {"negative spacing: overlap", r100, 16, 16, Chars(30), blGlyphLeft, -1, -5, {30, 5}, {41, 6}},
        {"glyph top", {0, 0, 75, 50}, 18, 18, Chars(40), blGlyphTop, -1, 4, {29, 8}, {18, 30}},
        {"glyph bottom", {0, 0, 75, 50}, 18, 18, Chars(40), blGlyphBottom, -1, 4, {29, 24}, {18, 7}},
        {"glyph bottom, free space in three",
         {0, 0, 75, 50},
         18,
         18,
         Chars(40),
         blGlyphBottom,
         -1,
         -1,
         {29, 26},
         {18, 7}},
        {"no caption: glyph centred", r100, 16, 16, "", blGlyphLeft, -1, 4, {42, 5}, {58, 13}},
        {"no caption, spacing -1", r100, 16, 16, "", blGlyphTop, -1, -1, {42, 5}, {50, 21}},
        {"no glyph: caption centred", r100, 0, 0, Chars(30), blGlyphLeft, -1, 4, {35, 13}, {35, 6}},
        {"no glyph at a margin", r100, 0, 0, Chars(30), blGlyphRight, 7, 4, {93, 13}, {63, 6}},
        {"offset rectangle", {10, 20, 110, 45}, 16, 16, Chars(30), blGlyphLeft, -1, 4, {35, 25}, {55, 26}},
        {"accelerator mark not measured", r100, 16, 16, "&" + Chars(29), blGlyphLeft, -1, 4, {26, 5}, {46, 6}},
        {"two lines", r100, 16, 16, "xxxx\r\nxxxxxxxxxx", blGlyphLeft, -1, 4, {35, 5}, {55, 0}},
    };
    TCanvas canvas;
    canvas.SetTextMeasurer(std::make_shared<CharCountMeasurer>());
    for (const LayoutCase& c : cases) {
        TButtonGlyph painter;
        painter.SourceBitmap().SetSize(c.gw, c.gh);
        const TGlyphLayout result =
            painter.ComputeLayout(canvas, c.client, c.caption, c.layout, c.margin, c.spacing, 0);
        EXPECT_EQ(result.GlyphPos, c.glyph) << c.what;
        TRect expected{0, 0, 0, 0};
        // DT_CALCRECT only measures, so the table needs no text sizes. The expected size comes
        // from the same canvas, which leaves the position as the part checked against
        // hand-computed numbers.
        canvas.DrawText(c.caption, expected, DT_CALCRECT);
        OffsetRect(expected, c.text.X, c.text.Y);
        EXPECT_EQ(result.TextBounds, expected) << c.what;
    }
}

TEST(ComputeLayout, GlyphSizeIsOneCell)
{
    TCanvas canvas;
    canvas.SetTextMeasurer(std::make_shared<CharCountMeasurer>());
    TButtonGlyph painter;
    TBitmap strip(36, 18);
    painter.AssignBitmap(&strip);
    // Stops here if the count is wrong, since the numbers below assume a cell 18 wide. Taking the
    // whole 36-pixel strip would give (100 - 70 + 1) / 2 = 15 instead of 24.
    ASSERT_EQ(painter.NumGlyphs(), 2);
    const TGlyphLayout l = painter.ComputeLayout(canvas, TRect{0, 0, 100, 25}, Chars(30), blGlyphLeft, -1, 4, 0);
    EXPECT_EQ(l.GlyphPos, (TPoint{24, 4})); // (100 - 52 + 1) div 2, (25 - 18 + 1) div 2
    EXPECT_EQ(l.TextBounds.Left, 24 + 18 + 4);
}

TEST(ComputeLayout, ExtremeValuesDoNotOverflow)
{
    TCanvas canvas;
    canvas.SetTextMeasurer(std::make_shared<CharCountMeasurer>());
    TButtonGlyph painter;
    painter.SourceBitmap().SetSize(16, 16);
    // 16 + INT32_MAX + 30 does not fit in 32 bits, though half of the resulting negative free
    // space does. Only the sign of the position is checked.
    const TGlyphLayout l =
        painter.ComputeLayout(canvas, TRect{0, 0, 100, 25}, Chars(30), blGlyphLeft, -1, INT32_MAX, 0);
    EXPECT_LT(l.GlyphPos.X, 0) << "a huge spacing pushes the glyph far to the left";
}

} // namespace
} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
// TCanvas without a GUI application: rectangles, DrawText's line and accelerator
// rules through a fixed text measurer, and the code-page conversion of text.

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "test_bitmap_grid.h"

#include <gtest/gtest.h>

namespace tallora {
namespace {

using test::Grid;
using test::GridOf;

// One pixel per character, lines 13 pixels high.
class CharCountMeasurer : public TTextMeasurer {
public:
    int LineWidth(const QString& line) const override { return int(line.size()); }
    int LineHeight() const override { return 13; }
};

const test::Palette kNames = {{'.', clWhite}, {'p', clRed}, {'b', clBlue}, {'k', clBlack}};

TEST(Canvas, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    const struct {
        const char* what;
        TPenStyle pen;
        int penWidth;
        TBrushStyle brush;
        Grid expected;
    } cases[] = {
        {"pen and brush", psSolid, 1, bsSolid, {"......", ".pppp.", ".pbbp.", ".pppp.", "......"}},
        {"clear brush", psSolid, 1, bsClear, {"......", ".pppp.", ".p..p.", ".pppp.", "......"}},
        {"wide pen", psSolid, 2, bsSolid, {"......", ".pppp.", ".pppp.", ".pppp.", "......"}},
        {"clear pen: one pixel less", psClear, 1, bsSolid, {"......", ".bbb..", ".bbb..", "......", "......"}},
    };
    for (const auto& c : cases) {
        TBitmap b(6, 5);
        TCanvas& canvas = b.Canvas();
        canvas.Pen = TPen{clRed, c.penWidth, c.pen};
        canvas.Brush = TBrush{clBlue, c.brush};
        canvas.Rectangle(1, 1, 5, 4);
        EXPECT_EQ(GridOf(b, kNames), c.expected) << c.what;
    }
}

TEST(Canvas, FillRectAndDrawingWithoutASurface)
{
    TBitmap b(4, 2);
    b.Canvas().Brush = TBrush{clBlack, bsClear};
    b.Canvas().FillRect(TRect{1, 0, 3, 2});
    EXPECT_EQ(GridOf(b, kNames), (Grid{".kk.", ".kk."})) << "FillRect fills whatever the brush style";

    TCanvas detached;
    EXPECT_FALSE(detached.HasSurface());
    detached.Rectangle(0, 0, 5, 5); // nothing to draw on, nothing happens
    detached.SetTextMeasurer(std::make_shared<CharCountMeasurer>());
    TRect r{0, 0, 50, 50};
    EXPECT_EQ(detached.DrawText("ab", r, DT_CENTER), 13);
    EXPECT_EQ(r, (TRect{0, 0, 50, 50})) << "drawing leaves the rectangle";
}

TEST(Canvas, DrawTextMeasuresLinesAndAccelerators)
{
    const struct {
        const char* text;
        unsigned flags;
        int width, height;
    } cases[] = {
        {"Help", 0, 4, 13},
        {"&Help", 0, 4, 13}, // the mark is not counted
        {"a&&b", 0, 3, 13},  // two marks stand for one "&"
        {"ab&", 0, 2, 13},   // a mark with nothing after it
        {"&Help", DT_NOPREFIX, 5, 13},
        {"ab\r\ncdef\nx", 0, 4, 39}, // CR LF and LF break lines; the widest counts
        {"ab\rc", 0, 2, 26},         // a lone CR too
        {"ab\r\ncd", DT_SINGLELINE, 6, 13},
        {"Zahlen addieren...", DT_RTLREADING, 18, 13},
        {"", 0, 0, 0},
    };
    TCanvas canvas;
    canvas.SetTextMeasurer(std::make_shared<CharCountMeasurer>());
    for (const auto& c : cases) {
        TRect r{5, 7, 105, 7};
        const int height = canvas.DrawText(c.text, r, DT_CALCRECT | c.flags);
        EXPECT_EQ(r, (TRect{5, 7, 5 + c.width, 7 + c.height})) << '"' << c.text << '"';
        EXPECT_EQ(height, c.height) << '"' << c.text << '"';
    }
}

TEST(CodePage, BytesDecodedFromTheNamedCharset)
{
    const struct {
        const char* codeset;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-8",
         "\xc3\x9c"
         "ber",
         QStringLiteral("Über")},
        {"utf8", "\xe2\x82\xac", QStringLiteral("€")},
        {"ISO-8859-15", "\xa4 \xdc", QStringLiteral("€ Ü")},
        {"ISO-8859-1", "\xa4", QStringLiteral("¤")},
        {"CP1252", "\x80 \xfc", QStringLiteral("€ ü")},
        {"ANSI_X3.4-1968", "\xe9", QStringLiteral("é")}, // the C locale keeps every byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeCodeSetText(c.bytes, c.codeset), c.text) << c.codeset;
        EXPECT_EQ(EncodeCodeSetText(c.text, c.codeset), c.bytes) << c.codeset;
    }
}

} // namespace
} // namespace tallora

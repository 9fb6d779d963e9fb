// SPDX-License-Identifier: GPL-3.0-or-later
// DrawText with real fonts: accelerators drawn underlined, lines centred one by one.

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "support/PaintSetup.h"
#include "support/QtTestApp.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace tallora {
namespace {

using test::TestFont;

// Registered while the globals are initialised, before the tests run, because Qt's fonts need a
// QGuiApplication.
const auto* const kEnv = test::AddQtTestApp<QGuiApplication>({.name = "test_canvas_text"});

// The text drawn black on white into a bitmap of 60 x 40 at the rectangle.
std::unique_ptr<TBitmap> Drawn(const char* text, TRect rect, unsigned flags)
{
    // Relies on a new bitmap being white, since InkBounds takes every other colour for ink.
    auto b = std::make_unique<TBitmap>(60, 40);
    TCanvas& canvas = b->Canvas();
    canvas.Font = TestFont();
    canvas.FontColor = clBlack;
    canvas.Brush.Style = bsClear;
    canvas.DrawText(text, rect, flags);
    return b;
}

// Unites the pixels that are not white in rows top to bottom - 1, including the grey ones of
// smoothed edges. The result is an empty rectangle if there are none.
QRect InkBounds(const TBitmap& b, int top, int bottom)
{
    QRect r;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Pixel(x, y) != clWhite)
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST(CanvasText, AcceleratorIsUnderlinedAndNotDrawn)
{
    TCanvas measure;
    measure.Font = TestFont();
    TRect help{0, 0, 60, 0}, marked{0, 0, 60, 0};
    measure.DrawText("Help", help, DT_CALCRECT);
    measure.DrawText("&Help", marked, DT_CALCRECT);
    EXPECT_EQ(marked, help) << "measured as \"Help\"";
    // Two failed measurements would be equal as well, so the width must be plausible before it is
    // used.
    ASSERT_GT(help.Width(), 10);
    TRect h{0, 0, 60, 0};
    measure.DrawText("H", h, DT_CALCRECT);

    const TRect at{2, 2, 2 + help.Width(), 2 + help.Height()};
    auto plain = Drawn("Help", at, 0);
    auto underlined = Drawn("&Help", at, 0);
    // The two differ only in an underline below the H.
    QRect diff;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (plain->Pixel(x, y) != underlined->Pixel(x, y))
                diff |= QRect(x, y, 1, 1);
    // An empty rectangle would make the bounds checked below meaningless.
    ASSERT_FALSE(diff.isEmpty()) << "no underline drawn";
    const QRect letters = InkBounds(*plain, 0, 40);
    // The "p" reaches below the baseline, so the letters' last row is its foot; the line may start
    // up to 3 rows above that.
    EXPECT_GE(diff.top(), letters.bottom() - 3) << "the line lies at the foot of the letters";
    EXPECT_LE(diff.height(), 2);
    EXPECT_GE(diff.left(), at.Left);
    // QRect's right edge is the last column inside, while Left + Width is the first one outside,
    // which leaves a pixel of tolerance.
    EXPECT_LE(diff.right(), at.Left + h.Width()) << "only the H is underlined";
    for (int x = diff.left(); x <= diff.right(); ++x)
        EXPECT_EQ(underlined->Pixel(x, diff.top()), clBlack) << "a solid line, x = " << x;

    auto doubled = Drawn("a&&b", at, 0);
    auto single = Drawn("a&b", at, DT_NOPREFIX);
    EXPECT_EQ(doubled->Image(), single->Image()) << "\"&&\" draws one \"&\"";
}

TEST(CanvasText, EachLineCentredInTheRectangle)
{
    TCanvas measure;
    measure.Font = TestFont();
    TRect lineRect{0, 0, 60, 0};
    const int lineHeight = measure.DrawText("x", lineRect, DT_CALCRECT);
    // The lines differ widely in width, so centring them as one block would leave "ii" clearly off
    // the middle.
    auto b = Drawn("ii\nWWWW", TRect{0, 0, 60, 2 * lineHeight}, DT_CENTER);
    for (int line = 0; line < 2; ++line) {
        const QRect ink = InkBounds(*b, line * lineHeight, (line + 1) * lineHeight);
        ASSERT_FALSE(ink.isEmpty()) << line;
        // Column 59 is the last of the 60. Ink from 20 to 38 gives 20 before and 21 after; the
        // tolerance of 3 allows for rounding and for the space built into the glyphs.
        const int before = ink.left(), after = 59 - ink.right();
        EXPECT_LE(std::abs(before - after), 3) << "line " << line << ": " << before << " | " << after;
    }
}

TEST(CanvasText, VerticalCentring)
{
    TCanvas measure;
    measure.Font = TestFont();
    TRect r{0, 0, 60, 0};
    const int lineHeight = measure.DrawText("H", r, DT_CALCRECT);
    auto top = Drawn("H", TRect{0, 0, 60, 40}, 0);
    auto centred = Drawn("H", TRect{0, 0, 60, 40}, DT_VCENTER);
    // Both drawings have the same gap between the line's top and the ink, so it cancels out and
    // only the shift is left. The division rounds down: a line height of 13 gives 27 / 2 = 13.
    EXPECT_EQ(InkBounds(*centred, 0, 40).top() - InkBounds(*top, 0, 40).top(), (40 - lineHeight) / 2);
}

} // namespace
} // namespace tallora

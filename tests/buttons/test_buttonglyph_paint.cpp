// SPDX-License-Identifier: GPL-3.0-or-later
// PaintGlyph, PaintCaption and PaintContent on real images: the glyph through its
// mask, the engraved disabled caption, the caption over the glyph.

#include "buttons/ButtonGlyph.h"
#include "../platform/test_bitmap_grid.h"
#include "support/PaintSetup.h"
#include "support/QtTestApp.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace tallora {
namespace {

using test::Grid;
using test::GridOf;
using test::PaintGrid;
using test::TestFont;
using test::UsePalette;

const auto* const kEnv = test::AddQtTestApp<QGuiApplication>(
    {.name = "test_buttonglyph_paint",
     .afterStart = [] { UsePalette(QColor(255, 240, 200), QColor(60, 60, 140), QColor(200, 220, 200)); }});

const test::Palette kNames = {{'.', clLime},         {'o', clOlive},     {'r', clRed},    {'k', clBlack},
                              {'H', clBtnHighlight}, {'S', clBtnShadow}, {'F', clBtnFace}};

TEST(PaintGlyph, TransparentPixelsLeaveTheGround)
{
    TButtonGlyph painter;
    TBitmap glyph;
    PaintGrid(glyph, {"oko", "kro", "ooo"}, kNames);
    painter.AssignBitmap(&glyph);
    const struct {
        TGlyphState state;
        Grid expected;
    } cases[] = {
        {gsUp, {".....", "...k.", "..kr.", ".....", "....."}},
        {gsDown, {".....", "...k.", "..kr.", ".....", "....."}},
        // Black parts in the shadow colour, their highlight edge right and below.
        {gsDisabled, {".....", "...S.", "..S.H", "...H.", "....."}},
    };
    for (const auto& c : cases) {
        TBitmap ground(5, 5);
        ground.Canvas().Brush.Color = clLime;
        ground.Canvas().FillRect(TRect{0, 0, 5, 5});
        painter.PaintGlyph(ground.Canvas(), TPoint{2, 1}, c.state);
        EXPECT_EQ(GridOf(ground, kNames), c.expected) << c.state;
    }

    TButtonGlyph empty;
    TBitmap ground(2, 2);
    empty.PaintGlyph(ground.Canvas(), TPoint{0, 0}, gsUp);
    EXPECT_EQ(empty.GlyphList(), nullptr) << "an empty bitmap draws nothing and makes no image";
}

// The caption drawn into a 60 x 24 bitmap filled with the face colour.
std::unique_ptr<TBitmap> Caption(TButtonGlyph& painter, const char* text, TGlyphState state, TColor fontColor)
{
    auto b = std::make_unique<TBitmap>(60, 24);
    TCanvas& canvas = b->Canvas();
    canvas.Brush.Color = clBtnFace;
    canvas.FillRect(TRect{0, 0, 60, 24});
    canvas.Font = TestFont();
    canvas.FontColor = fontColor;
    canvas.Brush.Style = bsSolid; // the painter must clear it
    TRect bounds{0, 0, 60, 0};
    canvas.DrawText(text, bounds, DT_CALCRECT);
    OffsetRect(bounds, 4, 4);
    painter.PaintCaption(canvas, text, bounds, state, 0);
    return b;
}

TEST(PaintCaption, DisabledCaptionIsEngraved)
{
    TButtonGlyph painter;
    auto up = Caption(painter, "Hilfe", gsUp, clBlack);
    auto disabled = Caption(painter, "Hilfe", gsDisabled, clBlack);
    // Where the enabled caption has ink, the disabled one has the shadow colour;
    // one pixel right and down of that ink (and not on it), the highlight colour;
    // everywhere else the ground, as the caption has no background.
    int ink = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool here = up->Pixel(x, y) == clBlack;
            const bool aboveLeft = x > 0 && y > 0 && up->Pixel(x - 1, y - 1) == clBlack;
            ink += here;
            const TColor expected = here ? clBtnShadow : aboveLeft ? clBtnHighlight : clBtnFace;
            ASSERT_EQ(disabled->Pixel(x, y), ColorToRGB(expected)) << x << ',' << y;
        }
    }
    EXPECT_GT(ink, 20);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_TRUE(up->Pixel(x, y) == clBlack || up->Pixel(x, y) == ColorToRGB(clBtnFace)) << "no background";
}

TEST(PaintCaption, EnabledAndPressedLookAlike)
{
    TButtonGlyph painter;
    auto up = Caption(painter, "OK", gsUp, clRed);
    auto down = Caption(painter, "OK", gsDown, clRed);
    EXPECT_EQ(up->Image(), down->Image());
}

TEST(PaintContent, CaptionOverTheGlyph)
{
    TButtonGlyph painter;
    TBitmap glyph(16, 16);
    glyph.Canvas().Brush.Color = clRed;
    glyph.Canvas().FillRect(TRect{0, 0, 16, 16});
    glyph.SetPixel(0, 15, clOlive); // the transparent colour
    painter.AssignBitmap(&glyph);

    TBitmap face(60, 24);
    TCanvas& canvas = face.Canvas();
    canvas.Brush.Color = clLime;
    canvas.FillRect(TRect{0, 0, 60, 24});
    canvas.Font = TestFont();
    canvas.FontColor = clBlack;
    // Spacing -16 puts the caption's start onto the glyph.
    painter.PaintContent(canvas, TRect{0, 0, 60, 24}, "WW", blGlyphLeft, 2, -16, gsUp, 0);
    int blackOnGlyph = 0, red = 0;
    for (int y = 4; y < 20; ++y)
        for (int x = 2; x < 18; ++x) {
            blackOnGlyph += face.Pixel(x, y) == clBlack;
            red += face.Pixel(x, y) == clRed;
        }
    EXPECT_GT(blackOnGlyph, 5) << "the caption is drawn after the glyph";
    EXPECT_GT(red, 100);
    EXPECT_EQ(face.Pixel(2, 19), clLime) << "the glyph's transparent corner";
}

} // namespace
} // namespace tallora

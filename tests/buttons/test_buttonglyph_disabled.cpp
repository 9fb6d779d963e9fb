// SPDX-License-Identifier: GPL-3.0-or-later
// The disabled glyph images, pixel for pixel. A GUI application with a palette of
// distinct colours stands behind the system colours, so that every recolouring shows.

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
using test::UsePalette;

const auto* const kEnv = test::AddQtTestApp<QGuiApplication>({.name = "test_buttonglyph_disabled"});

const test::Palette kSource = {{'o', clOlive}, {'k', clBlack},  {'r', clRed},   {'w', clWhite},
                               {'g', clGray},  {'s', clSilver}, {'y', clYellow}};
// The system colours as the application palette gives them: highlight, shadow, face.
const test::Palette kResult = {{'H', clBtnHighlight}, {'S', clBtnShadow}, {'F', clBtnFace}, {'o', clOlive},
                               {'r', clRed},          {'s', clSilver},    {'y', clYellow}};

class DisabledGlyph : public ::testing::Test {
protected:
    void SetUp() override { UsePalette(QColor(255, 240, 200), QColor(60, 60, 140), QColor(200, 220, 200)); }

    Grid Disabled(const TBitmap& bitmap)
    {
        TButtonGlyph painter;
        painter.AssignBitmap(&bitmap);
        const int index = painter.ImageForState(gsDisabled);
        EXPECT_NE(index, -1);
        return index < 0 ? Grid{} : GridOf(painter.GlyphList()->ImageAt(index), kResult);
    }
};

TEST_F(DisabledGlyph, SystemColoursComeFromTheApplicationPalette)
{
    EXPECT_EQ(ColorToRGB(clBtnHighlight), RGB(255, 240, 200));
    EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(60, 60, 140));
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(200, 220, 200));
}

TEST_F(DisabledGlyph, DerivedFromASingleCell)
{
    const struct {
        const char* what;
        Grid picture;
        Grid expected;
    } cases[] = {
        {"black outline on olive",
         {"ooooo", "okkko", "okoko", "okkko", "ooooo"},
         {"_____", "_SSS_", "_SHSH", "_SSSH", "__HHH"}},
        {"no black at all", {"orw", "gsy", "ooo"}, {"___", "___", "___"}},
        // The bottom-left pixel is black: the shadow colour becomes transparent and
        // the face colour stays.
        {"black bottom-left pixel", {"ooo", "oko", "koo"}, {"FFF", "F_F", "_FH"}},
        // The highlight edge below and right of the black parts is cut at the edges.
        {"black at the right and bottom edges", {"ook", "ooo", "ook"}, {"__S", "___", "__S"}},
    };
    for (const auto& c : cases) {
        TBitmap b;
        PaintGrid(b, c.picture, kSource);
        EXPECT_EQ(Disabled(b), c.expected) << c.what;
    }
}

TEST_F(DisabledGlyph, DerivedFromAMonochromeCell)
{
    TBitmap b;
    PaintGrid(b, {"wwwww", "wkkkw", "wkwkw", "wkkkw", "wwwww"}, kSource);
    b.SetMonochrome(true);
    ASSERT_TRUE(b.Monochrome());
    EXPECT_EQ(Disabled(b), (Grid{"_____", "_SSS_", "_SHSH", "_SSSH", "__HHH"}));
}

TEST_F(DisabledGlyph, SecondCellRecolouredToTheSystemColours)
{
    // White becomes the highlight, grey the shadow, the transparent colour (olive,
    // the bottom-left pixel) the face, which the mask then makes transparent; red,
    // silver and yellow stay.
    TBitmap b;
    PaintGrid(b, {"rrrwgy", "rrrrso", "oooooo"}, kSource);
    EXPECT_EQ(Disabled(b), (Grid{"HSy", "rs_", "___"}));
}

TEST_F(DisabledGlyph, MasksAreTakenFromTheUnchangedCell)
{
    // Highlight = grey and shadow = olive: recolouring one step after the other
    // would carry white on to grey, olive and the face colour.
    UsePalette(QColor(128, 128, 128), QColor(128, 128, 0), QColor(200, 220, 200));
    TBitmap b;
    PaintGrid(b, {"oowg", "ooor"}, kSource);
    EXPECT_EQ(Disabled(b), (Grid{"HS", "_r"}));
    EXPECT_EQ(ColorToRGB(clBtnHighlight), clGray);
    EXPECT_EQ(ColorToRGB(clBtnShadow), clOlive);
}

TEST_F(DisabledGlyph, FixedTransparentColourInTheSecondCell)
{
    TBitmap b;
    PaintGrid(b, {"oowr", "ooro"}, kSource);
    b.SetTransparentColor(clRed);
    // Red becomes the face colour; the image is masked by its own bottom-left pixel
    // (now face) in either mode, so olive stays visible.
    EXPECT_EQ(Disabled(b), (Grid{"H_", "_o"}));
}

} // namespace
} // namespace tallora

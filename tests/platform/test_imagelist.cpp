// SPDX-License-Identifier: GPL-3.0-or-later
// TImageList: masks from a colour or a mask bitmap, replacing, drawing transparent.

#include "platform/ImageList.h"
#include "test_bitmap_grid.h"

#include <gtest/gtest.h>

namespace tallora {
namespace {

using test::Grid;
using test::GridOf;
using test::PaintGrid;

// Checks which pixels of an image list entry turn out transparent and what drawing such an entry
// does to the bitmap beneath. Each test paints small bitmaps from rows of letters, puts them into
// a list of fixed image size and compares the result, read back as letters. The underscore in the
// expected grids is a transparent pixel, so this palette has no colour for it.
const test::Palette kNames = {{'o', clOlive}, {'r', clRed},    {'w', clWhite}, {'k', clBlack},
                              {'b', clBlue},  {'y', clYellow}, {'g', clGreen}};

TEST(ImageList, MaskColours)
{
    const struct {
        const char* what;
        TColor mask;
        Grid expected;
    } cases[] = {
        {"explicit colour", clOlive, {"_rw", "r__"}},
        {"default: the bottom-left pixel", clDefault, {"o_w", "_oo"}},
        {"no colour: nothing masked", clNone, {"orw", "roo"}},
    };
    TBitmap image;
    // The bottom-left pixel is red, so the default mask clears both reds and keeps the olives.
    PaintGrid(image, {"orw", "roo"}, kNames);
    for (const auto& c : cases) {
        TImageList list(3, 2);
        const int index = list.AddMasked(image, c.mask);
        EXPECT_EQ(GridOf(list.ImageAt(index), kNames), c.expected) << c.what;
    }
}

TEST(ImageList, DefaultMaskOfAMonochromeImageIsWhite)
{
    TBitmap mono(2, 1, pf1bit);
    // Black is the bottom-left pixel here: the rule for colour images would give "_w" instead of
    // "k_".
    PaintGrid(mono, {"kw"}, kNames);
    mono.SetPixelFormat(pf1bit);
    TImageList list(2, 1);
    EXPECT_EQ(GridOf(list.ImageAt(list.AddMasked(mono, clDefault)), kNames), (Grid{"k_"}));
}

TEST(ImageList, AddWithMaskBitmapBlankAndReplace)
{
    TImageList list(2, 2);
    TBitmap image, mask(2, 2, pf1bit);
    PaintGrid(image, {"rb", "yg"}, kNames);
    // White in the mask makes a pixel transparent, black keeps it: r and g go, b and y stay.
    PaintGrid(mask, {"w.", ".w"}, {{'w', clWhite}, {'.', clBlack}});
    EXPECT_EQ(list.Add(&image, &mask), 0);
    EXPECT_EQ(list.Add(nullptr, nullptr), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(GridOf(list.ImageAt(0), kNames), (Grid{"_b", "y_"}));
    EXPECT_EQ(GridOf(list.ImageAt(1), kNames), (Grid{"kk", "kk"}));

    list.ReplaceMasked(1, image, clBlue);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(GridOf(list.ImageAt(1), kNames), (Grid{"r_", "yg"}));
    // Index 2 equals the count, and replacing there throws rather than appends.
    EXPECT_THROW(list.ReplaceMasked(2, image, clBlue), TImageListError);
    EXPECT_THROW(list.ImageAt(-1), TImageListError);
}

TEST(ImageList, ImagesOfOtherSizes)
{
    TImageList list(3, 2);
    TBitmap small, wide;
    PaintGrid(small, {"rr"}, kNames);
    PaintGrid(wide, {"rbyg", "gybr"}, kNames);
    // Uncovered space is transparent even with clNone; the wide image loses its fourth column.
    EXPECT_EQ(GridOf(list.ImageAt(list.AddMasked(small, clNone)), kNames), (Grid{"rr_", "___"}));
    EXPECT_EQ(GridOf(list.ImageAt(list.AddMasked(wide, clNone)), kNames), (Grid{"rby", "gyb"}));
}

TEST(ImageList, DrawingLeavesTheGroundUnderTransparentPixels)
{
    TImageList list(3, 2);
    TBitmap image;
    PaintGrid(image, {"rob", "oyo"}, kNames);
    const int index = list.AddMasked(image, clOlive);

    TBitmap ground;
    PaintGrid(ground, {"gggg", "gggg", "gggg"}, kNames);
    list.Draw(ground.Canvas(), 1, 1, index);
    EXPECT_EQ(GridOf(ground, kNames), (Grid{"gggg", "grgb", "ggyg"}));

    // With a background colour the transparent pixels take it; a size limits the part drawn.
    PaintGrid(ground, {"gggg", "gggg", "gggg"}, kNames);
    // Width 2 drops the third column, while height 0 means full height, so both rows are drawn.
    list.DrawEx(index, ground.Canvas(), 0, 0, 2, 0, clWhite, clNone, ILD_NORMAL);
    EXPECT_EQ(GridOf(ground, kNames), (Grid{"rwgg", "wygg", "gggg"}));
}

} // namespace
} // namespace tallora

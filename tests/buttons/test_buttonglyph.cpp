// SPDX-License-Identifier: GPL-3.0-or-later
// TButtonGlyph images: cell counts, states and cells, the shared lists and their
// lifetime, and the reactions to changes of the glyph bitmap. Runs without a GUI
// application, so the system colours have their classic values.

#include "buttons/ButtonGlyph.h"
#include "../platform/test_bitmap_grid.h"

#include <gtest/gtest.h>
#include <memory>

namespace tallora {
namespace {

using test::Grid;
using test::GridOf;
using test::PaintGrid;

// Drives TButtonGlyph painters with tiny bitmaps whose pixels are named by letters, and reads the
// resulting images back as grids in which '_' is transparent. A painter takes a bitmap through
// AssignBitmap, works out its cell count from the size, and makes an image only when ImageForState
// asks for one. That image lies in a slot of a list shared with other painters of the same cell
// size, and the lists belong to one shared cache. Changing the bitmap or the cell count drops the
// images, so an index or list pointer must be fetched again after a change.
const test::Palette kNames = {{'o', clOlive}, {'r', clRed},   {'l', clLime},
                              {'b', clBlue},  {'k', clBlack}, {'y', clYellow}};

// Every test leaves no painter behind, so the shared cache must be gone afterwards.
class ButtonGlyphTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, so painters local to the test are gone by now. A
    // painter kept as a fixture member would still be alive here.
    void TearDown() override { EXPECT_EQ(SharedGlyphCache(), nullptr) << "shared glyph cache left behind"; }
};

// The bottom-left pixel also has colour c, so under automatic transparency the normal image is
// wholly transparent. That is enough for tests that look at counts, sizes and slots rather than
// pixels.
std::unique_ptr<TBitmap> Solid(int w, int h, TColor c)
{
    auto b = std::make_unique<TBitmap>(w, h);
    b->Canvas().Brush.Color = c;
    b->Canvas().FillRect(TRect{0, 0, w, h});
    return b;
}

// A width that is a multiple of the height sets the count to width / height: 36 x 18 gives 2.
// Above 4 the count falls back to 1, so 80 x 16 is one picture 80 wide. The starting count mostly
// differs from the expected one, to show that the assignment changed it.
TEST_F(ButtonGlyphTest, CellCountFromTheBitmapSize)
{
    const struct {
        int w, h, before, after, cellWidth;
    } cases[] = {
        {36, 18, 1, 2, 18}, {16, 16, 2, 1, 16}, {64, 16, 1, 4, 16},
        {48, 16, 1, 3, 16}, {80, 16, 2, 1, 80}, // five squares: one picture
        {30, 16, 2, 2, 15},                     // no multiple of the height: the count stays
        {30, 16, 1, 1, 30}, {0, 16, 3, 3, 0},   // width 0 gives n = 0, which is ignored
    };
    for (const auto& c : cases) {
        TButtonGlyph painter;
        // Must come before AssignBitmap, which may replace this count by the one derived from the
        // size.
        painter.ChangeCellCount(c.before);
        ASSERT_EQ(painter.NumGlyphs(), c.before);
        auto b = Solid(c.w, c.h, clRed);
        painter.AssignBitmap(b.get());
        EXPECT_EQ(painter.NumGlyphs(), c.after) << c.w << 'x' << c.h;
        if (c.cellWidth > 0) {
            // Stops the case here on failure, as GlyphList() is null without an image and the next
            // checks go through it.
            ASSERT_NE(painter.ImageForState(gsUp), -1);
            EXPECT_EQ(painter.GlyphList()->Width(), c.cellWidth) << c.w << 'x' << c.h;
            EXPECT_EQ(painter.GlyphList()->Height(), c.h);
        } else {
            EXPECT_EQ(painter.ImageForState(gsUp), -1);
        }
    }
}

TEST_F(ButtonGlyphTest, StatesAndTheirCells)
{
    // Cells of 3 x 3 on olive, each with a mark of its own in the middle.
    TBitmap strip;
    // The marks are red, lime, yellow and blue for cells 0 to 3. Up shows cell 0 and down cell 2,
    // so lime or blue in a result would mean that the wrong cell was taken.
    PaintGrid(strip, {"oooooooooooo", "oroolooyoobo", "oooooooooooo"}, kNames);
    const struct {
        int cells;
        Grid up, down;
    } cases[] = {
        {2, {"___", "_r_", "___"}, {"___", "_r_", "___"}},
        {3, {"___", "_r_", "___"}, {"___", "_y_", "___"}},
        {4, {"___", "_r_", "___"}, {"___", "_y_", "___"}},
    };
    for (const auto& c : cases) {
        TButtonGlyph painter;
        TBitmap b;
        // Works on a copy, since the narrowing below must not shorten the strip for the next case.
        b.Assign(&strip);
        // Keeps the first cells only: 6, 9 or 12 pixels of width at height 3 give 2, 3 or 4 cells.
        b.SetWidth(3 * c.cells);
        painter.AssignBitmap(&b);
        ASSERT_EQ(painter.NumGlyphs(), c.cells);
        const int up = painter.ImageForState(gsUp);
        const int down = painter.ImageForState(gsDown);
        EXPECT_EQ(GridOf(painter.GlyphList()->ImageAt(up), kNames), c.up) << c.cells;
        EXPECT_EQ(GridOf(painter.GlyphList()->ImageAt(down), kNames), c.down) << c.cells;
        // Without a third cell the pressed state borrows the normal image's index and records none
        // of its own, which is why ImageIndex(gsDown) stays -1 although ImageForState(gsDown)
        // returned a valid slot.
        if (c.cells < 3) {
            EXPECT_EQ(down, up) << "the pressed state shares the normal image";
            EXPECT_EQ(painter.GlyphList()->Count(), 1) << "no second copy";
            EXPECT_EQ(painter.ImageIndex(gsDown), -1);
        } else {
            EXPECT_NE(down, up);
        }
    }
}

TEST_F(ButtonGlyphTest, NormalImageMaskFollowsTheTransparencyMode)
{
    TBitmap b;
    PaintGrid(b, {"rol", "lro"}, kNames);
    {
        TButtonGlyph painter;
        painter.AssignBitmap(&b); // automatic: the bottom-left pixel (lime)
        EXPECT_EQ(painter.TransparentColor(), clLime);
        EXPECT_EQ(painter.GlyphList(), nullptr) << "no image before the first demand";
        const int up = painter.ImageForState(gsUp);
        EXPECT_EQ(GridOf(painter.GlyphList()->ImageAt(up), kNames), (Grid{"ro_", "_ro"}));
    }
    // The mode travels with the bitmap: the next painter gets it through AssignBitmap and no
    // longer looks at the bottom-left pixel, so lime becomes visible and red disappears.
    b.SetTransparentColor(clRed); // fixed
    {
        TButtonGlyph painter;
        painter.AssignBitmap(&b);
        EXPECT_EQ(painter.TransparentColor(), clRed);
        const int up = painter.ImageForState(gsUp);
        EXPECT_EQ(GridOf(painter.GlyphList()->ImageAt(up), kNames), (Grid{"_ol", "l_o"}));
    }
}

TEST_F(ButtonGlyphTest, ListsSharedPerCellSizeAndDestroyedWhenUnused)
{
    auto a = std::make_unique<TButtonGlyph>();
    auto b = std::make_unique<TButtonGlyph>();
    auto c = std::make_unique<TButtonGlyph>();
    // The cells are 16 x 16, 16 x 16 (32 wide, two cells) and 18 x 18 (36 wide, two cells), so a
    // and b share a list while c has another.
    auto square = Solid(16, 16, clRed), pair = Solid(32, 16, clBlue), kind = Solid(36, 18, clLime);
    a->AssignBitmap(square.get());
    b->AssignBitmap(pair.get());
    c->AssignBitmap(kind.get());
    a->ImageForState(gsUp);
    b->ImageForState(gsUp);
    c->ImageForState(gsUp);
    ASSERT_NE(SharedGlyphCache(), nullptr);
    EXPECT_EQ(a->GlyphList(), b->GlyphList());
    EXPECT_NE(a->GlyphList(), c->GlyphList());
    EXPECT_EQ(SharedGlyphCache()->ListCount(), 2);
    EXPECT_EQ(a->GlyphList()->UsedCount(), 2);

    c->AssignBitmap(nullptr);
    EXPECT_EQ(c->GlyphList(), nullptr);
    EXPECT_EQ(SharedGlyphCache()->ListCount(), 1) << "the 18 x 18 list goes with its last image";

    a.reset();
    EXPECT_EQ(SharedGlyphCache()->ListCount(), 1);
    // Painter c is still alive but has held no image since its bitmap was cleared, so it does not
    // keep the cache.
    b.reset();
    EXPECT_EQ(SharedGlyphCache(), nullptr) << "a painter going finds no list left and takes the cache with it";

    // The painter still alive makes a new cache at its next image.
    c->AssignBitmap(kind.get());
    EXPECT_NE(c->ImageForState(gsUp), -1);
    ASSERT_NE(SharedGlyphCache(), nullptr);
    EXPECT_EQ(SharedGlyphCache()->ListCount(), 1);
    c.reset();
    EXPECT_EQ(SharedGlyphCache(), nullptr);
}

TEST_F(ButtonGlyphTest, ReleasedSlotsAreReusedBeforeTheListGrows)
{
    TButtonGlyph a, b, c;
    auto square = Solid(16, 16, clRed);
    a.AssignBitmap(square.get());
    b.AssignBitmap(square.get());
    c.AssignBitmap(square.get());
    EXPECT_EQ(a.ImageForState(gsUp), 0);
    EXPECT_EQ(a.ImageForState(gsDisabled), 1);
    EXPECT_EQ(b.ImageForState(gsUp), 2);
    // Frees slots 0 and 1, while b's image in slot 2 keeps the list in use. Painter c then gets
    // the freed slots in ascending order and the list stays at three.
    a.ReleaseImages();
    EXPECT_EQ(a.ImageIndex(gsUp), -1);
    EXPECT_EQ(a.ImageIndex(gsDisabled), -1);
    EXPECT_EQ(c.ImageForState(gsUp), 0);
    EXPECT_EQ(c.ImageForState(gsDisabled), 1);
    EXPECT_EQ(c.GlyphList()->Count(), 3);
    EXPECT_EQ(c.GlyphList()->UsedCount(), 3);
}

TEST_F(ButtonGlyphTest, InPlaceChangeShowsAtTheNextImage)
{
    TButtonGlyph painter;
    int repaints = 0;
    painter.ChangeHandler = [&] { ++repaints; };
    TBitmap b;
    PaintGrid(b, {"ooo", "oro", "ooo"}, kNames);
    painter.AssignBitmap(&b);
    // A baseline rather than a fixed number, because an assignment may notify more than once.
    const int before = repaints;
    EXPECT_GE(before, 1);
    painter.ImageForState(gsUp);
    EXPECT_FALSE(painter.SourceBitmap().HandleAllocated()) << "dormant after making the image";

    painter.SourceBitmap().Canvas().Brush.Color = clBlue;
    // The rectangle excludes its right and bottom edges, so this paints the single pixel (2, 0)
    // and must cause exactly one notification.
    painter.SourceBitmap().Canvas().FillRect(TRect{2, 0, 3, 1});
    EXPECT_EQ(repaints, before + 1);
    // The stale image goes at the change itself, not at the next demand. It was the painter's only
    // one, so the list is given up too.
    EXPECT_EQ(painter.ImageIndex(gsUp), -1);
    EXPECT_EQ(painter.GlyphList(), nullptr);
    const int up = painter.ImageForState(gsUp);
    EXPECT_EQ(GridOf(painter.GlyphList()->ImageAt(up), kNames), (Grid{"__b", "_r_", "___"}));

    // A change of the transparent colour also counts: the images depend on it.
    painter.SourceBitmap().SetTransparentColor(clRed);
    EXPECT_EQ(painter.TransparentColor(), clRed);
    EXPECT_EQ(painter.GlyphList(), nullptr);
    const int fixed = painter.ImageForState(gsUp);
    EXPECT_EQ(GridOf(painter.GlyphList()->ImageAt(fixed), kNames), (Grid{"oob", "o_o", "ooo"}));
}

TEST_F(ButtonGlyphTest, CellCountChanges)
{
    TButtonGlyph painter;
    int repaints = 0;
    painter.ChangeHandler = [&] { ++repaints; };
    auto b = Solid(32, 16, clRed);
    painter.AssignBitmap(b.get());
    painter.ImageForState(gsUp);
    // Leaves out the notifications of the assignment, so that only the cell count changes below
    // are counted.
    repaints = 0;

    painter.ChangeCellCount(2); // unchanged
    painter.ChangeCellCount(0); // ignored
    painter.ChangeCellCount(-3);
    EXPECT_EQ(repaints, 0);
    // Ignored values must also leave the finished image in place.
    EXPECT_NE(painter.ImageIndex(gsUp), -1);

    painter.ChangeCellCount(1);
    EXPECT_EQ(painter.NumGlyphs(), 1);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(painter.ImageIndex(gsUp), -1);
    painter.ImageForState(gsUp);
    EXPECT_EQ(painter.GlyphList()->Width(), 32) << "the painter moves to the list of its new cell size";

    // A requested count is limited to 4, unlike a count derived from the bitmap size, which falls
    // back to 1 when it is too large.
    painter.ChangeCellCount(7);
    EXPECT_EQ(painter.NumGlyphs(), 4);
}

TEST_F(ButtonGlyphTest, NothingToShow)
{
    TButtonGlyph painter;
    EXPECT_EQ(painter.ImageForState(gsUp), -1);
    EXPECT_EQ(painter.ImageForState(gsDisabled), -1);
    auto narrow = Solid(1, 16, clRed);
    painter.AssignBitmap(narrow.get());
    // Width 1 is no multiple of 16, so the assignment sets no count of its own; 1 / 2 then gives
    // cells of width 0, for which no image can be made.
    painter.ChangeCellCount(2); // cells of width 0
    EXPECT_EQ(painter.ImageForState(gsUp), -1);
    EXPECT_EQ(painter.GlyphList(), nullptr);
    // The cache exists here without any list, and must go with the painter for TearDown to pass.
    EXPECT_TRUE(SharedGlyphCache()->IsEmpty());
}

} // namespace
} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
// TGlyphList slot accounting and TGlyphCache's lists per cell size.

#include "buttons/GlyphCache.h"
#include "../platform/test_bitmap_grid.h"

#include <gtest/gtest.h>

namespace tallora {
namespace {

using test::Grid;
using test::GridOf;
using test::PaintGrid;

// Checks the slot bookkeeping of TGlyphList and how TGlyphCache hands out lists by cell size.
// ClaimSlot takes the lowest free slot and adds one only when none is free, so Count never shrinks
// on release while UsedCount does. The cache relies on that use count: ReleaseList drops a list
// only once no slot is in use.
TEST(GlyphList, ClaimsTheLowestFreeSlotAndGrowsOnlyWhenFull)
{
    TGlyphList list(2, 2);
    EXPECT_EQ(list.ClaimSlot(), 0);
    EXPECT_EQ(list.ClaimSlot(), 1);
    EXPECT_EQ(list.ClaimSlot(), 2);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.UsedCount(), 3);

    list.ReleaseSlot(1);
    list.ReleaseSlot(1); // already free: no effect
    list.ReleaseSlot(7); // not in the list: no effect
    EXPECT_EQ(list.UsedCount(), 2);
    EXPECT_FALSE(list.SlotUsed(1));

    EXPECT_EQ(list.ClaimSlot(), 1) << "a released slot is reused before the list grows";
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.ClaimSlot(), 3);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.UsedCount(), 4);
}

TEST(GlyphList, ReleasedSlotKeepsItsPixelsUntilOverwritten)
{
    const test::Palette names{{'r', clRed}, {'b', clBlue}, {'o', clOlive}};
    TGlyphList list(2, 1);
    TBitmap red, blue;
    PaintGrid(red, {"ro"}, names);
    PaintGrid(blue, {"bo"}, names);
    const int first = list.AddGlyphImage(red, clOlive);
    EXPECT_EQ(list.UsedCount(), 1);
    list.ReleaseSlot(first);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(GridOf(list.ImageAt(first), names), (Grid{"r_"}));
    // With clDefault the mask colour is the image's own bottom-left pixel, here blue, so olive
    // becomes the visible part. The old red pixel and its mask must both be replaced.
    EXPECT_EQ(list.AddGlyphImage(blue, clDefault), first);
    EXPECT_EQ(GridOf(list.ImageAt(first), names), (Grid{"_o"}));
}

TEST(GlyphCache, OneListPerCellSize)
{
    TGlyphCache cache;
    EXPECT_TRUE(cache.IsEmpty());
    TGlyphList* a = cache.AcquireList(16, 16);
    TGlyphList* b = cache.AcquireList(18, 18);
    EXPECT_NE(a, b);
    EXPECT_EQ(cache.AcquireList(16, 16), a);
    // Width and height both form the key: 16 x 18 matches neither of the two lists above.
    EXPECT_EQ(cache.AcquireList(16, 18), cache.AcquireList(16, 18));
    EXPECT_EQ(cache.ListCount(), 3);

    const int slot = a->ClaimSlot();
    cache.ReleaseList(a); // still in use
    EXPECT_EQ(cache.ListCount(), 3);
    a->ReleaseSlot(slot);
    // With its last slot free the list now leaves the cache, so the pointer a must not be used
    // after this call.
    cache.ReleaseList(a);
    cache.ReleaseList(nullptr);
    EXPECT_EQ(cache.ListCount(), 2);
    EXPECT_NE(cache.AcquireList(16, 16), nullptr);
    EXPECT_EQ(cache.ListCount(), 3);
}

} // namespace
} // namespace tallora

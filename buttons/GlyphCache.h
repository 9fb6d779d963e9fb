// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The glyph images of all buttons, shared: one image list per cell size, whose
// positions are handed out to the painters and taken back when they let go.

#include "platform/ImageList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tallora {

// An image list of one cell size with slot accounting. Positions are never removed:
// a released position keeps its old pixels until it is claimed again and
// overwritten, and the list grows only when every position is in use.
class TGlyphList : public TImageList {
public:
    TGlyphList(int width, int height);

    // The lowest free position, marked used; appends a blank image when every
    // position is in use.
    int ClaimSlot();
    // Claims a position and stores the image there with a mask from the mask colour
    // (clDefault: the image's bottom-left pixel). When the list refuses the image,
    // the position is given back and the error goes on to the caller.
    int AddGlyphImage(const TBitmap& image, TColor maskColor);
    // Marks a used position free; a free or unknown position is left alone.
    void ReleaseSlot(int index);

    // The number of used positions.
    std::int32_t UsedCount() const { return usedCount_; }
    bool SlotUsed(int index) const;

private:
    std::vector<bool> usedSlots_; // exactly as long as the list
    std::int32_t usedCount_ = 0;
};

// The set of glyph lists, at most one per cell size; owns them.
class TGlyphCache {
public:
    TGlyphCache();
    ~TGlyphCache();
    TGlyphCache(const TGlyphCache&) = delete;
    TGlyphCache& operator=(const TGlyphCache&) = delete;

    // The list for that cell size (the latest made one first), created when missing.
    TGlyphList* AcquireList(int width, int height);
    // Destroys the list if it holds no used position; nullptr is ignored.
    void ReleaseList(TGlyphList* list);
    bool IsEmpty() const { return glyphLists_.empty(); }
    int ListCount() const { return int(glyphLists_.size()); }

private:
    std::vector<std::unique_ptr<TGlyphList>> glyphLists_;
};

// The process-wide cache, or nullptr while there is none (user-interface thread only).
TGlyphCache* SharedGlyphCache();
// The process-wide cache, created when there is none.
TGlyphCache& EnsureSharedGlyphCache();
// Destroys the process-wide cache when it exists and holds no list.
void FreeSharedGlyphCacheIfEmpty();

} // namespace tallora

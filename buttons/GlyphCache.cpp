// SPDX-License-Identifier: GPL-3.0-or-later
#include "buttons/GlyphCache.h"

namespace tallora {

// Hands out image positions within lists and keeps the shared cache that owns those lists. A
// caller goes from EnsureSharedGlyphCache to AcquireList to AddGlyphImage; teardown runs the other
// way, because ReleaseList keeps a list with used positions and FreeSharedGlyphCacheIfEmpty keeps
// a cache with lists. Nothing here locks.
TGlyphList::TGlyphList(int width, int height) : TImageList(width, height) {}

int TGlyphList::ClaimSlot()
{
    int index = 0;
    const int count = int(usedSlots_.size());
    while (index < count && usedSlots_[size_t(index)])
        ++index;
    // With flags used, free, used the scan stops at 1 and reuses it; with all three used it
    // reaches 3 and a cell is appended.
    if (index == count) {
        index = Add(nullptr, nullptr);
        usedSlots_.resize(size_t(Count()), false);
    }
    usedSlots_[size_t(index)] = true;
    ++usedCount_;
    return index;
}

int TGlyphList::AddGlyphImage(const TBitmap& image, TColor maskColor)
{
    const int index = ClaimSlot();
    try {
        ReplaceMasked(index, image, maskColor);
    } catch (...) {
        ReleaseSlot(index);
        throw;
    }
    return index;
}

void TGlyphList::ReleaseSlot(int index)
{
    // Without this check a second release would lower usedCount_ twice, and ReleaseList could
    // destroy a list still in use.
    if (!SlotUsed(index))
        return;
    usedSlots_[size_t(index)] = false;
    --usedCount_;
}

bool TGlyphList::SlotUsed(int index) const
{
    return index >= 0 && size_t(index) < usedSlots_.size() && usedSlots_[size_t(index)];
}

TGlyphCache::TGlyphCache() = default;
TGlyphCache::~TGlyphCache() = default;

TGlyphList* TGlyphCache::AcquireList(int width, int height)
{
    for (auto it = glyphLists_.rbegin(); it != glyphLists_.rend(); ++it)
        if ((*it)->Width() == width && (*it)->Height() == height)
            return it->get();
    glyphLists_.push_back(std::make_unique<TGlyphList>(width, height));
    return glyphLists_.back().get();
}

void TGlyphCache::ReleaseList(TGlyphList* list)
{
    // The count is read through the pointer, so the list must still exist here.
    if (!list || list->UsedCount() != 0)
        return;
    for (auto it = glyphLists_.begin(); it != glyphLists_.end(); ++it) {
        if (it->get() == list) {
            glyphLists_.erase(it);
            return;
        }
    }
}

namespace {
std::unique_ptr<TGlyphCache>& SharedCacheSlot()
{
    static std::unique_ptr<TGlyphCache> cache;
    return cache;
}
} // namespace

TGlyphCache* SharedGlyphCache()
{
    return SharedCacheSlot().get();
}

TGlyphCache& EnsureSharedGlyphCache()
{
    auto& cache = SharedCacheSlot();
    if (!cache)
        cache = std::make_unique<TGlyphCache>();
    return *cache;
}

void FreeSharedGlyphCacheIfEmpty()
{
    auto& cache = SharedCacheSlot();
    if (cache && cache->IsEmpty())
        cache.reset();
}

} // namespace tallora

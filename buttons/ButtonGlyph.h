// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TButtonGlyph: the glyph painter that each button owns. It keeps the glyph bitmap
// with its cells, makes the image of each button state on demand into the shared
// glyph lists, and places and draws glyph and caption inside the button.

#include "buttons/GlyphCache.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Geometry.h"

#include <QByteArrayView>
#include <array>
#include <functional>

namespace tallora {

enum TGlyphState {
    gsUp = 0,       // enabled and not pressed
    gsDisabled = 1, // the control is disabled
    gsDown = 2,     // pressed
};

enum TButtonLayout {
    blGlyphLeft = 0,
    blGlyphRight = 1,
    blGlyphTop = 2,
    blGlyphBottom = 3,
};

// Where ComputeLayout puts things: the glyph's top-left pixel and the caption's rectangle.
struct TGlyphLayout {
    TPoint GlyphPos;
    TRect TextBounds;
};

class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    // --- images ---

    // Takes a copy of the bitmap (nullptr: empty) and detects the cell count from a
    // strip of 2 to 4 square cells; a strip of 5 or more counts as one picture, a
    // width that is no multiple of the height keeps the cell count.
    void AssignBitmap(const TBitmap* bitmap);
    // Sets the cell count when it differs and is above 0 (releases the images,
    // refreshes the transparent colour and calls ChangeHandler).
    void ChangeCellCount(int n);
    // The position in GlyphList() of the state's image, made on first demand, or -1
    // for an empty bitmap. Errors while making the image leave the state without
    // one and go on to the caller.
    int ImageForState(TGlyphState state);
    // Gives back all images and the list.
    void ReleaseImages();
    // The reaction to a change of SourceBitmap (other senders are ignored).
    void BitmapChanged(TBitmap* sender);

    int NumGlyphs() const { return numGlyphs_; }
    // The glyph bitmap with all its cells; drawing on it or loading into it changes
    // the glyph (through BitmapChanged).
    TBitmap& SourceBitmap() { return sourceBitmap_; }
    const TBitmap& SourceBitmap() const { return sourceBitmap_; }
    // The list holding this painter's images, or nullptr; borrowed from the shared cache.
    TGlyphList* GlyphList() const { return glyphList_; }
    // The state's position in GlyphList(), or -1 while its image is not made.
    int ImageIndex(TGlyphState state) const { return imageIndexes_[state]; }
    // The transparent colour of SourceBitmap as taken at its last assignment or change.
    TColor TransparentColor() const { return transparentColor_; }

    // Called after every change of SourceBitmap; the button repaints on it.
    std::function<void()> ChangeHandler;

    // --- layout and painting ---

    // Glyph, then caption into the rectangle (the caption over the glyph where they overlap).
    void PaintContent(TCanvas& canvas, const TRect& client, QByteArrayView caption, TButtonLayout layout, int margin,
                      int spacing, TGlyphState state, unsigned textFlags);
    // Where glyph and caption go: margin -1 centres, spacing -1 shares the free space.
    TGlyphLayout ComputeLayout(TCanvas& canvas, const TRect& client, QByteArrayView caption, TButtonLayout layout,
                               int margin, int spacing, unsigned textFlags) const;
    // The state's image through its mask at the position; nothing for an empty bitmap.
    void PaintGlyph(TCanvas& canvas, TPoint position, TGlyphState state);
    // The caption centred in the rectangle, without background; disabled: engraved
    // (highlight copy 1 pixel right and down, then a shadow copy in place).
    void PaintCaption(TCanvas& canvas, QByteArrayView caption, const TRect& textBounds, TGlyphState state,
                      unsigned textFlags);

private:
    void MakeDisabledImage(TBitmap& work, int w, int h);

    TBitmap sourceBitmap_;
    TGlyphList* glyphList_ = nullptr;
    std::array<int, 3> imageIndexes_{-1, -1, -1};
    TColor transparentColor_ = clOlive;
    int numGlyphs_ = 1;
};

} // namespace tallora

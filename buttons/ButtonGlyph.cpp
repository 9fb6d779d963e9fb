// SPDX-License-Identifier: GPL-3.0-or-later
#include "buttons/ButtonGlyph.h"

#include "platform/RasterOps.h"

#include <cstdint>

namespace tallora {

TButtonGlyph::TButtonGlyph()
{
    sourceBitmap_.OnChange = [this](TBitmap* sender) { BitmapChanged(sender); };
    EnsureSharedGlyphCache();
}

TButtonGlyph::~TButtonGlyph()
{
    sourceBitmap_.OnChange = nullptr;
    ReleaseImages();
    FreeSharedGlyphCacheIfEmpty();
}

// --- images ---

void TButtonGlyph::ReleaseImages()
{
    for (int& index : imageIndexes_) {
        if (index != -1 && glyphList_)
            glyphList_->ReleaseSlot(index);
        index = -1;
    }
    if (TGlyphCache* cache = SharedGlyphCache())
        cache->ReleaseList(glyphList_);
    glyphList_ = nullptr;
}

void TButtonGlyph::BitmapChanged(TBitmap* sender)
{
    if (sender != &sourceBitmap_)
        return;
    transparentColor_ = sourceBitmap_.TransparentColor();
    ReleaseImages();
    if (ChangeHandler)
        ChangeHandler();
}

void TButtonGlyph::AssignBitmap(const TBitmap* bitmap)
{
    ReleaseImages();
    sourceBitmap_.Assign(bitmap);
    if (bitmap && bitmap->Height() > 0) {
        transparentColor_ = bitmap->TransparentColor();
        const int w = bitmap->Width(), h = bitmap->Height();
        if (w % h == 0) {
            int n = w / h;
            if (n > 4)
                n = 1;
            ChangeCellCount(n);
        }
    }
}

void TButtonGlyph::ChangeCellCount(int n)
{
    if (n > 4)
        n = 4;
    if (n == numGlyphs_ || n <= 0)
        return;
    ReleaseImages();
    numGlyphs_ = n;
    BitmapChanged(&sourceBitmap_);
}

int TButtonGlyph::ImageForState(TGlyphState state)
{
    if (state == gsDown && numGlyphs_ < 3)
        state = gsUp;
    if (imageIndexes_[state] != -1)
        return imageIndexes_[state];
    const int w = sourceBitmap_.Width() / numGlyphs_;
    const int h = sourceBitmap_.Height();
    // An empty bitmap, or cells without a single column (narrower than the cell
    // count), have nothing to show.
    if (w == 0 || h == 0)
        return -1;
    if (!glyphList_)
        glyphList_ = EnsureSharedGlyphCache().AcquireList(w, h);

    try {
        TBitmap work(w, h);
        work.SetPalette(sourceBitmap_.Palette());
        const int cell = int(state) < numGlyphs_ ? int(state) : 0;
        if (state == gsDisabled) {
            MakeDisabledImage(work, w, h);
            imageIndexes_[state] = glyphList_->AddGlyphImage(work, clDefault);
        } else {
            BitBlt(work, 0, 0, w, h, &sourceBitmap_, cell * w, 0, SRCCOPY);
            const TColor mask = sourceBitmap_.TransparentMode() == tmFixed ? transparentColor_ : clDefault;
            imageIndexes_[state] = glyphList_->AddGlyphImage(work, mask);
        }
    } catch (...) {
        // A painter without any image must not hold on to a list: another painter
        // giving back the list's last image would destroy it under this one.
        if (imageIndexes_[gsUp] == -1 && imageIndexes_[gsDisabled] == -1 && imageIndexes_[gsDown] == -1)
            ReleaseImages();
        throw;
    }
    sourceBitmap_.Dormant();
    return imageIndexes_[state];
}

namespace {

// Every pixel of the work bitmap whose bit in the mask is set becomes the colour,
// the others stay: P where S is set, D where it is clear.
void PaintThroughMask(TBitmap& work, const TBitmap& mask, TColor color, int x, int y)
{
    TCanvas& canvas = work.Canvas();
    canvas.Brush.Color = color;
    canvas.Brush.Style = bsSolid;
    canvas.FontColor = clBlack;
    canvas.BkColor = clWhite;
    BitBlt(work, x, y, mask.Width(), mask.Height(), &mask, 0, 0, ROP_DSPDxax);
}

// The mask of the pixels of exactly one colour in a rectangle of the source.
void SelectColor(TBitmap& mask, TBitmap& source, int sx, int sy, TColor color)
{
    source.Canvas().BkColor = color;
    BitBlt(mask, 0, 0, mask.Width(), mask.Height(), &source, sx, sy, SRCCOPY);
}

} // namespace

void TButtonGlyph::MakeDisabledImage(TBitmap& work, int w, int h)
{
    if (numGlyphs_ >= 2) {
        // The bitmap's own disabled picture in cell 1, recoloured to the system
        // colours; every mask is taken from the unchanged cell.
        TBitmap device;
        device.Assign(&sourceBitmap_);
        device.SetPixelFormat(pfDevice);
        TBitmap mask(w, h, pf1bit);
        BitBlt(work, 0, 0, w, h, &device, w, 0, SRCCOPY);
        SelectColor(mask, device, w, 0, clWhite);
        PaintThroughMask(work, mask, clBtnHighlight, 0, 0);
        SelectColor(mask, device, w, 0, clGray);
        PaintThroughMask(work, mask, clBtnShadow, 0, 0);
        SelectColor(mask, device, w, 0, transparentColor_);
        PaintThroughMask(work, mask, clBtnFace, 0, 0);
        return;
    }

    // One cell: the black parts in the shadow colour with a highlight edge one
    // pixel right and down, on the face colour.
    const int W = sourceBitmap_.Width(), H = sourceBitmap_.Height();
    TBitmap mask(W, H, pf1bit);
    if (sourceBitmap_.Monochrome()) {
        // Swap the two colours, then look for white: again the black pixels give set bits.
        TBitmap swapped(W, H);
        swapped.Canvas().FontColor = clWhite;
        swapped.Canvas().BkColor = clBlack;
        BitBlt(swapped, 0, 0, W, H, &sourceBitmap_, 0, 0, SRCCOPY);
        SelectColor(mask, swapped, 0, 0, clWhite);
    } else {
        TBitmap device;
        device.Assign(&sourceBitmap_);
        device.SetPixelFormat(pfDevice);
        SelectColor(mask, device, 0, 0, clBlack);
    }
    TCanvas& canvas = work.Canvas();
    canvas.Brush.Color = clBtnFace;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(TRect{0, 0, w, h});
    PaintThroughMask(work, mask, clBtnHighlight, 1, 1);
    PaintThroughMask(work, mask, clBtnShadow, 0, 0);
}

// --- layout and painting ---

TGlyphLayout TButtonGlyph::ComputeLayout(TCanvas& canvas, const TRect& client, QByteArrayView caption,
                                         TButtonLayout layout, int margin, int spacing, unsigned textFlags) const
{
    // 64-bit steps, so extreme margins and spacings cannot overflow; C++ division
    // truncates toward zero as the layout rules require.
    using i64 = std::int64_t;
    const i64 cw = client.Width(), ch = client.Height();
    const i64 gw = sourceBitmap_.Width() / numGlyphs_;
    const i64 gh = sourceBitmap_.Height();

    TRect text{0, 0, 0, 0};
    if (!caption.isEmpty()) {
        text = TRect{0, 0, int(cw), 0};
        canvas.DrawText(caption, text, DT_CALCRECT | textFlags);
    }
    const i64 tw = text.Width(), th = text.Height();

    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    i64 glyphLeft = 0, glyphTop = 0, textLeft = 0, textTop = 0;
    if (horizontal) {
        glyphTop = (ch - gh + 1) / 2;
        textTop = (ch - th + 1) / 2;
    } else {
        glyphLeft = (cw - gw + 1) / 2;
        textLeft = (cw - tw + 1) / 2;
    }

    i64 m = margin, s = spacing;
    if (tw == 0 || gw == 0)
        s = 0;
    const i64 c = horizontal ? cw : ch, g = horizontal ? gw : gh, t = horizontal ? tw : th;
    if (m == -1 && s == -1) {
        m = (c - (g + t)) / 3;
        s = m;
    } else if (m == -1) {
        m = (c - (g + s + t) + 1) / 2;
    } else if (s == -1) {
        s = ((c - (m + g)) - t) / 2;
    }

    switch (layout) {
    case blGlyphLeft:
        glyphLeft = m;
        textLeft = m + gw + s;
        break;
    case blGlyphRight:
        glyphLeft = cw - m - gw;
        textLeft = glyphLeft - s - tw;
        break;
    case blGlyphTop:
        glyphTop = m;
        textTop = m + gh + s;
        break;
    case blGlyphBottom:
        glyphTop = ch - m - gh;
        textTop = glyphTop - s - th;
        break;
    }

    TGlyphLayout result;
    result.GlyphPos = TPoint{int(glyphLeft + client.Left), int(glyphTop + client.Top)};
    result.TextBounds = text;
    OffsetRect(result.TextBounds, int(textLeft + client.Left), int(textTop + client.Top));
    return result;
}

void TButtonGlyph::PaintGlyph(TCanvas& canvas, TPoint position, TGlyphState state)
{
    if (sourceBitmap_.Width() == 0 || sourceBitmap_.Height() == 0)
        return;
    const int index = ImageForState(state);
    if (index < 0 || !glyphList_)
        return;
    glyphList_->DrawEx(index, canvas, position.X, position.Y, 0, 0, clNone, clNone, ILD_TRANSPARENT);
}

void TButtonGlyph::PaintCaption(TCanvas& canvas, QByteArrayView caption, const TRect& textBounds, TGlyphState state,
                                unsigned textFlags)
{
    TRect r = textBounds;
    canvas.Brush.Style = bsClear;
    if (state == gsDisabled) {
        OffsetRect(r, 1, 1);
        canvas.FontColor = clBtnHighlight;
        canvas.DrawText(caption, r, DT_CENTER | DT_VCENTER | textFlags);
        OffsetRect(r, -1, -1);
        canvas.FontColor = clBtnShadow;
    }
    canvas.DrawText(caption, r, DT_CENTER | DT_VCENTER | textFlags);
}

void TButtonGlyph::PaintContent(TCanvas& canvas, const TRect& client, QByteArrayView caption, TButtonLayout layout,
                                int margin, int spacing, TGlyphState state, unsigned textFlags)
{
    const TGlyphLayout where = ComputeLayout(canvas, client, caption, layout, margin, spacing, textFlags);
    PaintGlyph(canvas, where.GlyphPos, state);
    PaintCaption(canvas, caption, where.TextBounds, state, textFlags);
}

} // namespace tallora

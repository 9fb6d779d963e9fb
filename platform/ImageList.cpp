// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ImageList.h"

#include <QPainter>

namespace tallora {

namespace {

// Stored pixels carry alpha 255 or 0 and nothing between; the tests for alpha 0 in IsTransparent
// and DrawEx build on this.
constexpr QRgb kOpaque = 0xFF000000u;
constexpr QRgb kColorBits = 0x00FFFFFFu;

// Whether a mask pixel makes the image pixel transparent: the set bit of a
// monochrome mask, a white pixel of a colour one.
bool MaskSet(const TBitmap& mask, QRgb pixel)
{
    // A mask with fewer than two palette entries goes to the white test below, even when it is
    // monochrome.
    if (mask.Monochrome() && mask.Palette().size() >= 2) {
        const QRgb zero = mask.Palette()[0] | kOpaque, one = mask.Palette()[1] | kOpaque;
        // With two equal palette entries a set bit can't be told from a clear one, so no pixel
        // counts as set.
        return zero != one && (pixel | kOpaque) == one;
    }
    return (pixel & kColorBits) == kColorBits;
}

} // namespace

// A negative size becomes 0. Such a list still takes entries and counts them, but MakeImage gives
// null images for it.
TImageList::TImageList(int width, int height) : width_(std::max(0, width)), height_(std::max(0, height)) {}

TImageList::~TImageList() = default;

int TImageList::Width() const
{
    return width_;
}
int TImageList::Height() const
{
    return height_;
}
int TImageList::Count() const
{
    return int(images_.size());
}

QImage TImageList::MakeImage(const TBitmap* image, const TBitmap* mask) const
{
    QImage result(width_, height_, QImage::Format_ARGB32);
    // A null image of nonzero size means the allocation failed. Throwing here, before the callers
    // touch images_, leaves the list as it was.
    if (result.isNull() && width_ > 0 && height_ > 0)
        throw TImageListError("Das Bild kann nicht in die Bilderliste aufgenommen werden");
    if (result.isNull())
        return result;
    if (!image) {
        result.fill(kOpaque);
        return result;
    }
    // Starts fully transparent, so whatever a smaller source does not cover stays so: a 10 x 12
    // image in a 16 x 16 list leaves columns 10-15 and rows 12-15 at alpha 0.
    result.fill(0u);
    const int w = std::min(width_, image->Width()), h = std::min(height_, image->Height());
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image->Image().constScanLine(y));
        // Pixels below or to the right of a smaller mask count as unmasked and become opaque.
        const QRgb* m =
            mask && y < mask->Height() ? reinterpret_cast<const QRgb*>(mask->Image().constScanLine(y)) : nullptr;
        auto* dst = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool transparent = m && x < mask->Width() && MaskSet(*mask, m[x]);
            // The source's own alpha is ignored: 0x00123456 is stored as 0xFF123456, or as
            // 0x00123456 where the mask is set.
            dst[x] = (src[x] & kColorBits) | (transparent ? 0u : kOpaque);
        }
    }
    return result;
}

QImage TImageList::MakeMaskedImage(const TBitmap& image, TColor maskColor) const
{
    QImage result = MakeImage(&image, nullptr);
    if (maskColor == clNone)
        return result;
    TColor color = maskColor;
    // The bottom-left pixel is that of the whole source, even if the list crops it: for a 16 x 20
    // image in a 16 x 16 list it is row 19, which is not stored. The test for an empty image
    // avoids asking for row -1.
    if (color == clDefault)
        color = image.Monochrome() || image.Empty() ? clWhite : image.Pixel(0, image.Height() - 1);
    const QRgb key = ColorToQRgb(color) & kColorBits;
    const int w = std::min(width_, image.Width()), h = std::min(height_, image.Height());
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x)
            if ((dst[x] & kColorBits) == key)
                dst[x] &= kColorBits;
    }
    return result;
}

void TImageList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw TImageListError("Ungültiger Index in der Bilderliste");
}

int TImageList::Add(const TBitmap* image, const TBitmap* mask)
{
    images_.push_back(MakeImage(image, mask));
    return Count() - 1;
}

int TImageList::AddMasked(const TBitmap& image, TColor maskColor)
{
    images_.push_back(MakeMaskedImage(image, maskColor));
    return Count() - 1;
}

void TImageList::Replace(int index, const TBitmap* image, const TBitmap* mask)
{
    // Checked first, so a bad index throws before an image is built.
    CheckIndex(index);
    images_[size_t(index)] = MakeImage(image, mask);
}

void TImageList::ReplaceMasked(int index, const TBitmap& image, TColor maskColor)
{
    CheckIndex(index);
    images_[size_t(index)] = MakeMaskedImage(image, maskColor);
}

// The reference points into the vector: a later Add may reallocate and leave it dangling, and
// Replace changes the image behind it.
const QImage& TImageList::ImageAt(int index) const
{
    CheckIndex(index);
    return images_[size_t(index)];
}

bool TImageList::IsTransparent(int index, int x, int y) const
{
    const QImage& image = ImageAt(index);
    // Points outside the image count as transparent, and the range tests must precede pixel(),
    // which needs a valid position. A bad index still throws.
    return x < 0 || y < 0 || x >= width_ || y >= height_ || qAlpha(image.pixel(x, y)) == 0;
}

void TImageList::DrawEx(int index, TCanvas& canvas, int x, int y, int dx, int dy, TColor background, TColor /*blend*/,
                        unsigned style)
{
    // A copy, since the fill below writes into it; QImage shares the data until the first
    // scanLine(), so a transparent draw copies no pixels.
    QImage image = ImageAt(index);
    // dx can only shrink the drawn part, never scale it: with width 16, 10 draws 10 columns, while
    // 40, 0 or a negative value draws 16.
    const int w = dx > 0 ? std::min(dx, width_) : width_;
    const int h = dy > 0 ? std::min(dy, height_) : height_;
    const bool transparent = (style & ILD_TRANSPARENT) || background == clNone;
    if (!transparent) {
        const QRgb bk = ColorToQRgb(background);
        for (int row = 0; row < image.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int col = 0; col < image.width(); ++col)
                if (qAlpha(line[col]) == 0)
                    line[col] = bk | kOpaque;
        }
    }
    canvas.Paint([&](QPainter& painter) {
        const auto mode = painter.compositionMode();
        // SourceOver makes alpha 0 leave the surface untouched; the previous mode is put back for
        // whatever the painter draws next.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(x, y, image, 0, 0, w, h);
        painter.setCompositionMode(mode);
    });
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index)
{
    DrawEx(index, canvas, x, y, 0, 0, clNone, clNone, ILD_TRANSPARENT);
}

} // namespace tallora

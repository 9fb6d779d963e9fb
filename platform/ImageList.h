// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TImageList: a list of images of one size, each with a mask that says which of its
// pixels are drawn (opaque) and which are not (transparent).

#include "platform/Bitmap.h"
#include "platform/Canvas.h"

#include <QImage>
#include <stdexcept>
#include <vector>

namespace tallora {

// Draw styles of DrawEx (the platform's values).
constexpr unsigned ILD_NORMAL = 0x0;
constexpr unsigned ILD_TRANSPARENT = 0x1;

// An image the list cannot take or a position it does not have.
class TImageListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TImageList {
public:
    TImageList(int width, int height);
    virtual ~TImageList();
    TImageList(const TImageList&) = delete;
    TImageList& operator=(const TImageList&) = delete;

    int Width() const;
    int Height() const;
    int Count() const;

    // Appends an image and answers its position. The image's top-left Width x Height
    // pixels are taken (beyond a smaller image the pixels are transparent); with
    // image nullptr the new image is blank (black, opaque). With a mask, its set
    // pixels (monochrome mask) or white pixels (colour mask) are transparent; without
    // one all are opaque.
    int Add(const TBitmap* image, const TBitmap* mask);
    // Appends an image whose pixels of exactly the mask colour are transparent;
    // clDefault means the colour of the image's bottom-left pixel (white for a
    // monochrome image). System colours are resolved now.
    int AddMasked(const TBitmap& image, TColor maskColor);
    // The same, replacing the image at an existing position.
    void Replace(int index, const TBitmap* image, const TBitmap* mask);
    void ReplaceMasked(int index, const TBitmap& image, TColor maskColor);

    // Draws the image at (x, y): dx, dy limit the size drawn (0: the whole image).
    // With ILD_TRANSPARENT, or a background colour clNone, only the opaque pixels are
    // drawn and the surface shows through the rest; otherwise the transparent pixels
    // are filled with the background colour. The blend colour is not supported
    // (clNone and clDefault draw the image as it is).
    void DrawEx(int index, TCanvas& canvas, int x, int y, int dx, int dy, TColor background, TColor blend,
                unsigned style);
    // DrawEx(index, canvas, x, y, 0, 0, clNone, clNone, ILD_TRANSPARENT).
    void Draw(TCanvas& canvas, int x, int y, int index);

    // The image at a position as ARGB32: alpha 255 for opaque, 0 for transparent
    // pixels (their colour kept).
    const QImage& ImageAt(int index) const;
    bool IsTransparent(int index, int x, int y) const;

private:
    QImage MakeImage(const TBitmap* image, const TBitmap* mask) const;
    QImage MakeMaskedImage(const TBitmap& image, TColor maskColor) const;
    void CheckIndex(int index) const;

    int width_;
    int height_;
    std::vector<QImage> images_;
};

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TBitmap: a picture with a pixel format, a palette, a drawing surface, a
// transparent colour and a notice for every change of its pixels or size.
//
// The pixels are kept as a 32-bit QImage whatever the pixel format; the format
// decides which colours a pixel can take. A palette bitmap (1, 4 or 8 bits per
// pixel) only ever holds colours of its palette: drawing on it snaps every pixel
// to the nearest palette entry. A monochrome bitmap is the 1-bit format; its two
// palette entries (black and white unless loaded otherwise) are bit 0 and bit 1.
// Copies share their pixel data until one of them is changed.

#include "platform/Canvas.h"
#include "platform/SysColor.h"

#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tallora {

class TCanvas;

enum TPixelFormat {
    pfDevice, // the screen's format: 32 bits, any colour
    pf1bit,   // monochrome
    pf4bit,   // 16-colour palette
    pf8bit,   // 256-colour palette
};

enum TTransparentMode {
    tmAuto,  // transparent colour = bottom-left pixel (white for monochrome)
    tmFixed, // transparent colour = the colour set with SetTransparentColor
};

// A picture that cannot be loaded (malformed or unsupported bitmap data, missing file).
class TBitmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = pfDevice);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Takes a copy of the other bitmap's pixels, format, palette and transparency
    // (the pixel data is shared until one side changes); nullptr makes it empty.
    // Notifies a change.
    void Assign(const TBitmap* source);

    int Width() const;
    int Height() const;
    bool Empty() const; // width or height 0
    // New size; the pixels of the overlap stay, new pixels are white. Notifies a
    // change when the size differs.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const;
    // Converts the pixels (to a palette format: each to its nearest palette entry;
    // a palette of the wrong size is replaced by the standard one). Notifies a change.
    void SetPixelFormat(TPixelFormat format);
    bool Monochrome() const { return PixelFormat() == pf1bit; }
    void SetMonochrome(bool monochrome); // pf1bit, or back to pfDevice

    // The colour table of a palette bitmap; a device bitmap may carry a palette too
    // (a copy taken along with the picture), which does not limit its colours.
    const QVector<QRgb>& Palette() const;
    void SetPalette(const QVector<QRgb>& palette); // a palette bitmap snaps its pixels to it

    // One pixel as plain colour; out-of-range positions read as black and are not written.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color); // notifies a change

    // The drawing surface of the bitmap (created on first use; allocates the handle).
    TCanvas& Canvas();

    TTransparentMode TransparentMode() const;
    void SetTransparentMode(TTransparentMode mode);
    // Fixed mode: the colour set; automatic mode: the bottom-left pixel, white for a
    // monochrome bitmap (and for an empty one).
    TColor TransparentColor() const;
    // Sets fixed mode with this colour; clDefault sets automatic mode. Notifies a
    // change, as the images made from the bitmap depend on it.
    void SetTransparentColor(TColor color);

    // Called after every change of pixels, size, format or transparency.
    std::function<void(TBitmap* sender)> OnChange;
    void Changed();

    // Device handle: allocated by drawing on the bitmap, given back by Dormant(),
    // which keeps only the pixel data.
    bool HandleAllocated() const;
    void HandleNeeded();
    void Dormant();

    // Loads an uncompressed device-independent bitmap: a BITMAPINFOHEADER (40
    // bytes), its colour table and the pixel rows (bottom-up, or top-down for a
    // negative height), rows padded to 4 bytes; 1, 4 or 8 bits per pixel (also 24
    // and 32). A leading 14-byte file header ("BM") is accepted and skipped.
    // Throws TBitmapError for anything else; the bitmap is then unchanged.
    void LoadFromDib(QByteArrayView bytes);
    // Reads the file (also a Qt resource path ":/...") and loads it as above.
    void LoadFromFile(const QString& path);
    // Takes any QImage as a device bitmap (automatic transparency).
    void LoadFromImage(const QImage& image);

    // The pixels: Format_RGB32, size Width() x Height().
    const QImage& Image() const;
    // The pixels for writing (detached from copies, handle allocated). After writing,
    // call Changed(); a palette bitmap must be given palette colours only, or call
    // SnapToPalette() first.
    QImage& MutableImage();
    void SnapToPalette();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// The standard palettes: 2 colours (black, white), the 16 colours of the 4-bit
// format (black, maroon, green, olive, navy, purple, teal, silver, grey, red,
// lime, yellow, blue, fuchsia, aqua, white) and a 256-colour one (those 16, a
// 6 x 6 x 6 colour cube and grey steps).
QVector<QRgb> StandardPalette(TPixelFormat format);

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Bitmap.h"

#include "platform/Canvas.h"

#include <QFile>
#include <QHash>
#include <cstring>

namespace tallora {

// Keeps a picture as 32-bit pixels together with its palette, transparency and handle flag in one
// private block that the methods share. The setters and loaders that change the picture bring
// these fields up to date first and call Changed() last, so a listener sees the finished state.
// Snap is the common step that holds a palette bitmap to its colours after a resize, a conversion,
// a new palette or drawing. Width and height are stored apart from the image, which is null when
// either is 0: a bitmap of 0 by 20 still remembers its 20 when a width is set later.
struct TBitmap::Data {
    int width = 0;
    int height = 0;
    QImage image; // Format_RGB32, null while width or height is 0
    TPixelFormat format = pfDevice;
    QVector<QRgb> palette;
    TTransparentMode mode = tmAuto;
    TColor transparentColor = clDefault;
    bool handle = false;
    std::unique_ptr<TCanvas> canvas;
};

namespace {

constexpr QRgb kOpaque = 0xFF000000u;

// The exact number of entries a palette of this format must have, 0 for pfDevice. SetPixelFormat
// and SetPalette rely on it to keep the palette length in step with the format.
int PaletteSize(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 2;
    case pf4bit: return 16;
    case pf8bit: return 256;
    default: return 0;
    }
}

QImage BlankImage(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw TBitmapError("Nicht genug Speicher für ein Bitmap");
    // A new QImage has uninitialised pixels, so the fill is needed even where SetSize copies old
    // rows over it.
    image.fill(qRgb(255, 255, 255));
    return image;
}

// Maps every pixel to its nearest palette entry (squared RGB distance, the lower
// index on a tie).
void Snap(QImage& image, const QVector<QRgb>& palette)
{
    if (image.isNull() || palette.isEmpty())
        return;
    // Caches the answer for each colour met, so the palette search runs once per distinct colour
    // and not once per pixel. The palette's own colours are entered first and map to themselves.
    QHash<QRgb, QRgb> nearest;
    for (const QRgb p : palette)
        nearest.insert(p | kOpaque, p | kOpaque);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x] | kOpaque;
            auto it = nearest.constFind(c);
            if (it == nearest.constEnd()) {
                QRgb best = palette.front();
                long bestDist = -1;
                for (const QRgb p : palette) {
                    const long dr = qRed(p) - qRed(c), dg = qGreen(p) - qGreen(c), db = qBlue(p) - qBlue(c);
                    const long dist = dr * dr + dg * dg + db * db;
                    // The strict comparison keeps the earlier entry on a tie. With black and
                    // white, grey 127 is 3 * 127 * 127 = 48387 from black and 3 * 128 * 128 =
                    // 49152 from white and turns black; grey 128 turns white.
                    if (bestDist < 0 || dist < bestDist) {
                        bestDist = dist;
                        best = p;
                    }
                }
                it = nearest.insert(c, best | kOpaque);
            }
            line[x] = it.value();
        }
    }
}

// Little-endian reads from bounds-checked positions.
std::uint32_t U32(const unsigned char* p)
{
    // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
    // by 24 would not fit in a signed int. The bytes 28 00 00 00 (hex) give 40.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t U16(const unsigned char* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

[[noreturn]] void Invalid()
{
    throw TBitmapError("Bitmap ist ungültig");
}

} // namespace

QVector<QRgb> StandardPalette(TPixelFormat format)
{
    static const QRgb k16[16] = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    QVector<QRgb> pal;
    switch (format) {
    case pf1bit: pal = {qRgb(0, 0, 0), qRgb(255, 255, 255)}; break;
    case pf4bit: pal = QVector<QRgb>(std::begin(k16), std::end(k16)); break;
    case pf8bit:
        pal = QVector<QRgb>(std::begin(k16), std::end(k16));
        // The 16 fixed colours and the 216 of the cube make 232 entries; the loop after the cube
        // adds 24 greys, from 10 to 240 in steps of 10, to reach 256.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    pal.push_back(qRgb(r * 51, g * 51, b * 51));
        for (int i = 1; pal.size() < 256; ++i)
            pal.push_back(qRgb(i * 10, i * 10, i * 10));
        break;
    default: break;
    }
    return pal;
}

TBitmap::TBitmap() : d(std::make_unique<Data>()) {}

TBitmap::TBitmap(int width, int height, TPixelFormat format) : TBitmap()
{
    d->width = std::max(0, width);
    d->height = std::max(0, height);
    d->image = BlankImage(d->width, d->height);
    // No snapping is needed here: the blank image is all white, and each standard palette contains
    // white.
    if (format != pfDevice) {
        d->format = format;
        d->palette = StandardPalette(format);
    }
}

TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TBitmap* source)
{
    if (source == this)
        return;
    if (source) {
        d->width = source->d->width;
        d->height = source->d->height;
        // QImage shares its data, so this copies no pixels until one side writes. The handle flag,
        // the canvas and OnChange belong to each bitmap and are not taken over.
        d->image = source->d->image;
        d->format = source->d->format;
        d->palette = source->d->palette;
        d->mode = source->d->mode;
        d->transparentColor = source->d->transparentColor;
    } else {
        d->width = d->height = 0;
        d->image = QImage();
        d->format = pfDevice;
        d->palette.clear();
        d->mode = tmAuto;
        d->transparentColor = clDefault;
    }
    Changed();
}

int TBitmap::Width() const
{
    return d->width;
}
int TBitmap::Height() const
{
    return d->height;
}
bool TBitmap::Empty() const
{
    return d->width == 0 || d->height == 0;
}

void TBitmap::SetWidth(int width)
{
    SetSize(width, d->height);
}
void TBitmap::SetHeight(int height)
{
    SetSize(d->width, height);
}

void TBitmap::SetSize(int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == d->width && height == d->height)
        return;
    // Made before any field is touched, so a failed allocation throws and leaves the bitmap as it
    // was.
    QImage image = BlankImage(width, height);
    if (!image.isNull() && !d->image.isNull()) {
        const int w = std::min(width, d->width), h = std::min(height, d->height);
        // Copied row by row because the two images differ in row length; both are Format_RGB32,
        // hence 4 bytes per pixel.
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), d->image.constScanLine(y), size_t(w) * 4);
    }
    // The added area is white, which a loaded or assigned palette may not contain.
    if (d->format != pfDevice)
        Snap(image, d->palette);
    d->image = image;
    d->width = width;
    d->height = height;
    Changed();
}

TPixelFormat TBitmap::PixelFormat() const
{
    return d->format;
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == d->format)
        return;
    if (format != pfDevice) {
        // Going to pfDevice leaves the palette in place, so a change from pf4bit to pfDevice and
        // back finds its 16 entries again. A change from pf4bit to pf8bit needs 256 and takes the
        // standard palette.
        if (d->palette.size() != PaletteSize(format))
            d->palette = StandardPalette(format);
        Snap(d->image, d->palette);
    }
    d->format = format;
    Changed();
}

void TBitmap::SetMonochrome(bool monochrome)
{
    if (monochrome)
        SetPixelFormat(pf1bit);
    else if (d->format == pf1bit)
        SetPixelFormat(pfDevice);
}

const QVector<QRgb>& TBitmap::Palette() const
{
    return d->palette;
}

void TBitmap::SetPalette(const QVector<QRgb>& palette)
{
    // Works on a copy with alpha forced to opaque, so a caller may pass this bitmap's own
    // Palette().
    QVector<QRgb> pal;
    pal.reserve(palette.size());
    for (const QRgb p : palette)
        pal.push_back(p | kOpaque);
    if (d->format != pfDevice) {
        const int n = PaletteSize(d->format);
        if (pal.size() > n)
            pal.resize(n);
        // Missing entries become black: 3 colours given to a pf4bit bitmap are followed by 13
        // black ones. Surplus entries are cut off above.
        while (pal.size() < n)
            pal.push_back(kOpaque);
        d->palette = pal;
        Snap(d->image, d->palette);
        Changed();
    } else {
        // Stored at any length and without a notice, since no pixel changes. A later
        // SetPixelFormat uses it only if its length suits the new format.
        d->palette = pal;
    }
}

TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= d->width || y >= d->height)
        return clBlack;
    return QRgbToColor(d->image.pixel(x, y));
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= d->width || y >= d->height)
        return;
    QImage& image = MutableImage();
    image.setPixel(x, y, ColorToQRgb(color));
    if (d->format != pfDevice) {
        // Snaps a 1 by 1 copy, so that one changed pixel does not cost a pass over the whole
        // image.
        QImage one = image.copy(x, y, 1, 1);
        Snap(one, d->palette);
        image.setPixel(x, y, one.pixel(0, 0));
    }
    Changed();
}

TCanvas& TBitmap::Canvas()
{
    if (!d->canvas)
        d->canvas.reset(new TCanvas(this));
    // Set on every call, not just the first, so asking for the canvas after Dormant() marks the
    // handle as allocated again.
    d->handle = true;
    return *d->canvas;
}

TTransparentMode TBitmap::TransparentMode() const
{
    return d->mode;
}

void TBitmap::SetTransparentMode(TTransparentMode mode)
{
    if (mode == d->mode)
        return;
    if (mode == tmFixed) {
        // Freezes the colour that automatic mode gives at this moment. It must run before the mode
        // is switched, because TransparentColor() in fixed mode would return the stored clDefault.
        if (d->transparentColor == clDefault)
            d->transparentColor = TransparentColor();
    } else {
        d->transparentColor = clDefault;
    }
    d->mode = mode;
    Changed();
}

TColor TBitmap::TransparentColor() const
{
    if (d->mode == tmFixed)
        return d->transparentColor;
    // The empty case has to be caught here, as Pixel() would answer black for a position outside
    // the picture.
    if (d->format == pf1bit || Empty())
        return clWhite;
    return Pixel(0, d->height - 1);
}

void TBitmap::SetTransparentColor(TColor color)
{
    if (color == clDefault) {
        d->mode = tmAuto;
        d->transparentColor = clDefault;
    } else {
        d->mode = tmFixed;
        d->transparentColor = color;
    }
    Changed();
}

void TBitmap::Changed()
{
    if (OnChange)
        OnChange(this);
}

bool TBitmap::HandleAllocated() const
{
    return d->handle;
}
void TBitmap::HandleNeeded()
{
    d->handle = true;
}
void TBitmap::Dormant()
{
    d->handle = false;
}

void TBitmap::LoadFromDib(QByteArrayView bytes)
{
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype size = bytes.size();
    qsizetype pixelOffset = -1; // from the file header, relative to the info header
    if (size >= 14 && base[0] == 'B' && base[1] == 'M') {
        const std::uint32_t offBits = U32(base + 10);
        base += 14;
        size -= 14;
        if (offBits < 14 || qsizetype(offBits - 14) > size)
            Invalid();
        // Rebased to the info header, where base now points. A 1-bit file with pixels at 62 gives
        // 48, which is 40 header bytes plus 2 table entries of 4 bytes.
        pixelOffset = qsizetype(offBits) - 14;
    }
    if (size < 40)
        Invalid();
    const std::uint32_t headerSize = U32(base);
    const std::int32_t width = std::int32_t(U32(base + 4));
    const std::int32_t rawHeight = std::int32_t(U32(base + 8));
    const std::uint16_t planes = U16(base + 12);
    const std::uint16_t bits = U16(base + 14);
    const std::uint32_t compression = U32(base + 16);
    const std::uint32_t colorsUsed = U32(base + 32);
    if ((headerSize != 40 && headerSize != 108 && headerSize != 124) || qsizetype(headerSize) > size)
        Invalid();
    if (planes != 1 || compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        Invalid();
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        Invalid();
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -std::int64_t(rawHeight) : rawHeight;
    // Besides each side, the area is capped at 2^26 pixels: 32768 by 2048 just passes. This also
    // keeps the size sums below far inside 64 bits.
    if (width > 32768 || height > 32768 || std::int64_t(width) * height > (std::int64_t(1) << 26))
        Invalid();

    const std::int64_t maxColors = bits <= 8 ? (std::int64_t(1) << bits) : 0;
    std::int64_t tableSize = colorsUsed;
    if (bits <= 8) {
        // A count of 0 stands for the full table of the bit depth. With 24 or 32 bits a table of
        // up to 256 entries is skipped over, not read.
        if (tableSize == 0)
            tableSize = maxColors;
        if (tableSize > maxColors)
            Invalid();
    } else if (tableSize > 256) {
        Invalid();
    }
    const std::int64_t tableEnd = std::int64_t(headerSize) + tableSize * 4;
    if (tableEnd > size)
        Invalid();
    QVector<QRgb> palette;
    for (std::int64_t i = 0; i < tableSize && bits <= 8; ++i) {
        const unsigned char* q = base + headerSize + i * 4;
        palette.push_back(qRgb(q[2], q[1], q[0]));
    }
    // A short table is filled up with black, so every index a pixel can hold is valid in the row
    // loop and the length matches PaletteSize.
    while (bits <= 8 && palette.size() < maxColors)
        palette.push_back(qRgb(0, 0, 0));

    // Rounds the row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 units, so 16 bytes.
    const std::int64_t stride = ((std::int64_t(width) * bits + 31) / 32) * 4;
    const std::int64_t start = pixelOffset >= 0 ? pixelOffset : tableEnd;
    if (start < tableEnd || start + stride * height > size)
        Invalid();

    QImage image(width, int(height), QImage::Format_RGB32);
    if (image.isNull())
        Invalid();
    for (std::int64_t row = 0; row < height; ++row) {
        const unsigned char* src = base + start + row * stride;
        const int y = int(topDown ? row : height - 1 - row);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bits) {
            // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 reads byte 1 shifted
            // right by 5; at 4 bits, x = 3 reads the low half of byte 1.
            case 1: line[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: line[x] = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]; break;
            case 8: line[x] = palette[src[x]]; break;
            case 24: line[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]); break;
            default: line[x] = qRgb(src[x * 4 + 2], src[x * 4 + 1], src[x * 4]); break;
            }
        }
    }

    // Fields are written only from here on, after every check and the decoding, which is what
    // leaves the bitmap unchanged when an exception is thrown.
    d->width = width;
    d->height = int(height);
    d->image = image;
    d->format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : pfDevice;
    d->palette = palette;
    d->handle = true;
    Changed();
}

void TBitmap::LoadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TBitmapError(QStringLiteral("Bitmap %1 kann nicht geladen werden").arg(path).toStdString());
    // A file that yields no data is turned down by the size check in LoadFromDib.
    LoadFromDib(file.readAll());
}

void TBitmap::LoadFromImage(const QImage& image)
{
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    d->width = rgb.width();
    d->height = rgb.height();
    d->image = rgb.isNull() || d->width == 0 || d->height == 0 ? QImage() : rgb;
    d->format = pfDevice;
    d->palette.clear();
    d->handle = true;
    Changed();
}

const QImage& TBitmap::Image() const
{
    return d->image;
}

QImage& TBitmap::MutableImage()
{
    // Hands out the stored image itself. Qt separates it from its copies when a non-const accessor
    // such as bits() or scanLine() is used.
    d->handle = true;
    return d->image;
}

void TBitmap::SnapToPalette()
{
    if (d->format != pfDevice)
        Snap(d->image, d->palette);
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
// TBitmap: loading device-independent bitmaps, transparency, change notices, copies.

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "test_bitmap_grid.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace tallora {
namespace {

using test::Grid;
using test::GridOf;

// Appends v with its lowest byte first, whatever the byte order of the host, as the DIB and BMP
// headers want it: 0x01020304 becomes 04 03 02 01.
void Put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
void Put16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// A DIB as a bitmap resource stores it: header, colour table, bottom-up rows of
// palette indexes, each row padded to 4 bytes. rows[y][x] is the index of (x, y).
QByteArray MakeDib(int bits, const std::vector<QRgb>& palette, const std::vector<std::vector<int>>& rows)
{
    // The first row sets the width for all, so rows must not be empty and no later row may be
    // shorter than the first.
    const int width = int(rows[0].size()), height = int(rows.size());
    QByteArray b;
    Put32(b, 40);
    Put32(b, std::uint32_t(width));
    Put32(b, std::uint32_t(height));
    Put16(b, 1);
    Put16(b, std::uint16_t(bits));
    // These fields start at offset 16, so the colour count lands at offset 32; the malformed-data
    // test patches the header by such offsets.
    for (int i = 0; i < 6; ++i)
        Put32(b, i == 4 ? std::uint32_t(palette.size()) : 0); // compression, size, ppm x/y, colours used, important
    // An entry is blue, green, red and a zero byte, the reverse of the order in which qRgb takes
    // its arguments.
    for (QRgb c : palette) {
        b.append(char(qBlue(c)));
        b.append(char(qGreen(c)));
        b.append(char(qRed(c)));
        b.append('\0');
    }
    // Rounds the row's bits up to whole 32-bit units, then counts bytes: 3 pixels of 4 bits give
    // (12 + 31) / 32 * 4 = 4, and 5 pixels of 8 bits give (40 + 31) / 32 * 4 = 8.
    const int stride = (width * bits + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 shifts by
            // 4 and x = 1 by 0, so indexes 9, 15, 3 become the bytes 9F 30. The OR keeps the
            // neighbours already packed into the same byte.
            row[bit / 8] = char(row[bit / 8] | (rows[y][x] << (8 - bits - bit % 8)));
        }
        b.append(row);
    }
    return b;
}

// The order matters, because the tests pass positions in this table: 9, 15 and 3 must stay red,
// white and olive for the grid "rwo".
const std::vector<QRgb> kPal4 = {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                                 qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                                 qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                                 qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
const test::Palette kNames = {{'k', clBlack}, {'o', clOlive}, {'r', clRed},    {'w', clWhite},
                              {'g', clGray},  {'b', clBlue},  {'y', clYellow}, {'n', clNavy}};

TEST(BitmapDib, LoadsPaletteFormatsWithPaddedBottomUpRows)
{
    struct Case {
        int bits;
        std::vector<QRgb> palette;
        std::vector<std::vector<int>> rows;
        TPixelFormat format;
        Grid expected;
    } cases[] = {
        // 3 pixels of 4 bits: 2 bytes of data padded to 4 per row.
        {4, kPal4, {{9, 15, 3}, {3, 8, 0}}, pf4bit, {"rwo", "ogk"}},
        // 10 pixels of 1 bit: 2 bytes padded to 4.
        {1,
         {qRgb(0, 0, 0), qRgb(255, 255, 255)},
         {{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
         pf1bit,
         {"wkkkkkkkkw", "kwwwwwwwwk"}},
        // 5 pixels of 8 bits with a short colour table: 5 bytes padded to 8.
        {8, {qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(0, 0, 128)}, {{0, 1, 2, 1, 0}}, pf8bit, {"bynyb"}},
    };
    for (const Case& c : cases) {
        TBitmap b;
        b.LoadFromDib(MakeDib(c.bits, c.palette, c.rows));
        EXPECT_EQ(b.PixelFormat(), c.format) << c.bits;
        EXPECT_EQ(GridOf(b, kNames), c.expected) << c.bits;
    }
}

TEST(BitmapDib, PaletteAndFileHeader)
{
    TBitmap b;
    const QByteArray dib = MakeDib(4, kPal4, {{1, 2}});
    // The file header is 14 bytes: these two letters, the file size, four zero bytes and the
    // offset of the pixels. That offset counts from the start of the file: 14 + 40 for the headers
    // + 64 for sixteen colours = 118.
    QByteArray file("BM");
    Put32(file, std::uint32_t(14 + dib.size()));
    Put32(file, 0);
    Put32(file, 14 + 40 + 16 * 4);
    file.append(dib);
    b.LoadFromDib(file);
    ASSERT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Pixel(0, 0), clMaroon);
    EXPECT_EQ(b.Pixel(1, 0), clGreen);
    EXPECT_EQ(b.Palette(), QVector<QRgb>(kPal4.begin(), kPal4.end()));
}

TEST(BitmapDib, RejectsMalformedDataAndKeepsThePicture)
{
    const QByteArray good = MakeDib(4, kPal4, {{1, 2, 3}, {4, 5, 6}});
    // Returns a copy of the good DIB with size bytes at offset overwritten, lowest byte first; the
    // good one stays intact for the next case.
    auto patched = [&](int offset, std::uint32_t value, int size = 4) {
        QByteArray b = good;
        for (int i = 0; i < size; ++i)
            b[offset + i] = char((value >> (8 * i)) & 0xFF);
        return b;
    };
    // Each entry spoils one thing in a DIB of 40 + 64 + 2 * 4 = 112 bytes. The last one claims its
    // pixels start at 65535 in a file of 126 bytes; its offset needs the explicit length 4, as the
    // literal contains zero bytes.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"short header", good.left(39)},
        {"header size 12", patched(0, 12)},
        {"zero width", patched(4, 0)},
        {"negative width", patched(4, std::uint32_t(-3))},
        {"zero height", patched(8, 0)},
        {"huge", patched(4, 1u << 20)},
        {"two planes", patched(12, 2, 2)},
        {"16 bits", patched(14, 16, 2)},
        {"run-length compression", patched(16, 2)},
        {"more colours than 4 bits hold", patched(32, 17)},
        {"colour table cut", good.left(40 + 10)},
        {"pixel rows cut", good.left(good.size() - 1)},
        {"file header pointing past the end",
         QByteArray("BM") + QByteArray(8, '\0') + QByteArray("\xff\xff\x00\x00", 4) + good},
    };
    for (const auto& c : cases) {
        // A size and colour that the good DIB does not have, so a load that altered the bitmap
        // before throwing would show.
        TBitmap b(1, 1);
        b.SetPixel(0, 0, clRed);
        EXPECT_THROW(b.LoadFromDib(c.bytes), TBitmapError) << c.what;
        EXPECT_EQ(b.Width(), 1) << c.what;
        EXPECT_EQ(b.Pixel(0, 0), clRed) << c.what;
    }
}

TEST(BitmapDib, ProgramResources)
{
    TBitmap b;
    b.LoadFromFile(QStringLiteral(TALLORA_SOURCE_DIR "/resources/glyphs/BBOKX.dib"));
    EXPECT_EQ(b.Width(), 36);
    EXPECT_EQ(b.Height(), 18);
    EXPECT_EQ(b.PixelFormat(), pf4bit);
    // No transparent colour was set, so this is the automatic one, read from the bottom-left pixel
    // of the glyph.
    EXPECT_EQ(b.TransparentColor(), clOlive);
    // The web button's 256-colour logo, stored as a file with its file header.
    b.LoadFromFile(QStringLiteral(TALLORA_SOURCE_DIR "/resources/wwwlogo.bmp"));
    EXPECT_EQ(b.Width(), 24);
    EXPECT_EQ(b.Height(), 25);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Palette().size(), 256);
    // A file that cannot be read raises the same exception type as malformed data, so callers need
    // only one handler.
    EXPECT_THROW(b.LoadFromFile(QStringLiteral("/nonexistent/BBNONE.dib")), TBitmapError);
}

TEST(Bitmap, TransparentColourModes)
{
    TBitmap b(3, 2);
    // Row 1 is the bottom of this bitmap. The top-left pixel gets another colour, so that picking
    // the wrong corner would fail.
    b.SetPixel(0, 1, clTeal);
    b.SetPixel(0, 0, clRed);
    EXPECT_EQ(b.TransparentMode(), tmAuto);
    EXPECT_EQ(b.TransparentColor(), clTeal) << "bottom-left pixel";
    b.SetTransparentColor(clFuchsia);
    EXPECT_EQ(b.TransparentMode(), tmFixed);
    EXPECT_EQ(b.TransparentColor(), clFuchsia);
    // clDefault is not stored as a fixed colour; it switches back to the automatic mode, and the
    // corner counts again.
    b.SetTransparentColor(clDefault);
    EXPECT_EQ(b.TransparentMode(), tmAuto);
    EXPECT_EQ(b.TransparentColor(), clTeal);

    TBitmap mono(2, 2, pf1bit);
    // A black corner makes the answer differ from what the corner rule would give.
    mono.SetPixel(0, 1, clBlack);
    EXPECT_EQ(mono.TransparentColor(), clWhite) << "white for monochrome, whatever the corner";
}

TEST(Bitmap, EveryChangeIsNotified)
{
    TBitmap other(2, 2);
    const struct {
        const char* what;
        std::function<void(TBitmap&)> change;
    } cases[] = {
        {"size", [](TBitmap& b) { b.SetSize(5, 4); }},
        {"width", [](TBitmap& b) { b.SetWidth(1); }},
        {"pixel", [](TBitmap& b) { b.SetPixel(1, 1, clRed); }},
        {"canvas",
         [](TBitmap& b) {
             b.Canvas().FillRect(TRect{0, 0, 1, 1});
         }},
        {"assign", [&](TBitmap& b) { b.Assign(&other); }},
        {"assign none", [](TBitmap& b) { b.Assign(nullptr); }},
        {"load", [](TBitmap& b) { b.LoadFromDib(MakeDib(4, kPal4, {{1}})); }},
        {"format", [](TBitmap& b) { b.SetPixelFormat(pf4bit); }},
        {"transparent colour", [](TBitmap& b) { b.SetTransparentColor(clRed); }},
    };
    // Every change starts from a fresh 3 x 3 bitmap, and the handler is attached only after
    // construction. At least one notice is required rather than exactly one, so a change made in
    // several steps may report more than once.
    for (const auto& c : cases) {
        TBitmap b(3, 3);
        int changes = 0;
        b.OnChange = [&](TBitmap* sender) {
            EXPECT_EQ(sender, &b);
            ++changes;
        };
        c.change(b);
        EXPECT_GE(changes, 1) << c.what;
    }
    TBitmap b(3, 3);
    int changes = 0;
    b.OnChange = [&](TBitmap*) { ++changes; };
    // Both setters get the value the bitmap already has, which must count as no change; this also
    // relies on a new bitmap being pfDevice.
    b.SetSize(3, 3);
    b.SetPixelFormat(pfDevice);
    EXPECT_EQ(changes, 0) << "no change, no notice";
}

TEST(Bitmap, ResizeKeepsTheOverlapAndAddsWhite)
{
    TBitmap b(2, 2);
    b.Canvas().Brush.Color = clNavy;
    b.Canvas().FillRect(TRect{0, 0, 2, 2});
    // One side grows while the other shrinks: (0, 0) and (1, 0) stay navy, the new column 2 is
    // white, and row 1 is dropped.
    b.SetSize(3, 1);
    EXPECT_EQ(GridOf(b, kNames), (Grid{"nnw"}));
}

TEST(Bitmap, CopiesAreIndependent)
{
    TBitmap a(2, 1);
    a.SetPixel(0, 0, clRed);
    a.SetTransparentColor(clBlue);
    TBitmap b;
    b.Assign(&a);
    // The copy is altered both by SetPixel and through its canvas, since either way of writing
    // could reach pixels still shared with the source. Pixel 1 of the source was never painted and
    // must stay white.
    b.SetPixel(0, 0, clYellow);
    b.Canvas().Brush.Color = clNavy;
    b.Canvas().FillRect(TRect{1, 0, 2, 1});
    EXPECT_EQ(GridOf(a, kNames), (Grid{"rw"}));
    EXPECT_EQ(GridOf(b, kNames), (Grid{"yn"}));
    EXPECT_EQ(b.TransparentColor(), clBlue);
}

TEST(Bitmap, PaletteFormatsKeepToTheirPalette)
{
    TBitmap b(2, 1);
    // Converting picks the nearest palette colour: this one becomes pure red, and grey 100 becomes
    // grey 128, 28 away in each channel, instead of black, 100 away.
    b.SetPixel(0, 0, RGB(250, 10, 5)); // nearly red
    b.SetPixel(1, 0, RGB(100, 100, 100));
    b.SetPixelFormat(pf4bit);
    EXPECT_EQ(GridOf(b, kNames), (Grid{"rg"}));
    // Starts from the 4-bit result, not the first colours. Red differs from black in one channel
    // but from white in two, so it turns black; grey 128 is 128 from black and 127 from white.
    b.SetPixelFormat(pf1bit);
    EXPECT_EQ(GridOf(b, kNames), (Grid{"kw"})) << "grey 128 lies nearer to white";
    // The palette also binds later writes: 240 is not stored but becomes white.
    b.SetPixel(1, 0, RGB(240, 240, 240));
    EXPECT_EQ(b.Pixel(1, 0), clWhite);
}

TEST(Bitmap, DormantKeepsThePixels)
{
    TBitmap b(2, 2);
    b.Canvas().Brush.Color = clOlive;
    b.Canvas().FillRect(TRect{0, 0, 2, 2});
    // Checked first, so that the false after Dormant means a released handle and not one that
    // never existed.
    EXPECT_TRUE(b.HandleAllocated());
    int changes = 0;
    // Attached after the fill, so only notices from Dormant and the calls after it are counted.
    b.OnChange = [&](TBitmap*) { ++changes; };
    b.Dormant();
    EXPECT_FALSE(b.HandleAllocated());
    EXPECT_EQ(b.Pixel(1, 1), clOlive);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace tallora

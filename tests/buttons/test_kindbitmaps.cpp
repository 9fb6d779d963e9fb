// SPDX-License-Identifier: GPL-3.0-or-later
// The kind bitmaps, the two program glyphs and the kind captions: the resources as
// stored, byte for byte where the layout is fixed, and their loading rules.

#include "buttons/ButtonsXP.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace tallora;

namespace {

// Checks the button pictures and captions at two levels. The stored DIB resources are read byte by
// byte through Dib, which shares no code with the bitmap loader, so an error in the loader cannot
// hide one in the data. KindGlyph, TKindBitmaps and KindCaption are then tested for what they
// return, for loading once and for failures. The tests on raw data must check the byte count
// first, as Dib reads at fixed offsets without range checks.
const auto* const kEnv = test::AddQtTestApp<QApplication>({.name = "test_kindbitmaps"});

// A stored 4-bit DIB, read independently of the platform's loader.
struct Dib {
    QByteArray bytes;
    // Copies the bytes because the offset need not be aligned for the type. The fields are stored
    // little-endian, so this reads them correctly only on a little-endian host.
    std::uint32_t U32(int at) const
    {
        std::uint32_t v;
        std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    }
    std::int32_t I32(int at) const { return std::int32_t(U32(at)); }
    std::uint16_t U16(int at) const
    {
        std::uint16_t v;
        std::memcpy(&v, bytes.constData() + at, 2);
        return v;
    }
    int Width() const { return I32(4); }
    int Height() const { return I32(8); }
    // The 16 entries of 4 bytes follow the 40-byte header and are stored as blue, green, red,
    // reserved, hence the reversed order here.
    QRgb PaletteEntry(int i) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + 40 + 4 * i;
        return qRgb(p[2], p[1], p[0]);
    }
    // Colour index of (x, y), y counted from the top.
    int Index(int x, int y) const
    {
        // Rows are padded to whole 4-byte units. For width 36: 144 bits, (144 + 31) / 32 = 5
        // units, 20 bytes, of which 18 hold pixels.
        const int stride = ((Width() * 4 + 31) / 32) * 4;
        const int row = Height() - 1 - y; // rows are stored bottom-up
        // Pixels start at 40 + 64 = 104, two to a byte with the left one in the high half. In an
        // 18-row bitmap (0, 17) is in stored row 0, byte 104, and (1, 17) is the low half of the
        // same byte.
        const auto byte = static_cast<unsigned char>(bytes[40 + 64 + row * stride + x / 2]);
        return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
    }
    QRgb Colour(int x, int y) const { return PaletteEntry(Index(x, y)); }
    // The colours used in the cell [x0, x0 + w).
    std::set<QRgb> CellColours(int x0, int w) const
    {
        std::set<QRgb> used;
        for (int y = 0; y < Height(); ++y)
            for (int x = x0; x < x0 + w; ++x)
                used.insert(Colour(x, y));
        return used;
    }
};

Dib ReadResource(const QString& name)
{
    InitButtonResources();
    QFile f(QStringLiteral(":/glyphs/") + name + QStringLiteral(".dib"));
    // An ASSERT is not possible in a function that returns a value. After a failed open the result
    // is an empty Dib, which the size checks of the callers stop before any field is read.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return Dib{f.readAll()};
}

// PaletteEntry also builds its values with qRgb, so the alpha parts agree and colours compare
// directly. midGrey differs from grey by one step per channel and is what the globe's disabled
// cell uses.
const QRgb black = qRgb(0, 0, 0), maroon = qRgb(128, 0, 0), green = qRgb(0, 128, 0), olive = qRgb(128, 128, 0),
           navy = qRgb(0, 0, 128), purple = qRgb(128, 0, 128), teal = qRgb(0, 128, 128), silver = qRgb(192, 192, 192),
           grey = qRgb(128, 128, 128), red = qRgb(255, 0, 0), lime = qRgb(0, 255, 0), yellow = qRgb(255, 255, 0),
           blue = qRgb(0, 0, 255), fuchsia = qRgb(255, 0, 255), aqua = qRgb(0, 255, 255), white = qRgb(255, 255, 255),
           midGrey = qRgb(127, 127, 127);
// The order is part of the check, since pixels store positions in this table: olive is index 3.
const QRgb kStandard16[16] = {black, maroon, green, olive,  navy, purple,  teal, silver,
                              grey,  red,    lime,  yellow, blue, fuchsia, aqua, white};

struct KindBitmapCase {
    TBitBtnXPKind kind;
    const char* name;
    int height;
    // Header, palette and rows together: 40 + 64 + 18 * 20 = 464, or 484 with 19 rows.
    int bytes;
    std::set<QRgb> normalColours;   // exactly these in the left cell
    std::set<QRgb> disabledColours; // exactly these in the right cell
};

// Shared by all kinds except bkClose, whose disabled cell also contains silver.
const std::set<QRgb> kDisabled = {olive, grey, white};

class KindBitmapFile : public ::testing::TestWithParam<KindBitmapCase> {};

TEST_P(KindBitmapFile, IsAnUncompressed4BitDibOfTheGivenLayout)
{
    const KindBitmapCase& c = GetParam();
    const Dib dib = ReadResource(c.name);
    // Has to be an ASSERT placed before the field reads, which would run past the end of a shorter
    // resource.
    ASSERT_EQ(dib.bytes.size(), c.bytes);
    EXPECT_EQ(dib.U32(0), 40u); // BITMAPINFOHEADER, no file header before it
    EXPECT_EQ(dib.Width(), 36);
    EXPECT_EQ(dib.Height(), c.height); // positive: bottom-up rows
    EXPECT_EQ(dib.U16(12), 1);         // planes
    EXPECT_EQ(dib.U16(14), 4);         // bits per pixel
    EXPECT_EQ(dib.U32(16), 0u);        // BI_RGB
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dib.PaletteEntry(i), kStandard16[i]) << "palette entry " << i;
    // The first stored pixel is the bottom-left one: olive, the transparent colour.
    EXPECT_EQ(static_cast<unsigned char>(dib.bytes[104]) >> 4, 3);
    EXPECT_EQ(dib.Colour(0, c.height - 1), olive);
    // Both cells on an olive ground, the picture in the described colours.
    EXPECT_EQ(dib.Colour(0, 0), olive);
    EXPECT_EQ(dib.Colour(18, c.height - 1), olive);
    // Compares whole sets, so a colour that is missing fails just as an extra one does.
    EXPECT_EQ(dib.CellColours(0, 18), c.normalColours);
    EXPECT_EQ(dib.CellColours(18, 18), c.disabledColours);
}

// The resource name becomes the last part of each test name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindBitmapFile,
    ::testing::Values(KindBitmapCase{bkOK, "BBOKX", 18, 464, {olive, green, lime, navy}, kDisabled},
                      KindBitmapCase{bkCancel, "BBCANCELX", 18, 464, {olive, maroon, red, grey}, kDisabled},
                      KindBitmapCase{bkHelp, "BBHELPX", 18, 464, {olive, teal, aqua, navy}, kDisabled},
                      KindBitmapCase{bkYes, "BBYESX", 18, 464, {olive, green, lime, navy}, kDisabled},
                      KindBitmapCase{bkNo, "BBNOX", 18, 464, {olive, maroon, red, grey}, kDisabled},
                      KindBitmapCase{bkClose,
                                     "BBCLOSEX",
                                     18,
                                     464,
                                     {olive, navy, purple, fuchsia, black, aqua, white, lime, grey},
                                     {olive, grey, white, silver}},
                      KindBitmapCase{bkAbort, "BBABORTX", 18, 464, {olive, maroon, red, grey}, kDisabled},
                      KindBitmapCase{bkRetry, "BBRETRYX", 18, 464, {olive, green, lime, navy}, kDisabled},
                      KindBitmapCase{bkIgnore, "BBIGNOREX", 18, 464, {olive, green, teal, lime}, kDisabled},
                      KindBitmapCase{bkAll, "BBALLX", 19, 484, {olive, green, lime, navy}, kDisabled}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares all bytes, header and palette included. Equal colour sets alone would not show this:
// BBRETRYX has the same set as BBOKX, for example.
TEST(KindBitmapFile, TheSharedPicturesArePixelForPixelTheSame)
{
    EXPECT_EQ(ReadResource("BBYESX").bytes, ReadResource("BBOKX").bytes);
    EXPECT_EQ(ReadResource("BBABORTX").bytes, ReadResource("BBCANCELX").bytes);
}

TEST(ProgramGlyphs, BulbAndGlobeHoldANormalAndADisabledCell)
{
    struct Case {
        const char* name;
        QRgb ground;
        std::set<QRgb> normalAllowed;
        std::set<QRgb> disabled;
    };
    for (const Case& c : {Case{"BULB", olive, {olive, black, yellow, white, silver, grey}, {olive, grey, white}},
                          Case{"GLOBE", purple, {purple, blue, navy, olive}, {purple, midGrey, white}}}) {
        SCOPED_TRACE(c.name);
        const Dib dib = ReadResource(c.name);
        // A row of 32 pixels takes 16 bytes without padding, so the total is 360.
        ASSERT_EQ(dib.bytes.size(), 40 + 64 + 16 * 16);
        EXPECT_EQ(dib.Width(), 32);
        EXPECT_EQ(dib.Height(), 16);
        EXPECT_EQ(dib.U16(14), 4);
        EXPECT_EQ(dib.U32(16), 0u);
        EXPECT_EQ(dib.Colour(0, 15), c.ground);
        EXPECT_EQ(dib.Colour(16, 15), c.ground);
        const std::set<QRgb> normal = dib.CellColours(0, 16);
        // The normal cell may use a part of the allowed colours, so this loop alone would accept a
        // cell of plain ground; the minimum of three colours below rules that out.
        for (QRgb used : normal)
            EXPECT_TRUE(c.normalAllowed.count(used)) << std::hex << used;
        EXPECT_GE(normal.size(), 3u);
        EXPECT_EQ(dib.CellColours(16, 16), c.disabled);
    }
}

TEST(KindGlyph, LoadsEachKindOnceAsAFourBitBitmapWithOliveTransparency)
{
    for (TBitBtnXPKind kind : {bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll}) {
        SCOPED_TRACE(int(kind));
        TBitmap* bitmap = KindGlyph(kind);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->Width(), 36);
        EXPECT_EQ(bitmap->Height(), kind == bkAll ? 19 : 18);
        EXPECT_EQ(bitmap->PixelFormat(), pf4bit);
        EXPECT_EQ(bitmap->TransparentColor(), clOlive);
        // The second call must return the same object, so callers share one bitmap per kind and a
        // change made through one pointer is seen by all.
        EXPECT_EQ(KindGlyph(kind), bitmap);
    }
    // bkCustom has no picture of its own and is refused like a value outside the kinds, not
    // answered with null.
    EXPECT_THROW(KindGlyph(bkCustom), std::out_of_range);
    EXPECT_THROW(KindGlyph(TBitBtnXPKind(11)), std::out_of_range);
}

TEST(KindBitmaps, AResourceThatFailsLeavesAnEmptyEntryAndIsNotTriedAgain)
{
    int attempts = 0;
    // The loader is passed in, so the test can make each load fail and count how often the table
    // tries.
    TKindBitmaps table([&](TBitmap&, const char* name) {
        ++attempts;
        throw TBitmapError(std::string("cannot load ") + name);
    });
    EXPECT_FALSE(table.HasEntry(bkHelp));
    EXPECT_THROW(table.Get(bkHelp), TBitmapError);
    // The entry outlives the exception. A second Get therefore returns the empty bitmap without
    // throwing or calling the loader, and only the first caller learns of the failure.
    EXPECT_TRUE(table.HasEntry(bkHelp));
    TBitmap* empty = table.Get(bkHelp);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->Empty());
    EXPECT_EQ(attempts, 1);
    EXPECT_THROW(table.Get(bkNo), TBitmapError); // another kind is tried on its own
    EXPECT_EQ(attempts, 2);
}

TEST(KindCaptions, ComeFromTheStringTable)
{
    struct Case {
        TBitBtnXPKind kind;
        int id;
        const char* text;
    };
    // Looks each text up by id and by kind, which tells a wrong text in the table from a wrong id
    // chosen for a kind.
    for (const Case& c : {Case{bkOK, 65331, "OK"}, Case{bkCancel, 65332, "Cancel"}, Case{bkYes, 65333, "&Yes"},
                          Case{bkNo, 65334, "&No"}, Case{bkHelp, 65335, "&Help"}, Case{bkClose, 65336, "&Close"},
                          Case{bkIgnore, 65337, "&Ignore"}, Case{bkRetry, 65338, "&Retry"},
                          Case{bkAbort, 65339, "Abort"}, Case{bkAll, 65340, "&All"}}) {
        EXPECT_EQ(LoadStringResource(c.id), QString::fromLatin1(c.text)) << c.id;
        EXPECT_EQ(KindCaption(c.kind), QString::fromLatin1(c.text)) << c.id;
    }
    EXPECT_EQ(KindCaption(bkCustom), QString());
    // The ids just below and above the range 65331 to 65340 give an empty string, not an error.
    EXPECT_EQ(LoadStringResource(65330), QString());
    EXPECT_EQ(LoadStringResource(65341), QString());
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG decoding through libjpeg: colours and row layout of decoded pictures, and bad
// pictures reported as errors instead of ending the process.
#include "platform/JpegImage.h"
#include "test_jpeg_markers.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using tallora::DecodeJpeg;
using tallora::JpegError;

QByteArray Fixture(const char* name)
{
    QFile f(QStringLiteral(TALLORA_TEST_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

void ExpectNear(QRgb actual, QRgb expected, int tolerance, const char* where)
{
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance) << where;
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance) << where;
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance) << where;
}

struct DecodeCase {
    const char* file;
    int tolerance;
};

class JpegDecode : public ::testing::TestWithParam<DecodeCase> {};

// The quadrant fixtures (see fixtures/make-jpeg-fixtures.sh): 21 x 16, an odd width, so
// a row-stride or channel-order fault shows as a wrong colour in some quadrant.
TEST_P(JpegDecode, QuadrantColoursLandWhereTheyWereDrawn)
{
    const QImage image = DecodeJpeg(Fixture(GetParam().file));
    ASSERT_EQ(image.size(), QSize(21, 16));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    const int tol = GetParam().tolerance;
    ExpectNear(image.pixel(3, 3), qRgb(200, 30, 30), tol, "top left, red");
    ExpectNear(image.pixel(15, 3), qRgb(30, 160, 60), tol, "top right, green");
    ExpectNear(image.pixel(3, 12), qRgb(40, 60, 200), tol, "bottom left, blue");
    ExpectNear(image.pixel(15, 12), qRgb(220, 200, 90), tol, "bottom right, yellow");
    ExpectNear(image.pixel(20, 15), qRgb(220, 200, 90), tol, "last pixel");
}

INSTANTIATE_TEST_SUITE_P(Files, JpegDecode,
                         ::testing::Values(DecodeCase{"quad-baseline-444.jpg", 4},
                                           DecodeCase{"quad-progressive-420.jpg", 16}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             n = n.substr(0, n.find('.'));
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

TEST(JpegDecodeGrey, GreyPictureBecomesEqualRgb)
{
    const QImage image = DecodeJpeg(Fixture("grey.jpg"));
    ASSERT_EQ(image.size(), QSize(9, 9));
    ExpectNear(image.pixel(4, 4), qRgb(100, 100, 100), 2, "centre");
    ExpectNear(image.pixel(8, 8), qRgb(100, 100, 100), 2, "corner");
}

// Each bad input must come back as a JpegError; the default libjpeg handler would
// have ended the test process instead.
TEST(JpegDecodeErrors, BadPicturesThrow)
{
    const QByteArray good = Fixture("quad-progressive-420.jpg");
    ASSERT_FALSE(good.isEmpty());

    QByteArray headerOnly = good;
    {
        const auto segments = tallora::testing::ReadJpegSegments(good);
        ASSERT_TRUE(segments.has_value());
        headerOnly.truncate(segments->back().offset + 4 + segments->back().payload.size() + 5);
    }

    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("this is not a picture, just words in a file")},
        {"SOI only", QByteArray("\xFF\xD8", 2)},
        {"cut in the middle of the scans", good.left(good.size() / 2)},
        {"cut right after the scan header", headerOnly},
        {"CMYK", Fixture("cmyk.jpg")},
    };
    for (const auto& c : cases)
        EXPECT_THROW(DecodeJpeg(c.data), JpegError) << c.what;
}

// A header may claim any size up to 65500 x 65500; such a picture is refused before its
// pixel memory is asked for.
TEST(JpegDecodeErrors, HugeDeclaredSizeIsRefusedBeforeDecoding)
{
    QByteArray data = Fixture("quad-baseline-444.jpg");
    const auto segments = tallora::testing::ReadJpegSegments(data);
    ASSERT_TRUE(segments.has_value());
    const auto* sof = tallora::testing::FindSegment(*segments, 0xC0);
    ASSERT_NE(sof, nullptr);
    const qsizetype height = sof->offset + 5; // FF C0, length (2), precision (1)
    for (qsizetype i = height; i < height + 4; ++i)
        data[i] = char(0xFD); // 65021 x 65021
    try {
        DecodeJpeg(data);
        FAIL() << "no error";
    } catch (const JpegError& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

TEST(JpegReadFile, MissingFileIsAnError)
{
    EXPECT_THROW(tallora::ReadJpegFile(QStringLiteral(TALLORA_TEST_FIXTURES "/no-such.jpg")), JpegError);
    const QImage fromFile = tallora::ReadJpegFile(QStringLiteral(TALLORA_TEST_FIXTURES "/grey.jpg"));
    EXPECT_EQ(fromFile.size(), QSize(9, 9));
}

} // namespace

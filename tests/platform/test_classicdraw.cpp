// SPDX-License-Identifier: GPL-3.0-or-later
// The classic push face and the focus rectangle, pixel by pixel.

#include "platform/ClassicDraw.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

using namespace tallora;

namespace {

// Distinct colours for every role the classic look uses, so a swapped colour shows.
const QRgb kFace = qRgb(212, 208, 200);
// Slightly off pure white, so that a face drawn with a fixed white instead of the palette's colour
// shows as '?'.
const QRgb kHighlight = qRgb(255, 255, 250);
const QRgb kShadow = qRgb(128, 120, 110);
const QRgb kDarkShadow = qRgb(10, 20, 30);
// Belongs to no palette role, which tells a pixel never drawn from one drawn in any colour of the
// look.
const QRgb kGround = qRgb(1, 2, 3);

// The palette can only be set once the application exists, hence afterStart. Mind the names: Qt's
// Dark is the shadow here, and Qt's Shadow is the dark shadow.
const auto* const kEnv = test::AddQtTestApp<QApplication>({.name = "test_classicdraw", .afterStart = [] {
                                                               QPalette pal = QApplication::palette();
                                                               pal.setColor(QPalette::Button, QColor(kFace));
                                                               pal.setColor(QPalette::Light, QColor(kHighlight));
                                                               pal.setColor(QPalette::Dark, QColor(kShadow));
                                                               pal.setColor(QPalette::Shadow, QColor(kDarkShadow));
                                                               QApplication::setPalette(pal);
                                                           }});

QImage Ground(int w, int h, QRgb colour = kGround)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// The image as rows of letters: H highlight, F face, S shadow, D dark shadow,
// . ground, ? anything else.
std::vector<std::string> Letters(const QImage& img)
{
    std::vector<std::string> rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x) {
            // qRgb sets alpha to 255, so the pixel's alpha is forced to the same value before
            // whole words are compared.
            QRgb p = img.pixel(x, y) | 0xFF000000u;
            row += p == kHighlight ? 'H'
                : p == kFace       ? 'F'
                : p == kShadow     ? 'S'
                : p == kDarkShadow ? 'D'
                : p == kGround     ? '.'
                                   : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// One drawing and its outcome: the flags and rectangle passed in, the whole image expected, and
// the rectangle expected after the call. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct FaceCase {
    const char* name;
    unsigned state;
    TRect rect;
    std::vector<std::string> pixels;
    TRect adjusted;
};

class PushFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(PushFace, DrawsTheEdgesAndAdjustsTheRectangle)
{
    const FaceCase& c = GetParam();
    // The size has to match the pictures in the cases, six rows of eight letters.
    QImage img = Ground(8, 6);
    TRect r = c.rect;
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        EXPECT_TRUE(DrawFrameControl(p, r, DFC_BUTTON, c.state));
    }
    EXPECT_EQ(Letters(img), c.pixels);
    EXPECT_EQ(r, c.adjusted);
}

// Without DFCS_ADJUSTRECT the rectangle comes back unchanged. With it, raised and pushed faces
// shrink by 2 on every side, as (1, 1, 7, 6) becomes (3, 3, 5, 4), and the flat one by 1. The
// pushed face shrinks by 2 although its right and bottom edges have a single coloured line.
// DFCS_INACTIVE does not alter the edges.
INSTANTIATE_TEST_SUITE_P(
    Classic, PushFace,
    ::testing::Values(FaceCase{"Raised",
                               DFCS_BUTTONPUSH,
                               Rect(0, 0, 8, 6),
                               {"HHHHHHHD", "HFFFFFSD", "HFFFFFSD", "HFFFFFSD", "HSSSSSSD", "DDDDDDDD"},
                               Rect(0, 0, 8, 6)},
                      FaceCase{"RaisedAdjustedInsideAnOffsetRect",
                               DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | DFCS_INACTIVE,
                               Rect(1, 1, 7, 6),
                               {"........", ".HHHHHD.", ".HFFFSD.", ".HFFFSD.", ".HSSSSD.", ".DDDDDD."},
                               Rect(3, 3, 5, 4)},
                      FaceCase{"Pushed",
                               DFCS_BUTTONPUSH | DFCS_PUSHED | DFCS_ADJUSTRECT,
                               Rect(0, 0, 8, 6),
                               {"DDDDDDDH", "DSSSSSFH", "DSFFFFFH", "DSFFFFFH", "DFFFFFFH", "HHHHHHHH"},
                               Rect(2, 2, 6, 4)},
                      FaceCase{"Flat",
                               DFCS_BUTTONPUSH | DFCS_FLAT | DFCS_ADJUSTRECT,
                               Rect(0, 0, 8, 6),
                               {"SSSSSSSS", "SFFFFFFS", "SFFFFFFS", "SFFFFFFS", "SFFFFFFS", "SSSSSSSS"},
                               Rect(1, 1, 7, 5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameControl, OtherTypesDrawNothingAndKeepTheRectangle)
{
    // One unknown type, then two button states that are not the push button. All carry
    // DFCS_ADJUSTRECT, so an unchanged rectangle shows that the flag is ignored when nothing is
    // drawn.
    for (auto [type, state] :
         {std::pair{3u, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT}, std::pair{DFC_BUTTON, 0x0u | DFCS_ADJUSTRECT},
          std::pair{DFC_BUTTON, 0x1u | DFCS_ADJUSTRECT}}) {
        QImage img = Ground(8, 6);
        TRect r = Rect(0, 0, 8, 6);
        {
            QPainter p(&img);
            EXPECT_FALSE(DrawFrameControl(p, r, type, state));
        }
        EXPECT_EQ(img, Ground(8, 6));
        EXPECT_EQ(r, Rect(0, 0, 8, 6));
    }
}

TEST(FocusRect, InvertsEveryOtherOutlinePixelAndASecondDrawRemovesIt)
{
    const QImage before = Ground(9, 7, kFace);
    QImage img = before;
    const TRect r = Rect(1, 1, 8, 6);
    {
        QPainter p(&img);
        DrawFocusRect(p, r);
    }
    // Inverting flips the three colour bytes and leaves alpha out: the face 212, 208, 200 turns
    // into 43, 47, 55.
    const QRgb inverted = (kFace ^ 0x00FFFFFFu) & 0x00FFFFFFu;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Right and Bottom lie just outside, so for (1, 1, 8, 6) the outline runs along
            // columns 1 and 7 and rows 1 and 5.
            bool outline = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom &&
                (x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1);
            // The dots follow the image coordinates: (1, 1) has the even sum 2 and is inverted,
            // (2, 1) has 3 and keeps the face colour.
            QRgb want = outline && (x + y) % 2 == 0 ? inverted : kFace & 0x00FFFFFFu;
            EXPECT_EQ(img.pixel(x, y) & 0x00FFFFFFu, want) << "at " << x << "," << y;
        }
    {
        // The same rectangle hits the same pixels, and inverting twice gives back the first value,
        // 43 becoming 212 again. This lets a caller erase the focus without repainting what lies
        // below, provided the rectangle has not changed in between.
        QPainter p(&img);
        DrawFocusRect(p, r);
    }
    EXPECT_EQ(img, before);
}

} // namespace

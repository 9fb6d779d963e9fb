// SPDX-License-Identifier: GPL-3.0-or-later
// The text areas' one-pixel frames, and so the edges on both sides of the splitter,
// stay visible at the scale factor the environment gives (QT_SCALE_FACTOR 1.25, 1.5,
// 1.75, where a frame line falls between two device pixels; also at 1).
#include "app/MainUnit.h"
#include "app/TextArea.h"
#include "support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace tallora {
namespace {

::testing::Environment* const kQt =
    test::AddQtTestApp<QApplication>({.name = "test_frame_scale", .fontSubstitutes = true});

// The darkest grey in the device pixels that the logical pixel line from `from` to
// `from + 1` touches, across the band at `at` (all in logical pixels of the window).
int DarkestInLine(const QImage& shot, qreal ratio, bool vertical, int from, int at)
{
    const int first = static_cast<int>(std::floor(from * ratio));
    const int last = static_cast<int>(std::ceil((from + 1) * ratio)) - 1;
    const int across = static_cast<int>(std::floor((at + 0.5) * ratio));
    int darkest = 255;
    for (int d = first; d <= last; ++d) {
        const QPoint p = vertical ? QPoint(d, across) : QPoint(across, d);
        if (shot.rect().contains(p))
            darkest = std::min(darkest, qGray(shot.pixel(p)));
    }
    return darkest;
}

TEST(FrameScale, FramesOfBothTextAreasSurviveTheScaleFactor)
{
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPixmap pixmap = form.grab();
    const qreal ratio = pixmap.devicePixelRatio();
    const QImage shot = pixmap.toImage();
    const std::string factor = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toStdString();
    ASSERT_NEAR(ratio, std::stod(factor), 1e-9);

    // The face around the areas and the white inside them are lighter than 230; a
    // frame line is a clear grey.
    constexpr int kFrameGrey = 200;
    for (TextArea* area : {form.Memo1, form.Memo2}) {
        const QRect r = area->geometry();
        const std::string name = area->objectName().toStdString() + " at " + factor;
        const int midX = r.left() + r.width() / 3;
        const int midY = r.top() + r.height() / 3;
        EXPECT_LT(DarkestInLine(shot, ratio, false, r.top(), midX), kFrameGrey) << name << " top";
        EXPECT_LT(DarkestInLine(shot, ratio, false, r.bottom(), midX), kFrameGrey) << name << " bottom";
        EXPECT_LT(DarkestInLine(shot, ratio, true, r.left(), midY), kFrameGrey) << name << " left";
        EXPECT_LT(DarkestInLine(shot, ratio, true, r.right(), midY), kFrameGrey) << name << " right";
    }
    // Between the two frames the splitter shows the face: the edge is a line, not a
    // grey block.
    const QRect splitter = form.Splitter1->geometry();
    const int midY = splitter.top() + splitter.height() / 3;
    EXPECT_GE(DarkestInLine(shot, ratio, true, splitter.left() + 1, midY), 230) << "splitter at " << factor;
}

} // namespace
} // namespace tallora

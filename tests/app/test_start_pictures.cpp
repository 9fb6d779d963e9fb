// SPDX-License-Identifier: GPL-3.0-or-later
// The main window at start, pixel for pixel as the references in references/ show it,
// in the desktop style and the classic look, at the scale factor the environment
// gives (1, and 2 in a second run). The references are made with start_pictures.
#include "support/DarkPalette.h"
#include "support/QtTestApp.h"
#include "support/StartPicture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <string>

namespace tallora {
namespace {

::testing::Environment* const kQt =
    test::AddQtTestApp<QApplication>({.name = "test_start_pictures", .fontSubstitutes = true});

TEST(StartPictures, BothLooksEqualTheReferences)
{
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    for (const char* look : {"fusion", "windows"}) {
        const QString name = QStringLiteral("start-%1-%2.png").arg(QString::fromLatin1(look), scale);
        const QImage expected =
            QImage(QStringLiteral(TALLORA_REFERENCES_DIR "/") + name).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull()) << name.toStdString();
        const QImage actual = test::StartPicture(look);
        ASSERT_FALSE(actual.isNull()) << name.toStdString();
        ASSERT_EQ(actual.size(), expected.size()) << name.toStdString();
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                if (actual.pixel(x, y) == expected.pixel(x, y))
                    continue;
                if (differing++ == 0)
                    first = QPoint(x, y);
            }
        }
        if (differing != 0) {
            // The picture taken, for a look beside the reference.
            const QString saved = QDir::temp().filePath(QStringLiteral("actual-") + name);
            actual.save(saved);
            ADD_FAILURE() << name.toStdString() << ": " << differing << " pixels differ, the first at (" << first.x()
                          << ", " << first.y() << "); the picture taken is " << saved.toStdString();
        }
    }
}

// A colour scheme changed while the window is shown, as a desktop's colour settings
// change it: the window then looks as one made in that scheme, text areas included.
TEST(StartPictures, AChangedSchemeLooksAsTheSchemeAtStart)
{
    const QPalette standard = QApplication::palette();
    const QPalette dark = test::DarkPalette();
    for (const char* look : {"fusion", "windows"}) {
        const QImage changed = test::StartPicture(look, nullptr, &dark);
        const QImage madeDark = test::StartPicture(look, &dark);
        QApplication::setPalette(standard);
        ASSERT_FALSE(changed.isNull()) << look;
        EXPECT_TRUE(changed == madeDark) << look;
        EXPECT_FALSE(changed == test::StartPicture(look)) << look << ": the scheme was not changed";
    }
}

} // namespace
} // namespace tallora

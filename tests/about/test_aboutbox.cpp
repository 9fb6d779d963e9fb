// SPDX-License-Identifier: GPL-3.0-or-later
// The information dialog: the year in the copyright line, the logo picture, the
// layout holding its texts, and the behaviour of a modal showing (focus, Enter,
// Escape, close box, position).
#include "about/AboutBoxUnit.h"
#include "../platform/test_jpeg_markers.h"

#include "TalloraConfig.h"
#include "platform/Application.h"
#include "platform/JpegImage.h"
#include "platform/WebAddress.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The dialog's resources (the logo), linked in from the static library.
static void InitAboutResources()
{
    Q_INIT_RESOURCE(about);
}

namespace {

using tallora::TAboutBox;

const auto* const kQtEnvironment =
    tallora::test::AddQtTestApp<QApplication>({.name = "test_aboutbox", .fontSubstitutes = true});

// ---------------------------------------------------------------------------------
// The year in the copyright line

TEST(AboutBoxYear, FirstPlaceholderOnlyIsReplaced)
{
    const struct {
        const char* caption;
        int year;
        const char* expected;
    } cases[] = {
        {"Copyright \u00a9 XXXX Brennvik", 2026, "Copyright \u00a9 2026 Brennvik"},
        {"XXXX und XXXX", 2031, "2031 und XXXX"},
        {"xxxx XxXX XXXX", 2026, "xxxx XxXX 2026"}, // case-sensitive
        {"XXXXX", 2026, "2026X"},                   // the first four of five
        {"XXX", 2026, "XXX"},                       // too short
        {"ohne Platzhalter", 2026, "ohne Platzhalter"},
        {"\u00a9 XXXX", 987, "\u00a9 987"}, // no leading zeros
        {"", 2026, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tallora::ReplaceYearPlaceholder(QString::fromUtf8(c.caption), c.year), QString::fromUtf8(c.expected))
            << c.caption;
}

TEST(AboutBoxYear, CreationPutsTheCurrentYearIntoTheCopyrightLine)
{
    const int before = QDate::currentDate().year();
    TAboutBox box;
    const int after = QDate::currentDate().year();
    const QString text = box.Copyright->text();
    EXPECT_FALSE(text.contains(QLatin1String("XXXX"))) << text.toStdString();
    const bool hasYear = text.contains(QString::number(before)) || text.contains(QString::number(after));
    EXPECT_TRUE(hasYear) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Copyright \u00a9 "))) << text.toStdString();
    // The label sized itself to the new text.
    EXPECT_EQ(box.Copyright->width(), box.Copyright->sizeHint().width());
}

// The year is taken once, at creation: a showing does not touch the caption again (a
// program started on 31 December keeps that year after midnight).
TEST(AboutBoxYear, ShowingDoesNotReplaceAgain)
{
    TAboutBox box;
    box.Copyright->setText(QStringLiteral("Copyright XXXX"));
    QTimer::singleShot(0, &box, [&box] { box.accept(); });
    box.ShowModal();
    EXPECT_EQ(box.Copyright->text(), QStringLiteral("Copyright XXXX"));
}

// ---------------------------------------------------------------------------------
// The logo picture

QByteArray LogoFile()
{
    InitAboutResources();
    QFile f(QStringLiteral(":/about/logo.jpg"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "logo resource missing";
    return f.readAll();
}

TEST(AboutBoxLogo, FileIsProgressiveJfif101With420SamplingAt75Dpi)
{
    using namespace tallora::testing;
    const QByteArray file = LogoFile();
    const auto segments = ReadJpegSegments(file);
    ASSERT_TRUE(segments.has_value()) << "not a well-formed JPEG";

    const JpegSegment* app0 = FindSegment(*segments, 0xE0);
    ASSERT_NE(app0, nullptr) << "no APP0";
    ASSERT_GE(app0->payload.size(), 14);
    EXPECT_EQ(app0->payload.left(5), QByteArray("JFIF\0", 5));
    EXPECT_EQ(int(uchar(app0->payload[5])), 1) << "JFIF major version";
    EXPECT_EQ(int(uchar(app0->payload[6])), 1) << "JFIF minor version";
    EXPECT_EQ(int(uchar(app0->payload[7])), 1) << "density unit: dots per inch";
    EXPECT_EQ(Be16(app0->payload, 8), 75u);
    EXPECT_EQ(Be16(app0->payload, 10), 75u);
    EXPECT_EQ(segments->front().marker, 0xE0) << "APP0 must follow SOI";

    for (unsigned char baseline : {0xC0, 0xC1})
        EXPECT_EQ(FindSegment(*segments, baseline), nullptr) << "sequential frame present";
    const JpegSegment* sof2 = FindSegment(*segments, 0xC2);
    ASSERT_NE(sof2, nullptr) << "no progressive frame header";
    const QByteArray& f = sof2->payload;
    ASSERT_EQ(f.size(), 6 + 3 * 3);
    EXPECT_EQ(int(uchar(f[0])), 8) << "sample precision";
    EXPECT_EQ(Be16(f, 1), 322u) << "height";
    EXPECT_EQ(Be16(f, 3), 306u) << "width";
    EXPECT_EQ(int(uchar(f[5])), 3) << "components";
    EXPECT_EQ(int(uchar(f[7])), 0x22) << "luma 2x2";
    EXPECT_EQ(int(uchar(f[10])), 0x11) << "Cb 1x1";
    EXPECT_EQ(int(uchar(f[13])), 0x11) << "Cr 1x1";
}

TEST(AboutBoxLogo, DecodesToBrickRedLettersOnWhite)
{
    const QImage logo = tallora::DecodeJpeg(LogoFile());
    ASSERT_EQ(logo.size(), QSize(306, 322));
    for (const QPoint corner : {QPoint(0, 0), QPoint(305, 0), QPoint(0, 321)}) {
        const QRgb c = logo.pixel(corner);
        EXPECT_GE(qMin(qRed(c), qMin(qGreen(c), qBlue(c))), 248) << corner.x() << "," << corner.y();
    }
    // The stem of the "B" in the upper row: brick red, darker red towards its right.
    const QRgb stem = logo.pixel(22, 80);
    EXPECT_NEAR(qRed(stem), 186, 20);
    EXPECT_NEAR(qGreen(stem), 62, 20);
    EXPECT_NEAR(qBlue(stem), 42, 20);
    const QRgb shade = logo.pixel(31, 100);
    EXPECT_LT(qRed(shade), qRed(stem) - 30);
    EXPECT_GT(qRed(shade), 2 * qGreen(shade));
    // Right of and below the letters lies the grey drop shadow: a neutral grey
    // somewhere on the row just below the "k".
    bool greyShadow = false;
    for (int x = 150; x < 306 && !greyShadow; ++x) {
        for (int y = 280; y < 322 && !greyShadow; ++y) {
            const QRgb c = logo.pixel(x, y);
            greyShadow = qRed(c) < 225 && qAbs(qRed(c) - qGreen(c)) < 8 && qAbs(qGreen(c) - qBlue(c)) < 8;
        }
    }
    EXPECT_TRUE(greyShadow);
}

// ---------------------------------------------------------------------------------
// Frame, layout and looks

TEST(AboutBoxLayout, FixedDialogFrameWithCloseBoxOnly)
{
    QWidget mainWindow;
    TAboutBox box(&mainWindow);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Info"));
    EXPECT_EQ(box.size(), QSize(664, 453));
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(box.isWindow());
    EXPECT_EQ(box.parentWidget(), &mainWindow); // a transient dialog: no task-bar entry
    EXPECT_EQ(box.BitBtnXP1->text(), QStringLiteral(TALLORA_WEBSITE));
    EXPECT_TRUE(box.BitBtn1->isDefault());
    EXPECT_FALSE(box.BitBtnXP1->isDefault());
}

// The lines that the label's own word wrapping gives its text at the label's width.
int WrappedLines(const QLabel* label)
{
    const int lineSpacing = QFontMetrics(label->font()).lineSpacing();
    return (label->heightForWidth(label->width()) + lineSpacing / 2) / lineSpacing;
}

// The fixed labels must hold their texts with the fonts of this machine, and nothing
// may stick out of the panel or run under the web button.
TEST(AboutBoxLayout, TextsFitTheirBoxes)
{
    TAboutBox box;
    EXPECT_TRUE(box.Comments->text().contains(QStringLiteral("(" TALLORA_EMAIL ")")));
    EXPECT_TRUE(box.Label3->text().contains(QStringLiteral(TALLORA_WEBSITE)));
    EXPECT_EQ(WrappedLines(box.Comments), 2) << box.Comments->text().toStdString();
    const int label3Lines = WrappedLines(box.Label3);
    EXPECT_LE(box.Label3->heightForWidth(box.Label3->width()), box.Label3->height()) << label3Lines << " lines";
    EXPECT_LE(box.Comments->heightForWidth(box.Comments->width()), box.Comments->height());

    const QRect panel = box.Panel1->rect().adjusted(2, 2, -2, -2); // inside the bevels
    for (QWidget* w :
         {static_cast<QWidget*>(box.ProgramIcon), static_cast<QWidget*>(box.ProductName),
          static_cast<QWidget*>(box.Copyright), static_cast<QWidget*>(box.Comments), static_cast<QWidget*>(box.Label1),
          static_cast<QWidget*>(box.Label2), static_cast<QWidget*>(box.Label3), static_cast<QWidget*>(box.BitBtnXP1)}) {
        EXPECT_TRUE(panel.contains(w->geometry())) << w->objectName().toStdString();
        // Label3's box reaches under the web button, which lies above it; its text
        // must end before the button starts.
        QRect used = w->geometry();
        if (w == box.Label3)
            used.setHeight(box.Label3->heightForWidth(box.Label3->width()));
        if (w != box.BitBtnXP1) {
            EXPECT_FALSE(used.intersects(box.BitBtnXP1->geometry())) << w->objectName().toStdString();
        }
    }
    // The web button lies above Label3, whose opaque box would otherwise cover it.
    EXPECT_GT(box.Panel1->children().indexOf(box.BitBtnXP1), box.Panel1->children().indexOf(box.Label3));
    // A label that grew past its text's width is wrong too: the auto-sized ones hug it.
    for (QLabel* l : {box.ProductName, box.Copyright, box.Label1, box.Label2})
        EXPECT_EQ(l->size(), l->sizeHint()) << l->objectName().toStdString();
}

// Pixels of the dialog: the etched frame, the apricot face and the logo drawn at its
// own size at its place.
TEST(AboutBoxLayout, PanelFrameFaceAndUnscaledLogo)
{
    TAboutBox box;
    const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(664, 453));
    const QColor shadow = box.Panel1->palette().color(QPalette::Dark);
    const QColor light = box.Panel1->palette().color(QPalette::Light);
    ASSERT_NE(shadow.rgb(), light.rgb());
    const int l = 8, t = 8, r = 8 + 649 - 1, b = 8 + 385 - 1;
    const struct {
        int x, y;
        QRgb expected;
        const char* where;
    } pixels[] = {
        {l, t + 100, shadow.rgb(), "outer left"},      {l + 100, t, shadow.rgb(), "outer top"},
        {r, t + 100, light.rgb(), "outer right"},      {l + 100, b, light.rgb(), "outer bottom"},
        {l + 1, t + 100, light.rgb(), "inner left"},   {l + 100, t + 1, light.rgb(), "inner top"},
        {r - 1, t + 100, shadow.rgb(), "inner right"}, {l + 100, b - 1, shadow.rgb(), "inner bottom"},
        {l + 2, t + 100, qRgb(240, 202, 166), "face"}, {l + 640, t + 300, qRgb(240, 202, 166), "face right"},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(QColor(shot.pixel(p.x, p.y)).name().toStdString(), QColor(p.expected).name().toStdString())
            << p.where;

    const QImage logo = tallora::ReadJpegFile(QStringLiteral(":/about/logo.jpg"));
    EXPECT_EQ(box.ProgramIcon->geometry(), QRect(16, 40, 306, 322));
    for (const QPoint at : {QPoint(0, 0), QPoint(30, 80), QPoint(153, 161), QPoint(305, 321), QPoint(200, 250)})
        EXPECT_EQ(shot.pixel(QPoint(8 + 16, 8 + 40) + at), logo.pixel(at)) << at.x() << "," << at.y();
}

// ---------------------------------------------------------------------------------
// Modal showing

// Runs one modal showing; `steps` runs inside the dialog's loop, once it is up.
int ShowAndRun(TAboutBox& box, const std::function<void()>& steps)
{
    QTimer::singleShot(0, &box, [&box, steps] {
        if (!QTest::qWaitForWindowActive(&box))
            ADD_FAILURE() << "dialog never became active";
        steps();
        if (box.isVisible()) { // the steps should have closed it; do not hang
            ADD_FAILURE() << "dialog still open after the steps";
            box.done(QDialog::Rejected);
        }
    });
    return box.ShowModal();
}

void PressKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
}

class AboutBoxShowing : public ::testing::Test {
protected:
    void SetUp() override
    {
        tallora::SetWebAddressOpener([this](const QString& address) { opened_ << address; });
    }
    void TearDown() override { tallora::SetWebAddressOpener({}); }
    QStringList opened_;
};

// First opening: the web button has the focus, Enter opens the website and the dialog
// stays; Escape does nothing; after Tab, Enter presses OK and gives the OK result.
TEST_F(AboutBoxShowing, FirstOpeningEnterOpensWebsiteThenTabEnterGivesOk)
{
    QWidget mainWindow;
    TAboutBox box(&mainWindow);
    const int result = ShowAndRun(box, [&] {
        EXPECT_EQ(QApplication::focusWidget(), box.BitBtnXP1);
        PressKey(Qt::Key_Return);
        EXPECT_EQ(opened_, QStringList{QStringLiteral(TALLORA_WEBSITE)});
        EXPECT_TRUE(box.isVisible());

        PressKey(Qt::Key_Escape);
        EXPECT_TRUE(box.isVisible()) << "Escape closed the dialog";

        PressKey(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), box.BitBtn1);
        PressKey(Qt::Key_Return);
        EXPECT_FALSE(box.isVisible());
    });
    EXPECT_EQ(result, TAboutBox::mrOK);
    EXPECT_EQ(opened_.size(), 1);
}

// Later openings give the focus back to the control that had it when the dialog closed.
TEST_F(AboutBoxShowing, LaterOpeningRestoresTheLastFocus)
{
    QWidget mainWindow;
    TAboutBox box(&mainWindow);
    // Close with the focus on OK (Tab, then the close box).
    ShowAndRun(box, [&] {
        PressKey(Qt::Key_Tab);
        box.close();
    });
    const int second = ShowAndRun(box, [&] {
        EXPECT_EQ(QApplication::focusWidget(), box.BitBtn1);
        PressKey(Qt::Key_Return); // OK has the focus: closes
    });
    EXPECT_EQ(second, TAboutBox::mrOK);
    EXPECT_TRUE(opened_.isEmpty());

    // Close with the focus back on the web button (Shift+Tab): the next opening has it.
    ShowAndRun(box, [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), box.BitBtnXP1);
        box.close();
    });
    ShowAndRun(box, [&] {
        EXPECT_EQ(QApplication::focusWidget(), box.BitBtnXP1);
        box.close();
    });
}

TEST_F(AboutBoxShowing, CloseBoxGivesCancelAndOkClickGivesOk)
{
    TAboutBox box;
    EXPECT_EQ(ShowAndRun(box, [&] { box.close(); }), TAboutBox::mrCancel);
    EXPECT_EQ(ShowAndRun(box, [&] { QTest::mouseClick(box.BitBtn1, Qt::LeftButton); }), TAboutBox::mrOK);
    // Space on the focused OK button presses it as well.
    EXPECT_EQ(ShowAndRun(box, [&] { PressKey(Qt::Key_Space); }), TAboutBox::mrOK);
}

TEST_F(AboutBoxShowing, WebButtonClickOpensWebsiteAndKeepsTheDialogOpen)
{
    TAboutBox box;
    ShowAndRun(box, [&] {
        QTest::mouseClick(box.BitBtnXP1, Qt::LeftButton);
        EXPECT_EQ(opened_, QStringList{QStringLiteral(TALLORA_WEBSITE)});
        EXPECT_TRUE(box.isVisible());
        box.close();
    });
}

// Created without a parent (as at start-up), the dialog is still transient for the
// window that opens it, so it gets no task-bar entry of its own.
TEST_F(AboutBoxShowing, ParentlessDialogIsTransientForTheOpeningWindow)
{
    QWidget mainWindow;
    mainWindow.show();
    mainWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    TAboutBox box;
    ShowAndRun(box, [&] {
        ASSERT_NE(box.windowHandle(), nullptr);
        EXPECT_EQ(box.windowHandle()->transientParent(), mainWindow.windowHandle());
        box.close();
    });
}

// First showing centred on the screen; a moved dialog reopens where it was left.
TEST_F(AboutBoxShowing, FirstShowingCentredLaterWhereItWasLeft)
{
    QWidget mainWindow;
    mainWindow.setGeometry(20, 30, 300, 200);
    TAboutBox box(&mainWindow);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centred(screen.left() + qMax(0, (screen.width() - box.frameGeometry().width()) / 2),
                         screen.top() + qMax(0, (screen.height() - box.frameGeometry().height()) / 2));
    ShowAndRun(box, [&] {
        EXPECT_EQ(box.pos(), centred);
        box.move(centred + QPoint(-37, 21));
        box.close();
    });
    ShowAndRun(box, [&] {
        EXPECT_EQ(box.pos(), centred + QPoint(-37, 21));
        box.close();
    });
}

} // namespace

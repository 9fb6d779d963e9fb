// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: pictures of the main window after an add over a mixed list, with the
// marks in the source, the result list beside it, the summary in the status bar and
// the tooltip of the cut line, in the desktop style (Fusion) and the classic look.
//   mainform_marks_screens DIR     (under a display, e.g. xvfb-run)
// writes DIR/mainwindow-marks-<style>.png.

#include "app/LineMarks.h"
#include "app/MainUnit.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "summing/NumberText.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>

#include <cstdio>
#include <string>

using namespace tallora;

namespace {

// The source of the pictures: numbers in German notation, a heading and a note
// without a number, a number text with two decimal marks, and a line longer than the
// bytes that are read, whose last number is not seen.
void FillMixedList(TextArea& area)
{
    area.ClearLines();
    area.AppendLine("Einkauf Dezember");
    area.AppendLine("Brot 2,50 EUR");
    area.AppendLine("Milch 1,19 EUR");
    area.AppendLine("K\xC3\xA4se 12,5,0 EUR");
    area.AppendLine("Wein -3 x 8,99");
    area.AppendLine("Notiz: Rest folgt");
    area.AppendLine("Miete 1.250,00 EUR");
    area.AppendLine("Sammelposten 3 St\xC3\xBC"
                    "ck: " +
                    std::string(4100, '.') + " 99,00");
}

bool Save(TMainForm& form, const QString& path)
{
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    (void)QTest::qWaitForWindowActive(&form, 2000);
    FillMixedList(*form.Memo1);
    QTest::mouseClick(form.BitBtnXP3, Qt::LeftButton);
    // The caret on the cut line, and its description as a tooltip there.
    form.Memo1->setFocus();
    form.Memo1->PutCaretOnLine(7);
    QTest::qWait(50);
    form.Marks()->ShowDescriptionAtCaret();
    QTest::qWait(200);
    QPixmap picture = form.grab();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            QPainter painter(&picture);
            painter.drawPixmap(form.mapFromGlobal(top->pos()), top->grab());
        }
    }
    QToolTip::hideText();
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    form.hide();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    SetDecimalSeparator(',');
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    bool ok = true;
    for (const char* style : {"fusion", "windows"}) {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(style)));
        QApplication::setPalette(QApplication::style()->standardPalette());
        TMainForm form;
        ok &= Save(form, dir + QStringLiteral("/mainwindow-marks-%1.png").arg(QString::fromLatin1(style)));
    }
    return ok ? 0 : 1;
}

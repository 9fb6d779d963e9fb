// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: pictures of the main window with hints after an add (a pasted list with
// a date, an IBAN, English notation, a percentage, a trailing minus and a sum line,
// the tooltip of a hinted line) and with a column of a bank export chosen in Memo1's
// menu (the menu open on the amount, then the list by that column), in the desktop
// style (Fusion) and the classic look, light and dark.
//   fieldsview_screens DIR     (under a display, e.g. xvfb-run)
// writes DIR/hints-<style>-<palette>.png, DIR/column-menu-<style>-<palette>.png and
// DIR/column-<style>-<palette>.png.

#include "app/HintMarks.h"
#include "app/LineMarks.h"
#include "app/MainUnit.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "summing/NumberText.h"
#include "support/DarkPalette.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <string>
#include <vector>

using namespace tallora;

namespace {

const std::vector<std::string> kPasted = {
    "Einkauf und Konto M\xC3\xA4rz",
    "Brot 2,50 EUR",
    "Milch 1,19 EUR",
    "Lieferung vom 15.04.2020",
    "\xC3\x9C"
    "berweisung an DE89 3704 0044 0532 0130 00",
    "Book 12.50",
    "Rabatt 19 %",
    "Erstattung 9,90-",
    "Summe 3,69",
};

const std::vector<std::string> kBank = {
    "Kontoauszug Girokonto",
    "IBAN;DE89370400440532013000",
    "Zeitraum;01.03.2024 - 31.03.2024",
    "",
    "Buchungstag;Verwendungszweck;Betrag;Saldo",
    "01.03.2024;Miete M\xC3\xA4rz;-850,00;1.150,00",
    "05.03.2024;Gehalt;2.400,00;3.550,00",
    "07.03.2024;Supermarkt;-45,10;3.504,90",
    "12.03.2024;Stadtwerke;-84,00;3.420,90",
};

void Fill(TextArea& area, const std::vector<std::string>& lines)
{
    area.ClearLines();
    for (const std::string& line : lines)
        area.AppendLine(line);
}

// The window with the visible popups (tooltip, menu) drawn where they stand.
QPixmap Picture(TMainForm& form)
{
    QPixmap picture = form.grab();
    QPainter painter(&picture);
    for (QWidget* top : QApplication::topLevelWidgets())
        if ((top->inherits("QTipLabel") || qobject_cast<QMenu*>(top)) && top->isVisible())
            painter.drawPixmap(form.mapFromGlobal(top->pos()), top->grab());
    return picture;
}

bool Write(const QPixmap& picture, const QString& path)
{
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    return ok;
}

QPoint PointOf(TextArea& area, int line, int offset)
{
    const long position = area.LineStartPosition(line) + offset;
    return QPoint(static_cast<int>(area.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position)) + 2,
                  static_cast<int>(area.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position)) + 4);
}

bool Pictures(const QString& dir, const QString& name)
{
    bool ok = true;
    TMainForm form;
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    (void)QTest::qWaitForWindowActive(&form, 2000);

    // Hints: the caret on the sum line, its description as a tooltip.
    Fill(*form.Memo1, kPasted);
    QTest::mouseClick(form.BitBtnXP3, Qt::LeftButton);
    form.Memo1->setFocus();
    form.Memo1->PutCaretOnLine(8);
    QTest::qWait(50);
    form.Marks()->ShowDescriptionAtCaret();
    QTest::qWait(200);
    ok &= Write(Picture(form), dir + QStringLiteral("/hints-%1.png").arg(name));
    QToolTip::hideText();

    // A column: the menu on the amount of a row, then the list by that column.
    Fill(*form.Memo1, kBank);
    QTest::mouseClick(form.BitBtnXP3, Qt::LeftButton);
    QTest::qWait(50);
    const QPoint at = PointOf(*form.Memo1, 6, 23);
    QTimer::singleShot(300, [&] {
        ok &= Write(Picture(form), dir + QStringLiteral("/column-menu-%1.png").arg(name));
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QAction* choice = nullptr;
            for (QAction* action : menu->actions())
                if (action->objectName() == QStringLiteral("AddColumn"))
                    choice = action;
            menu->close();
            if (choice)
                choice->trigger();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form.Memo1->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.Memo1->viewport(), &event);
    QTest::qWait(100);
    form.Memo1->PutCaretOnLine(5);
    QTest::qWait(100);
    ok &= Write(Picture(form), dir + QStringLiteral("/column-%1.png").arg(name));
    form.hide();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt's and Scintilla's own texts (the text areas' menu) in German, as the program
    // shows them.
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator qtTranslations, scintillaTranslations;
    if (qtTranslations.load(QStringLiteral("qtbase_de"), translations))
        QApplication::installTranslator(&qtTranslations);
    if (scintillaTranslations.load(QStringLiteral("qscintilla_de"), translations))
        QApplication::installTranslator(&scintillaTranslations);
    InstallFontSubstitutes();
    SetDecimalSeparator(',');
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    bool ok = true;
    for (const char* style : {"fusion", "windows"}) {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(style)));
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? test::DarkPalette() : QApplication::style()->standardPalette());
            ok &= Pictures(dir,
                           QStringLiteral("%1-%2").arg(QString::fromLatin1(style),
                                                       dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    return ok ? 0 : 1;
}

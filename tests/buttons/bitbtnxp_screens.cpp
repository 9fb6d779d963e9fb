// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: pictures of both windows with their TBitBtnXP buttons, for looking at.
//   bitbtnxp_screens DIR     (under a display, e.g. xvfb-run)
// For the desktop style (Fusion) and the classic look (Qt's "windows" style) it
// writes DIR/<window>-<style>.png with one button focused, one pressed and one
// disabled.

#include "about/AboutBoxUnit.h"
#include "app/MainUnit.h"
#include "buttons/ButtonsXP.h"
#include "platform/Application.h"
#include "support/WindowPicture.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTest>
#include <cstdio>

using namespace tallora;

namespace {

bool Save(QWidget& window, const QString& path)
{
    return tallora::test::SaveWindowPicture(window, path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    bool ok = true;
    for (const char* style : {"fusion", "windows"}) {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(style)));
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(style));
        {
            // Focus on "Text öffnen...", "Zahlen addieren..." held down, "Zahlen speichern..." disabled.
            TMainForm form;
            form.BitBtnXP1->setFocus();
            form.BitBtnXP3->setDown(true);
            form.BitBtnXP2->setEnabled(false);
            ok &= Save(form, dir + QStringLiteral("/mainwindow") + suffix);
        }
        {
            // Focus on the web button, OK held down.
            TAboutBox box;
            box.BitBtn1->setDown(true);
            ok &= Save(box, dir + QStringLiteral("/infodialog") + suffix);
        }
        {
            // The web button disabled, the focus (and so Enter) on OK.
            TAboutBox box;
            box.BitBtnXP1->setEnabled(false);
            box.show();
            box.BitBtn1->setFocus();
            ok &= Save(box, dir + QStringLiteral("/infodialog-disabled") + suffix);
        }
    }
    return ok ? 0 : 1;
}

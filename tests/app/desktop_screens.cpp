// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: pictures of both windows in a dark colour scheme, for looking at.
//   desktop_screens DIR     (under a display, e.g. xvfb-run)
// Writes DIR/about-dialog-dark.png and DIR/mainwindow-dark.png with the program's
// fonts and German texts and a dark palette (the one the colour tests use).

#include "about/AboutBoxUnit.h"
#include "app/MainUnit.h"
#include "platform/Application.h"
#include "summing/NumberText.h"
#include "support/WindowPicture.h"
#include "support/DarkPalette.h"

#include <QApplication>
#include <QDir>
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktop_screens DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    SetDecimalSeparator(',');
    InstallFontSubstitutes();
    QApplication::setFont(FormFont());

    QApplication::setPalette(tallora::test::DarkPalette());

    TAboutBox about;
    TMainForm form;
    bool ok = Save(about, dir + QStringLiteral("/about-dialog-dark.png"));
    form.BitBtnXP3->click();
    ok = Save(form, dir + QStringLiteral("/mainwindow-dark.png")) && ok;
    return ok ? 0 : 1;
}

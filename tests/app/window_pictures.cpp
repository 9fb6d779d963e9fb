// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: the main window at start and after "Text öffnen..." and "Zahlen
// addieren..." in both looks, in the default and the dark scheme and with the dark
// scheme put in place while it runs, at the scale factor the environment gives, so
// that two builds can be compared picture by picture (compare -metric AE).
//   QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 window_pictures DIR
// writes DIR/<what>-<look>-<scheme>-<scale>.png: what is "start", "add" (a mixed list
// added here) or "add-long" (the same list added on the run's thread, as a long text
// is); look "fusion" or "windows"; scheme "light", "dark" or "changed".

#include "app/MainUnit.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "support/DarkPalette.h"
#include "support/StartPicture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QTest>

#include <cstdio>
#include <string>

using namespace tallora;

namespace {

// Numbers in German notation, a heading and a line without a number, a number text
// with two decimal marks, a blank line, a date, and a line longer than the bytes read.
std::string MixedList()
{
    std::string text = "Einkauf Dezember\r\nBrot 2,50 EUR\r\nMilch 1,19 EUR\r\nK\xC3\xA4se 12,5,0 EUR\r\n"
                       "Wein -3 x 8,99\r\n\r\nNotiz: Rest folgt\r\nMiete 1.250,00 EUR\r\nam 03.01.2026\r\n";
    text += "Sammelposten 3 St\xC3\xBC"
            "ck: " +
        std::string(4100, '.') + " 99,00\r\n";
    for (int i = 0; i < 60; ++i)
        text += "Posten " + std::to_string(i) + " " + std::to_string(i * 7) + ",25 EUR\r\n";
    return text;
}

QImage Picture(const char* what, const char* look, const QPalette* scheme, const QPalette* laterScheme,
               const QString& file)
{
    test::SetLook(look, scheme);
    TMainForm form;
    if (!test::ShowForm(form, laterScheme))
        return {};
    if (std::string(what) != "start") {
        TMainForm::SetBackgroundAddBytes(std::string(what) == "add-long" ? 0 : std::size_t{8} << 20);
        SetFileDialogRunner([file](FileDialogSettings& dialog, QWidget*) {
            dialog.FileName = file;
            return true;
        });
        form.BitBtnXP1->click();
        form.BitBtnXP3->click();
        SetFileDialogRunner({});
        TMainForm::SetBackgroundAddBytes(std::size_t{8} << 20);
        // The horizontal scroll bars grow with the lines drawn, a paint or two later.
        QTest::qWait(300);
    }
    QImage picture = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    form.hide();
    return picture;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_pictures DIR\n");
        return 2;
    }
    InstallFontSubstitutes();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/mixed-list.txt");
    {
        QFile out(file);
        const std::string text = MixedList();
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return 1;
    }
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const QPalette standard = QApplication::palette();
    const QPalette dark = test::DarkPalette();
    bool ok = true;
    for (const char* what : {"start", "add", "add-long"}) {
        for (const char* look : {"fusion", "windows"}) {
            for (const char* scheme : {"light", "dark", "changed"}) {
                const std::string name(scheme);
                const QImage picture =
                    Picture(what, look, name == "dark" ? &dark : nullptr, name == "changed" ? &dark : nullptr, file);
                QApplication::setPalette(standard);
                const QString path = dir +
                    QStringLiteral("/%1-%2-%3-%4.png")
                        .arg(QString::fromLatin1(what), QString::fromLatin1(look), QString::fromLatin1(scheme), scale);
                const bool saved = !picture.isNull() && picture.save(path);
                std::printf("%s %s\n", saved ? "wrote" : "cannot write", qPrintable(path));
                ok = ok && saved;
            }
        }
    }
    return ok ? 0 : 1;
}

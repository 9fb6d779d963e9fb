// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: the start-up pictures of the main window in both looks at the scale
// factor the environment gives, for the references of test_start_pictures.
//   QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 start_pictures DIR [dark|changed]
// writes DIR/start-fusion-2.png and DIR/start-windows-2.png; with "dark" the window is
// made in the dark scheme of the tests (start-fusion-2-dark.png, ...), with "changed"
// it is made in the default one and the dark scheme follows once it is shown.

#include "platform/Application.h"
#include "support/DarkPalette.h"
#include "support/StartPicture.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    if ((argc != 2 && argc != 3) ||
        (argc == 3 && mode != QStringLiteral("dark") && mode != QStringLiteral("changed"))) {
        std::fprintf(stderr, "usage: start_pictures DIR [dark|changed]\n");
        return 2;
    }
    const QPalette dark = tallora::test::DarkPalette();
    const QPalette* scheme = mode == QStringLiteral("dark") ? &dark : nullptr;
    const QPalette* laterScheme = mode == QStringLiteral("changed") ? &dark : nullptr;
    const QString suffix = mode.isEmpty() ? QString() : QLatin1Char('-') + mode;
    tallora::InstallFontSubstitutes();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    bool ok = true;
    for (const char* look : {"fusion", "windows"}) {
        const QString path = dir + QStringLiteral("/start-%1-%2%3.png").arg(QString::fromLatin1(look), scale, suffix);
        const QPalette standard = QApplication::palette();
        const bool saved = tallora::test::StartPicture(look, scheme, laterScheme).save(path);
        if (scheme || laterScheme)
            QApplication::setPalette(standard);
        std::printf("%s %s\n", saved ? "wrote" : "cannot write", qPrintable(path));
        ok = ok && saved;
    }
    return ok ? 0 : 1;
}

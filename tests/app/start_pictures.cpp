// Not a test: the start-up pictures of the main window in both looks at the scale
// factor the environment gives, for the references of test_start_pictures.
//   QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 start_pictures DIR
// writes DIR/start-fusion-2.png and DIR/start-windows-2.png.

#include "platform/Application.h"
#include "support/StartPicture.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: start_pictures DIR\n");
        return 2;
    }
    tallora::InstallFontSubstitutes();
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    bool ok = true;
    for (const char* look : {"fusion", "windows"}) {
        const QString path = dir + QStringLiteral("/start-%1-%2.png").arg(QString::fromLatin1(look), scale);
        const bool saved = tallora::test::StartPicture(look).save(path);
        std::printf("%s %s\n", saved ? "wrote" : "cannot write", qPrintable(path));
        ok = ok && saved;
    }
    return ok ? 0 : 1;
}

// Tallora: start-up of the desktop program.
#include "about/AboutBoxUnit.h"
#include "app/MainUnit.h"
#include "platform/Application.h"
#include "summing/NumberText.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Without a display Qt would end the program inside its platform plugin with a page
// of messages; one clear line says what is missing instead.
bool DisplayAvailable(int argc, char* argv[])
{
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!DisplayAvailable(argc, argv)) {
        std::fputs("tallora: keine grafische Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind leer); "
                   "ohne Bildschirm starten mit: xvfb-run -a tallora\n",
                   stderr);
        return 1;
    }
    // The user's regional settings: the decimal symbol is read before any window
    // exists, and the locale's charset before Qt switches LC_CTYPE to UTF-8.
    std::setlocale(LC_ALL, "");
    tallora::CaptureSystemCodePage();
    tallora::RefreshDecimalSeparator();

    QApplication app(argc, argv);
    tallora::InitAppResources();
    tallora::SetApplicationTitle(QStringLiteral("Tallora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.brennvik.Tallora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    tallora::InstallFontSubstitutes();
    QApplication::setFont(tallora::FormFont());
    tallora::InstallLocaleChangeNotice(&tallora::RefreshDecimalSeparator);

    // Qt's own dialogs (file dialogs, message boxes) speak German like the program.
    QTranslator qtTranslations;
    if (qtTranslations.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    int result = 0;
    {
        tallora::TMainForm MainForm;
        std::unique_ptr<tallora::TAboutBox> aboutBox = std::make_unique<tallora::TAboutBox>();
        tallora::AboutBox = aboutBox.get();
        MainForm.show();
        result = QApplication::exec();
        tallora::AboutBox = nullptr;
    }
    return result;
}

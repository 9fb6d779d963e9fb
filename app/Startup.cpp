// The program's start-up and message loop.
#include "app/Startup.h"

#include "about/AboutBoxUnit.h"
#include "app/MainUnit.h"
#include "platform/Application.h"
#include "summing/NumberText.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <memory>

namespace tallora {

int RunTallora(int argc, char* argv[], const std::function<void(TMainForm&)>& shown)
{
    // The user's regional settings: the decimal symbol is read before any window
    // exists, and the locale's charset before Qt switches LC_CTYPE to UTF-8.
    std::setlocale(LC_ALL, "");
    CaptureSystemCodePage();
    RefreshDecimalSeparator();

    QApplication app(argc, argv);
    // The title names the application and captions the error box. No display name is
    // set: the toolkit would append it to the titles of the other windows ("Info").
    SetApplicationTitle(QStringLiteral("Tallora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.brennvik.Tallora"));
    InitAppResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    InstallFontSubstitutes();
    QApplication::setFont(FormFont());
    InstallLocaleChangeNotice(&RefreshDecimalSeparator);

    // Qt's own dialogs (file dialogs, message boxes) speak German like the program.
    QTranslator qtTranslations;
    if (qtTranslations.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    int result = 0;
    {
        TMainForm MainForm;
        auto aboutBox = std::make_unique<TAboutBox>();
        AboutBox = aboutBox.get();
        MainForm.show();
        if (shown)
            shown(MainForm);
        result = QApplication::exec();
        AboutBox = nullptr;
    }
    return result;
}

} // namespace tallora

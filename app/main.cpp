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
#include <memory>

int main(int argc, char* argv[])
{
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

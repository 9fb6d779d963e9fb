// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start-up and message loop.
#include "app/Startup.h"

#include "about/AboutBoxUnit.h"
#include "app/MainUnit.h"
#include "platform/Application.h"
#include "summing/NumberText.h"

#include "TalloraConfig.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tallora {

CommandLine ReadCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            return {CommandLine::Action::Help, {}, {}};
        } else if (options && (argument == "-V" || argument == "--version")) {
            return {CommandLine::Action::Version, {}, {}};
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            if (line.action == CommandLine::Action::Run)
                line = {CommandLine::Action::UsageError, {}, "tallora: unbekannte Option " + argument};
        } else {
            files.push_back(argument);
        }
    }
    if (line.action == CommandLine::Action::UsageError)
        return line;
    if (files.size() > 1)
        return {CommandLine::Action::UsageError, {}, "tallora: nur eine DATEI kann geöffnet werden"};
    if (!files.empty())
        line.file = files.front();
    return line;
}

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& arguments)
{
    // Qt's options: one dash or two, the value after '=' or as the next argument.
    static const std::string_view kWithValue[] = {
        "-platform",
        "-platformpluginpath",
        "-platformtheme",
        "-plugin",
        "-qwindowgeometry",
        "-geometry",
        "-qwindowtitle",
        "-title",
        "-qwindowicon",
        "-icon",
        "-session",
        "-display",
        "-name",
        "-style",
        "-stylesheet",
    };
    static const std::string_view kFlags[] = {"-reverse", "-widgetcount", "-testability",  "-nograb",
                                              "-dograb",  "-sync",        "-qmljsdebugger"};
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            // The toolkit takes no option after it either.
            rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        std::string_view option = argument;
        if (option.starts_with("--"))
            option.remove_prefix(1);
        const std::size_t equals = option.find('=');
        const std::string_view name = option.substr(0, equals);
        if (std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags))
            continue;
        if (std::find(std::begin(kWithValue), std::end(kWithValue), name) != std::end(kWithValue)) {
            if (equals == std::string_view::npos && i + 1 < arguments.size())
                ++i; // its value
            continue;
        }
        rest.push_back(argument);
    }
    return rest;
}

std::string HelpText()
{
    return "Aufruf: tallora [DATEI]\n"
           "Addiert die letzte Zahl jeder Textzeile, exakt. Das Fenster zeigt links den\n"
           "Text und nach \"Zahlen addieren...\" rechts ein Ergebnis je Zeile und die Summe.\n"
           "\n"
           "  DATEI          öffnet die Textdatei beim Start wie \"Text öffnen...\"\n"
           "  -h, --help     zeigt diese Hilfe und endet\n"
           "  -V, --version  zeigt die Version und endet\n"
           "\n"
           "Für Skripte und Pipes addiert tallora-sum dieselben Listen auf der Kommandozeile.\n";
}

std::string VersionText()
{
    // As GNU tools write it, and as tallora-sum does: the program and its version, then
    // the licence.
    return std::string("tallora ") + TALLORA_VERSION +
        "\n"
        "Lizenz: GPL-3.0-or-later (GNU GPL Version 3 oder neuer) <https://www.gnu.org/licenses/gpl-3.0.html>\n"
        "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.\n"
        "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n";
}

int RunTallora(int argc, char* argv[], const std::function<void(TMainForm&)>& shown)
{
    // The user's regional settings: the decimal symbol is read before any window
    // exists, and the locale's charset before Qt switches LC_CTYPE to UTF-8.
    FitAllocatorToAddressLimit();
    std::setlocale(LC_ALL, "");
    CaptureSystemCodePage();
    RefreshDecimalSeparator();

    // Under a tight address-space limit the toolkit's start itself would end in an
    // abort inside its libraries (which give up on a failed allocation): it gets room
    // for that first, or the program ends with one line.
    constexpr const char* kNoRoomForWindow = "tallora: zu wenig Arbeitsspeicher, um das Fenster zu starten.\n";
    if (!AddressSpaceLeft(std::size_t{64} << 20)) {
        std::fputs(kNoRoomForWindow, stderr);
        return 1;
    }
    TApplication app(argc, argv);
    // The toolkit has taken its own options out of argv; the rest is ours.
    const CommandLine commandLine = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.action == CommandLine::Action::UsageError) {
        std::fprintf(stderr, "%s\n", commandLine.message.c_str());
        return 2;
    }
    // The painter's helper threads, all started now: where the address space leaves no
    // room for one, the window could never paint, and the program ends here instead;
    // likewise where too little is left for the window itself (it takes some 12 MiB
    // up to its first paint), which the toolkit would meet with an abort or a wait.
    // A thread the system refused still counts in the pool, which would wait for it
    // when the application ends: the program then ends without that wait.
    const int poolWanted = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const int poolThreads = PrepareToolkitThreads();
    const bool poolShort = poolThreads < poolWanted;
    if (poolThreads == 0 || !AddressSpaceLeft(std::size_t{32} << 20)) {
        std::fputs(kNoRoomForWindow, stderr);
        std::fflush(stderr);
        if (poolShort)
            std::_Exit(1);
        return 1;
    }

    // The title names the application and captions the error box. No display name is
    // set: the toolkit would append it to the titles of the other windows ("Info").
    SetApplicationTitle(QStringLiteral("Tallora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.brennvik.tallora"));
    InitAppResources();
    InstallFontSubstitutes();
    QApplication::setFont(FormFont());
    InstallLocaleChangeNotice(&RefreshDecimalSeparator);

    // Qt's own dialogs (file dialogs, message boxes) and the text areas' context menu
    // speak German like the program.
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator qtTranslations;
    if (qtTranslations.load(QStringLiteral("qtbase_de"), translations))
        QApplication::installTranslator(&qtTranslations);
    QTranslator scintillaTranslations;
    if (scintillaTranslations.load(QStringLiteral("qscintilla_de"), translations))
        QApplication::installTranslator(&scintillaTranslations);

    int result = 0;
    {
        TMainForm MainForm;
        auto aboutBox = std::make_unique<TAboutBox>();
        AboutBox = aboutBox.get();
        MainForm.show();
        if (shown)
            shown(MainForm);
        if (!commandLine.file.empty()) {
            // Once the window is up, so that an error box stands over it.
            const QString file = QFile::decodeName(QByteArray::fromStdString(commandLine.file));
            QTimer::singleShot(0, &MainForm, [&MainForm, file] { MainForm.OpenTextFile(file); });
        }
        result = QApplication::exec();
        AboutBox = nullptr;
    }
    if (poolShort) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(result);
    }
    return result;
}

} // namespace tallora

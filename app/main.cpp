// SPDX-License-Identifier: GPL-3.0-or-later
// Tallora: the desktop program.
#include "app/Startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    // A file size limit makes a save fail (EFBIG) like a full disk, with a message and
    // the texts kept, instead of ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    // --help and --version need no display: answered before the toolkit starts.
    const tallora::CommandLine line = tallora::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.action == tallora::CommandLine::Action::Help || line.action == tallora::CommandLine::Action::Version) {
        const std::string text =
            line.action == tallora::CommandLine::Action::Help ? tallora::HelpText() : tallora::VersionText();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!DisplayAvailable(argc, argv)) {
        // The toolkit cannot start to take its own options out: the command line is read
        // without them here, so a wrong call still ends with its one line and status 2.
        const tallora::CommandLine rest =
            tallora::ReadCommandLine(tallora::WithoutToolkitOptions(std::vector<std::string>(argv + 1, argv + argc)));
        if (rest.action == tallora::CommandLine::Action::UsageError) {
            std::fprintf(stderr, "%s\n", rest.message.c_str());
            return 2;
        }
        std::fputs("tallora: keine grafische Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind leer); "
                   "ohne Bildschirm starten mit: xvfb-run -a tallora\n",
                   stderr);
        return 1;
    }
    return tallora::RunTallora(argc, argv);
}

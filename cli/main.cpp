// SPDX-License-Identifier: GPL-3.0-or-later
// tallora-sum: the adding run of the desktop program for scripts and pipes.

#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "platform/FileAccess.h"

#include <clocale>
#include <csignal>
#include <exception>
#include <new>

using namespace tallora;
using namespace tallora::cli;

int main(int argc, char** argv)
{
    // The messages of the system (the reasons of file errors) follow LC_MESSAGES, and
    // ours the charset of LC_CTYPE as theirs do.
    std::setlocale(LC_ALL, "");
    // A file size limit makes a write fail (EFBIG) like a full disk, instead of ending
    // the program half-way through a save.
    ::signal(SIGXFSZ, SIG_IGN);
    auto usageError = [](const UsageError& e) {
        ReportError(Localized(e.message));
        WriteToStderr(kUsageHint);
        return kExitUsage;
    };
    Options options;
    try {
        if (!ParseArguments(argc, argv, options))
            return 0;
    } catch (const UsageError& e) {
        return usageError(e);
    } catch (const FileError& e) { // --help or --version could not be written
        ReportError(e.what());
        return kExitError;
    }
    try {
        return Run(options);
    } catch (const UsageError& e) { // the locale's separator does not suit the listing
        return usageError(e);
    } catch (const std::bad_alloc&) {
        ReportError(Localized("Zu wenig Arbeitsspeicher"));
    } catch (const FileError& e) { // made in the locale's charset
        ReportError(e.what());
    } catch (const std::exception& e) {
        ReportError(Localized(e.what()));
    }
    return kExitError;
}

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
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace tallora;
using namespace tallora::cli;

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // The run's buffers grow and are freed while the workers fill them. By default
    // the C library grows a thread's heap by what an allocation needs and gives the
    // free memory at its top back at once; each such step changes the memory map,
    // which holds the map's lock (and flushes the other cores' address caches), so
    // the page faults of every other thread wait. Keeping 4 MiB in hand took the
    // all-cores run from 27.2 to 22.1 ms (10M lines, 15 workers), for 6 MB more peak
    // memory; one thread is as before.
    ::mallopt(M_TOP_PAD, 4 << 20);
#endif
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

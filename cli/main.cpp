// tallora-sum: the adding run of the desktop program for scripts and pipes.

#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "platform/FileAccess.h"

#include <clocale>
#include <exception>
#include <new>

using namespace tallora;
using namespace tallora::cli;

int main(int argc, char** argv)
{
    // The messages of the system (the reasons of file errors) follow LC_MESSAGES.
    std::setlocale(LC_ALL, "");
    Options options;
    try {
        if (!ParseArguments(argc, argv, options))
            return 0;
    } catch (const UsageError& e) {
        ReportError(e.message);
        WriteToStderr(kUsageHint);
        return kExitUsage;
    } catch (const FileError& e) { // --help or --version could not be written
        ReportError(e.what());
        return kExitError;
    }
    try {
        return Run(options);
    } catch (const std::bad_alloc&) {
        ReportError("Zu wenig Arbeitsspeicher");
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
    return kExitError;
}

#include "cli/Messages.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tallora::cli {

bool NeedsFullStop(std::string_view message)
{
    return !message.empty() && static_cast<unsigned char>(message.back()) > 0x2E;
}

void WriteToStderr(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere left to tell
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ReportError(std::string message)
{
    if (NeedsFullStop(message))
        message.push_back('.');
    WriteToStderr("tallora-sum: " + message + "\n");
}

std::string SystemReason(int error)
{
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer); // the GNU form gives the text
}

std::string WithReason(const std::string& message, const std::string& reason)
{
    return message + " (" + reason + ")" + (NeedsFullStop(message) ? "." : "");
}

} // namespace tallora::cli

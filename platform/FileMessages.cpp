// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileAccess.h"

#include "FileFailures.h"

namespace tallora {

std::string OpenFailedMessage(const std::string& path)
{
    return "Datei " + path + " kann nicht geöffnet werden";
}

std::string CreateFailedMessage(const std::string& path)
{
    return "Datei " + path + " kann nicht erstellt werden";
}

namespace detail {

void CreateFailed(const std::string& path, int error)
{
    // The default argument reads errno at the call, before building the message can change it.
    // Callers pass 0 where no system call failed.
    throw FileError(CreateFailedMessage(path), error);
}

[[noreturn]] void WriteFailed()
{
    // Carries neither path nor error code, unlike CreateFailed.
    throw FileError(kStreamWriteError);
}

} // namespace detail

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two ways a step of a save fails, as exceptions with their messages (internal to
// the file access of tallora_posix, not exported).

#include <cerrno>
#include <string>

namespace tallora::detail {

// Throws FileError(CreateFailedMessage(path)); error: the code of the call that
// failed, read right after it.
[[noreturn]] void CreateFailed(const std::string& path, int error = errno);

// Throws FileError(kStreamWriteError).
[[noreturn]] void WriteFailed();

} // namespace tallora::detail

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One input of tallora-sum, opened and checked the way the program loads a file: a
// folder, or a file that another program holds for writing, cannot be opened. Only a
// file we open ourselves is locked (the lock goes with our descriptor and lasts as
// long as the Input); standard input is a description that others share and outlive
// us, so it is only checked for a writer's lock, never locked.

#include "platform/FileAccess.h"

#include <cstdint>
#include <string>

namespace tallora::cli {

class Input {
public:
    // Opens path ("-": standard input), checks it and locks it. Throws FileError with
    // the open message and the reason.
    explicit Input(const std::string& path);

    // Throw the open message with the reason for error, or for a writer's lock.
    [[noreturn]] void Fail(int error) const;
    [[noreturn]] void FailLocked() const;

    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    bool Terminal() const { return terminal_; }
    // Bytes of a regular file from the read position on (0 for anything else), and
    // that position, taken once the lock is held.
    std::uint64_t Bytes() const { return bytes_; }
    std::uint64_t Offset() const { return offset_; }

    // A regular file is now shorter than when it was opened: another program cut it
    // while it was read. Asked at the end of its reading, this sees every cut, also
    // one inside the last page of a mapping (whose bytes past the new end read as
    // zeros without a signal) or behind a NUL that ended the text.
    bool ShrunkSinceOpened() const;

private:
    // Whether another description holds a lock that keeps readers out, asked without
    // taking a lock.
    bool HeldForWriting() const;

    std::string name_;
    FileHandle owned_;
    int fd_ = -1;
    bool regular_ = false;
    bool terminal_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t offset_ = 0;
};

// The message for a file that was found shorter than when its reading began.
FileError ShortenedWhileRead(const Input& input);

} // namespace tallora::cli

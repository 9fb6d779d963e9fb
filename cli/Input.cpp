// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Input.h"

#include "cli/Messages.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallora::cli {

// Opens a path, or takes standard input for "-", and settles what it is before any text is read.
// For a regular file it deals with locks first and then records the byte range left to read, which
// ShrunkSinceOpened later compares with the file's size. Failures leave as FileError.
Input::Input(const std::string& path) : name_(path == "-" ? std::string(kStandardInputName) : path)
{
    int fd = STDIN_FILENO;
    if (path != "-") {
        owned_ = FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!owned_.IsOpen())
            Fail(errno);
        fd = owned_.Get();
    }
    fd_ = fd;
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        Fail(errno);
    // open(2) with O_RDONLY succeeds on a directory, so it has to be refused here.
    if (S_ISDIR(info.st_mode))
        Fail(EISDIR);
    regular_ = S_ISREG(info.st_mode);
    terminal_ = ::isatty(fd_) == 1;
    if (!regular_)
        return;
    if (owned_.IsOpen()) {
        // Only a conflict stops the run; with any other result the file is read.
        if (LockWholeFile(fd_, F_RDLCK) == LockResult::Conflict)
            FailLocked();
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    } else if (HeldForWriting()) {
        FailLocked();
    }
    // The size is taken once the lock is held.
    if (::fstat(fd_, &info) != 0)
        Fail(errno);
    // Standard input may arrive partly read: size 100 at position 40 gives offset_ 40 and bytes_
    // 60.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0 && info.st_size > at) {
        offset_ = static_cast<std::uint64_t>(at);
        bytes_ = static_cast<std::uint64_t>(info.st_size - at);
    }
}

void Input::Fail(int error) const
{
    throw FileError(WithReason(FileMessage(OpenFailedMessage(name_), name_), SystemReason(error)));
}

void Input::FailLocked() const
{
    throw FileError(WithReason(FileMessage(OpenFailedMessage(name_), name_), Localized(kLockedReason)));
}

bool Input::HeldForWriting() const
{
    // The zeroed start and length cover the whole file, and OFD calls require the zeroed l_pid.
    // The kernel sets F_UNLCK when no lock stands in the way of a read lock.
    struct flock query {};
    query.l_type = F_RDLCK;
    query.l_whence = SEEK_SET;
    return ::fcntl(fd_, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

bool Input::ShrunkSinceOpened() const
{
    if (!regular_)
        return false;
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) < offset_ + bytes_;
}

FileError ShortenedWhileRead(const Input& input)
{
    return FileError(FileMessage("Datei " + input.Name() + " wurde während des Lesens gekürzt", input.Name()));
}

} // namespace tallora::cli

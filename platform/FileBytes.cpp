// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileAccess.h"

#include "FileBytes.h"
#include "FileFailures.h"
#include "platform/SysCalls.h"

#include <cerrno>

namespace tallora {

using detail::WriteFailed;

void WriteAll(int fd, std::string_view bytes, bool fromStart)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        // PWrite takes its place from offset and leaves the descriptor's position alone; Write
        // advances that position itself.
        const ssize_t n = fromStart ? sys::PWrite(fd, p, left, offset) : sys::Write(fd, p, left);
        // Zero counts as failure too, since left would never shrink and the loop would not end.
        if (n <= 0)
            WriteFailed();
        p += n;
        offset += n;
        left -= static_cast<std::size_t>(n);
    }
}

namespace detail {

void Sync(int fd, bool mayHaveNothingToFlush)
{
    if (sys::FSync(fd) == 0)
        return;
    // Even with the flag set, errors such as EIO or ENOSPC still fail the save.
    if (mayHaveNothingToFlush && (errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EBADF))
        return;
    WriteFailed();
}

bool ReadAllAt(int fd, char* p, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t got = sys::PRead(fd, p, n, at);
        // Zero means the file ended before n bytes were read; p may then be partly filled.
        if (got <= 0)
            return false;
        p += got;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace detail

} // namespace tallora

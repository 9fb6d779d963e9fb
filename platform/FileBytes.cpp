// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileAccess.h"

#include "FileBytes.h"
#include "FileFailures.h"
#include "platform/SysCalls.h"

#include <cerrno>

namespace tallora {

using detail::WriteFailed;

// A call may take only part of the bytes, so the loop goes on from where it stopped. With
// fromStart the offset is counted here from 0, independent of the descriptor's own position.
void WriteAll(int fd, std::string_view bytes, bool fromStart)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t n = fromStart ? sys::PWrite(fd, p, left, offset) : sys::Write(fd, p, left);
        // Bytes are still left here, so 0 means no progress and counts as a failure instead of
        // looping on.
        if (n <= 0)
            WriteFailed();
        p += n;
        offset += n;
        left -= static_cast<std::size_t>(n);
    }
}

void WriteAll(int fd, std::span<const std::string_view> pieces, std::size_t mostBytes)
{
    std::size_t next = 0;   // the first piece not yet written whole
    std::size_t within = 0; // bytes of it written already
    while (next < pieces.size()) {
        iovec parts[64];
        int count = 0;
        std::size_t want = 0;
        for (std::size_t i = next; i < pieces.size() && count < 64; ++i) {
            const std::size_t skip = i == next ? within : 0;
            const std::size_t size = pieces[i].size() - skip;
            // The first piece is taken whatever its size, so a piece above mostBytes still gets
            // written.
            if (count > 0 && want + size > mostBytes)
                break;
            parts[count++] = {const_cast<char*>(pieces[i].data()) + skip, size};
            want += size;
        }
        // A call with 0 bytes would return 0 and be mistaken for a failure below.
        if (want == 0) { // only empty pieces in this group
            next += static_cast<std::size_t>(count);
            within = 0;
            continue;
        }
        const ssize_t n = sys::WriteV(fd, parts, count);
        if (n <= 0)
            WriteFailed();
        std::size_t written = static_cast<std::size_t>(n);
        // Pieces of 3, 0 and 5 bytes with 4 written: next ends at the third, within at 1. The
        // second condition steps over empty pieces once written is used up.
        while (written > 0 || (next < pieces.size() && pieces[next].size() == within)) {
            const std::size_t left = pieces[next].size() - within;
            if (written < left) {
                within += written;
                break;
            }
            written -= left;
            ++next;
            within = 0;
        }
    }
}

namespace detail {

void Sync(int fd, bool mayHaveNothingToFlush)
{
    if (sys::FSync(fd) == 0)
        return;
    if (mayHaveNothingToFlush && (errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EBADF))
        return;
    WriteFailed();
}

bool ReadAllAt(int fd, char* p, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t got = sys::PRead(fd, p, n, at);
        // End of file before n bytes also gives false; the buffer may then be partly filled.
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

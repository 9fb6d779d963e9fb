// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileAccess.h"

#include "platform/SysCalls.h"

#include <cerrno>

namespace tallora {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

FileHandle::~FileHandle()
{
    Close();
}

int FileHandle::Release() noexcept
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FileHandle::Close() noexcept
{
    if (fd_ < 0)
        return true;
    // After close(2) the descriptor is gone whatever it returns (also on EINTR on
    // Linux), so it is never retried; EINTR only says the close was interrupted, which
    // loses nothing of a file that was flushed before.
    const int rc = sys::Close(fd_);
    fd_ = -1;
    return rc == 0 || errno == EINTR;
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving bytes through a descriptor: reading at an offset and flushing (internal to
// the file access of tallora_posix, not exported; WriteAll is in platform/FileAccess.h).

#include <cstddef>
#include <sys/types.h>

namespace tallora::detail {

// Delayed allocation may report a full disk only here. A descriptor that has nothing
// to flush (a device, a pipe, a folder on some file systems, a folder opened only to
// name files in it) may say so with EINVAL, EROFS, ENOTSUP or EBADF; where that may
// be, those are not a failure.
// Throws FileError(kStreamWriteError) on any other failure.
void Sync(int fd, bool mayHaveNothingToFlush = false);

// Reads n bytes at offset at; false when they cannot all be read.
bool ReadAllAt(int fd, char* p, std::size_t n, off_t at);

} // namespace tallora::detail

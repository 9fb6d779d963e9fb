// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SysCalls.h"

#include <cstdio>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tallora::sys {

namespace {

// openat(2) is variadic, so its address does not fit the table's pointer type; this wrapper has
// the fixed four-parameter signature.
int OpenAt(int dir, const char* path, int flags, mode_t mode)
{
    return ::openat(dir, path, flags, mode);
}

// fcntl(2) is variadic too, and the command decides its third argument's type, hence one wrapper
// per type.
int FcntlWithLock(int fd, int command, struct flock* lock)
{
    return ::fcntl(fd, command, lock);
}

int FcntlWithInt(int fd, int command, int argument)
{
    return ::fcntl(fd, command, argument);
}

// Designated initializers must keep the field order of TALLORA_SYSCALLS; an entry left out would
// be a null pointer.
const Table kReal = {
    .openat = OpenAt,
    .close = ::close,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .writev = ::writev,
    .pwrite = ::pwrite,
    .fsync = ::fsync,
    .sync_file_range = ::sync_file_range,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .readlinkat = ::readlinkat,
    .renameat = ::renameat,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .fallocate = ::fallocate,
    .ftruncate = ::ftruncate,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .flistxattr = ::flistxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fremovexattr = ::fremovexattr,
    .fcntl_lock = FcntlWithLock,
    .fcntl_flags = FcntlWithInt,
    .flock = ::flock,
};

// A writable copy, so changing entries leaves kReal intact to restore from.
Table current = kReal;

} // namespace

const Table& Real() noexcept
{
    return kReal;
}

// Callers look the table up per attempt, so a change applies from the next call.
Table& Calls() noexcept
{
    return current;
}

} // namespace tallora::sys

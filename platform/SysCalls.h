// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system calls of file access, in one replaceable table, and one retry loop for
// calls that a signal interrupts (EINTR). Everything FileAccess does with files goes
// through here, so a test can install a table that fails any chosen call with any
// error code and check what each failure leaves behind.
//
// The table is process-wide and not guarded: a test replaces it while no other
// thread does file access.

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace tallora::sys {

// X(name, return type, parameters...): every call of the table, in one list, so that
// the real table and a test's faulty one are made from the same names.
#define TALLORA_SYSCALLS(X)                                                                                            \
    X(openat, int, int, const char*, int, mode_t)                                                                      \
    X(close, int, int)                                                                                                 \
    X(read, ssize_t, int, void*, size_t)                                                                               \
    X(pread, ssize_t, int, void*, size_t, off_t)                                                                       \
    X(write, ssize_t, int, const void*, size_t)                                                                        \
    X(writev, ssize_t, int, const struct iovec*, int)                                                                  \
    X(pwrite, ssize_t, int, const void*, size_t, off_t)                                                                \
    X(fsync, int, int)                                                                                                 \
    X(sync_file_range, int, int, off_t, off_t, unsigned int)                                                           \
    X(fstat, int, int, struct stat*)                                                                                   \
    X(fstatat, int, int, const char*, struct stat*, int)                                                               \
    X(readlinkat, ssize_t, int, const char*, char*, size_t)                                                            \
    X(renameat, int, int, const char*, int, const char*)                                                               \
    X(linkat, int, int, const char*, int, const char*, int)                                                            \
    X(unlinkat, int, int, const char*, int)                                                                            \
    X(fallocate, int, int, int, off_t, off_t)                                                                          \
    X(ftruncate, int, int, off_t)                                                                                      \
    X(fchown, int, int, uid_t, gid_t)                                                                                  \
    X(fchmod, int, int, mode_t)                                                                                        \
    X(flistxattr, ssize_t, int, char*, size_t)                                                                         \
    X(fgetxattr, ssize_t, int, const char*, void*, size_t)                                                             \
    X(fsetxattr, int, int, const char*, const void*, size_t, int)                                                      \
    X(fremovexattr, int, int, const char*)                                                                             \
    X(fcntl_lock, int, int, int, struct flock*)                                                                        \
    X(fcntl_flags, int, int, int, int)                                                                                 \
    X(flock, int, int, int)

struct Table {
#define TALLORA_SYSCALL_FIELD(name, result, ...) result (*name)(__VA_ARGS__);
    TALLORA_SYSCALLS(TALLORA_SYSCALL_FIELD)
#undef TALLORA_SYSCALL_FIELD
};

// The system's own calls.
const Table& Real() noexcept;
// The table in use: Real() unless a test put another one in.
Table& Calls() noexcept;

// Calls fn until it returns something other than -1 with EINTR.
template <class Fn> auto Retry(Fn fn) -> decltype(fn())
{
    for (;;) {
        const auto result = fn();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// The calls as FileAccess uses them: each retried after EINTR, except Close (after
// close(2) the descriptor is gone whatever it returns, on Linux also after EINTR).
inline int Open(int dir, const char* path, int flags, mode_t mode = 0)
{
    return Retry([&] { return Calls().openat(dir, path, flags, mode); });
}
inline int Close(int fd)
{
    return Calls().close(fd);
}
inline ssize_t Read(int fd, void* p, size_t n)
{
    return Retry([&] { return Calls().read(fd, p, n); });
}
inline ssize_t PRead(int fd, void* p, size_t n, off_t at)
{
    return Retry([&] { return Calls().pread(fd, p, n, at); });
}
inline ssize_t Write(int fd, const void* p, size_t n)
{
    return Retry([&] { return Calls().write(fd, p, n); });
}
inline ssize_t WriteV(int fd, const struct iovec* parts, int count)
{
    return Retry([&] { return Calls().writev(fd, parts, count); });
}
inline ssize_t PWrite(int fd, const void* p, size_t n, off_t at)
{
    return Retry([&] { return Calls().pwrite(fd, p, n, at); });
}
inline int FSync(int fd)
{
    return Retry([&] { return Calls().fsync(fd); });
}
// Starts writing a range of a file's pages to the disk and returns without waiting:
// the fsync at the end of a save then has less left to wait for. Only a hint, so its
// failure is left to that fsync to report.
inline void StartWriteBack(int fd, off_t from, off_t length)
{
    Retry([&] { return Calls().sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE); });
}
inline int FStat(int fd, struct stat* info)
{
    return Retry([&] { return Calls().fstat(fd, info); });
}
inline int FStatAt(int dir, const char* path, struct stat* info, int flags)
{
    return Retry([&] { return Calls().fstatat(dir, path, info, flags); });
}
inline ssize_t ReadLinkAt(int dir, const char* path, char* p, size_t n)
{
    return Retry([&] { return Calls().readlinkat(dir, path, p, n); });
}
inline int RenameAt(int fromDir, const char* from, int toDir, const char* to)
{
    return Retry([&] { return Calls().renameat(fromDir, from, toDir, to); });
}
inline int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return Retry([&] { return Calls().linkat(fromDir, from, toDir, to, flags); });
}
inline int UnlinkAt(int dir, const char* path, int flags)
{
    return Retry([&] { return Calls().unlinkat(dir, path, flags); });
}
inline int FAllocate(int fd, int mode, off_t at, off_t length)
{
    return Retry([&] { return Calls().fallocate(fd, mode, at, length); });
}
inline int FTruncate(int fd, off_t length)
{
    return Retry([&] { return Calls().ftruncate(fd, length); });
}
inline int FChown(int fd, uid_t owner, gid_t group)
{
    return Retry([&] { return Calls().fchown(fd, owner, group); });
}
inline int FChmod(int fd, mode_t mode)
{
    return Retry([&] { return Calls().fchmod(fd, mode); });
}
inline ssize_t FListXattr(int fd, char* list, size_t n)
{
    return Retry([&] { return Calls().flistxattr(fd, list, n); });
}
inline ssize_t FGetXattr(int fd, const char* name, void* value, size_t n)
{
    return Retry([&] { return Calls().fgetxattr(fd, name, value, n); });
}
inline int FSetXattr(int fd, const char* name, const void* value, size_t n, int flags)
{
    return Retry([&] { return Calls().fsetxattr(fd, name, value, n, flags); });
}
inline int FRemoveXattr(int fd, const char* name)
{
    return Retry([&] { return Calls().fremovexattr(fd, name); });
}
// fcntl(2) with a struct flock (F_OFD_SETLK, ...) and with an int (F_GETFL, F_SETFL).
inline int FcntlLock(int fd, int command, struct flock* lock)
{
    return Retry([&] { return Calls().fcntl_lock(fd, command, lock); });
}
inline int FcntlFlags(int fd, int command, int argument)
{
    return Retry([&] { return Calls().fcntl_flags(fd, command, argument); });
}
inline int Flock(int fd, int operation)
{
    return Retry([&] { return Calls().flock(fd, operation); });
}

} // namespace tallora::sys

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileAccess.h"

#include "platform/SysCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace tallora {

namespace {

bool LockingUnsupported(int error)
{
    // EINVAL: kernel or file system without the lock kind; ENOLCK: no lock service
    // (some network file systems).
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP;
}

LockResult SetOfdLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, including bytes appended later
    lock.l_pid = 0; // must be 0 for OFD locks
    if (sys::FcntlLock(fd, F_OFD_SETLK, &lock) == 0)
        return LockResult::Locked;
    if (LockingUnsupported(errno))
        return LockResult::Unsupported;
    return LockResult::Conflict; // EAGAIN, EACCES: someone else holds a conflicting lock
}

LockResult SetFlockLock(int fd, short type)
{
    const int operation = (type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (sys::Flock(fd, operation) == 0)
        return LockResult::Locked;
    if (LockingUnsupported(errno))
        return LockResult::Unsupported;
    return LockResult::Conflict; // EWOULDBLOCK: held by another open file
}

} // namespace

LockResult LockWholeFile(int fd, short type)
{
    if (type == F_UNLCK) {
        UnlockWholeFile(fd);
        return LockResult::Locked;
    }
    const LockResult ofd = SetOfdLock(fd, type);
    if (ofd == LockResult::Conflict)
        return LockResult::Conflict;
    const LockResult whole = SetFlockLock(fd, type);
    if (whole == LockResult::Conflict) {
        // Both or neither: the OFD lock taken a moment ago goes again.
        if (ofd == LockResult::Locked)
            UnlockWholeFile(fd);
        return LockResult::Conflict;
    }
    return ofd == LockResult::Locked || whole == LockResult::Locked ? LockResult::Locked : LockResult::Unsupported;
}

void UnlockWholeFile(int fd) noexcept
{
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    sys::FcntlLock(fd, F_OFD_SETLK, &lock);
    sys::Flock(fd, LOCK_UN);
}

} // namespace tallora

#include "platform/FileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallora {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

FileHandle::~FileHandle() { Close(); }

int FileHandle::Release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FileHandle::Close() noexcept {
    if (fd_ < 0) return true;
    // After close(2) the descriptor is gone whatever it returns (also on EINTR on
    // Linux), so it is never retried.
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

std::string OpenFailedMessage(const std::string& path) {
    return "Datei " + path + " kann nicht geöffnet werden";
}

std::string CreateFailedMessage(const std::string& path) {
    return "Datei " + path + " kann nicht erstellt werden";
}

LockResult LockWholeFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, including bytes appended later
    lock.l_pid = 0;  // must be 0 for OFD locks
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return LockResult::Locked;
        switch (errno) {
        case EINTR: continue;
        case EINVAL:      // kernel or file system without OFD locks
        case ENOLCK:      // no lock service (some network file systems)
        case EOPNOTSUPP:
            return LockResult::Unsupported;
        default:          // EAGAIN, EACCES: someone else holds a conflicting lock
            return LockResult::Conflict;
        }
    }
}

std::string ReadWholeFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO or a device must not wait; it is refused below anyway.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen()) throw FileError(OpenFailedMessage(path));

    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FileError(OpenFailedMessage(path));
    if (LockWholeFile(file.Get(), F_RDLCK) == LockResult::Conflict)
        throw FileError(OpenFailedMessage(path));
    // The size is taken once the lock is held, so no locking writer changes it after.
    if (::fstat(file.Get(), &info) != 0 || info.st_size < 0 || info.st_size >= kMaxFileBytes)
        throw FileError(OpenFailedMessage(path));

    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');  // may throw bad_alloc
    std::size_t done = 0;
    // One logical read of the whole size; the kernel may hand it over in pieces.
    while (done < bytes.size()) {
        ssize_t n = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(OpenFailedMessage(path));
        }
        if (n == 0) break;  // shrank meanwhile (by a writer that does not lock)
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
    // No O_TRUNC: the file is emptied only once the exclusive lock is held.
    FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!file.IsOpen()) throw FileError(CreateFailedMessage(path));

    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FileError(CreateFailedMessage(path));
    if (LockWholeFile(file.Get(), F_WRLCK) == LockResult::Conflict)
        throw FileError(CreateFailedMessage(path));
    while (::ftruncate(file.Get(), 0) != 0) {
        if (errno != EINTR) throw FileError(CreateFailedMessage(path));
    }

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // One logical write of the whole content: a short write is continued, and a write
    // that stores nothing more (ENOSPC, EFBIG, EIO, ...) is the write error.
    while (left > 0) {
        ssize_t n = ::write(file.Get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(kStreamWriteError);
        }
        if (n == 0) throw FileError(kStreamWriteError);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Delayed allocation may report a full disk only here.
    while (::fsync(file.Get()) != 0) {
        if (errno != EINTR) throw FileError(kStreamWriteError);
    }
    if (!file.Close()) throw FileError(kStreamWriteError);
}

} // namespace tallora

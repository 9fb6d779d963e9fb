#include "platform/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Linux), so it is never retried.
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

std::string OpenFailedMessage(const std::string& path)
{
    return "Datei " + path + " kann nicht geöffnet werden";
}

std::string CreateFailedMessage(const std::string& path)
{
    return "Datei " + path + " kann nicht erstellt werden";
}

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
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return LockResult::Locked;
        if (errno == EINTR)
            continue;
        if (LockingUnsupported(errno))
            return LockResult::Unsupported;
        return LockResult::Conflict; // EAGAIN, EACCES: someone else holds a conflicting lock
    }
}

LockResult SetFlockLock(int fd, short type)
{
    const int operation = (type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        if (::flock(fd, operation) == 0)
            return LockResult::Locked;
        if (errno == EINTR)
            continue;
        if (LockingUnsupported(errno))
            return LockResult::Unsupported;
        return LockResult::Conflict; // EWOULDBLOCK: held by another open file
    }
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
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0 && errno == EINTR) {}
    while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {}
}

namespace {

// Opens an existing regular file for reading under the shared lock; info then holds
// its state as of the moment the lock was taken.
FileHandle OpenForReading(const std::string& path, struct stat& info)
{
    // O_NONBLOCK: opening a FIFO or a device must not wait; it is refused below anyway.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen())
        throw FileError(OpenFailedMessage(path));
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FileError(OpenFailedMessage(path));
    if (LockWholeFile(file.Get(), F_RDLCK) == LockResult::Conflict)
        throw FileError(OpenFailedMessage(path));
    // The size is taken once the lock is held, so no locking writer changes it after.
    if (::fstat(file.Get(), &info) != 0 || info.st_size < 0)
        throw FileError(OpenFailedMessage(path));
    return file;
}

// Reads up to n bytes; 0 at the end of the file.
std::size_t ReadSome(int fd, char* p, std::size_t n, const std::string& path)
{
    for (;;) {
        const ssize_t got = ::read(fd, p, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw FileError(OpenFailedMessage(path));
    }
}

} // namespace

std::string ReadWholeFile(const std::string& path)
{
    struct stat info {};
    FileHandle file = OpenForReading(path, info);
    if (info.st_size >= kMaxFileBytes)
        throw FileError(OpenFailedMessage(path));

    std::string bytes(static_cast<std::size_t>(info.st_size), '\0'); // may throw bad_alloc
    std::size_t done = 0;
    // One logical read of the whole size; the kernel may hand it over in pieces.
    while (done < bytes.size()) {
        const std::size_t n = ReadSome(file.Get(), bytes.data() + done, bytes.size() - done, path);
        if (n == 0)
            break; // shrank meanwhile (by a writer that does not lock)
        done += n;
    }
    bytes.resize(done);
    return bytes;
}

TextFileReader::TextFileReader(const std::string& path, long long maxTextBytes)
    : path_(path), limit_(static_cast<std::size_t>(maxTextBytes))
{
    struct stat info {};
    file_ = OpenForReading(path, info);
    size_ = static_cast<std::size_t>(info.st_size);
}

std::string_view TextFileReader::Next()
{
    if (ended_)
        return {};
    if (done_ >= limit_)
        throw FileError(OpenFailedMessage(path_)); // no NUL in 2 GiB
    // The first block is no larger than the file (+ 1: its end shows at once).
    const std::size_t want = std::min({kBlockBytes, limit_ - done_, block_.empty() ? size_ + 1 : kBlockBytes});
    if (block_.size() < want)
        block_.resize(want); // may throw bad_alloc
    const std::size_t n = ReadSome(file_.Get(), block_.data(), want, path_);
    std::string_view piece(block_.data(), n);
    if (n == 0) {
        ended_ = true;
    } else if (const void* nul = std::memchr(block_.data(), '\0', n)) {
        piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - block_.data()));
        ended_ = cutAtNul_ = true;
    }
    done_ += piece.size();
    if (done_ >= limit_)
        throw FileError(OpenFailedMessage(path_));
    if (ended_)
        file_.Close();
    return piece;
}

FileText ReadFileText(const std::string& path, long long maxTextBytes)
{
    TextFileReader reader(path, maxTextBytes);
    FileText text;
    for (std::string_view piece = reader.Next(); !piece.empty(); piece = reader.Next()) {
        // Room for the whole file once its text proves longer than one block (address
        // space; its pages are touched only as the blocks fill them).
        if (text.Bytes.empty() && !reader.AtEnd() && piece.size() < reader.FileSize())
            text.Bytes.reserve(reader.FileSize());
        text.Bytes.append(piece);
    }
    text.CutAtNul = reader.CutAtNul();
    return text;
}

namespace {

// error: the code of the call that failed, read right after it.
[[noreturn]] void CreateFailed(const std::string& path, int error = errno)
{
    throw FileError(CreateFailedMessage(path), error);
}

[[noreturn]] void WriteFailed()
{
    throw FileError(kStreamWriteError);
}

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string InFolder(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Follows the symbolic links that the path ends in to the name they finally lead to,
// which need not exist yet (a dangling link creates its target, as opening it would).
// False for a loop of links.
bool ResolveLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
            if (n < 0)
                return true; // gone meanwhile: the open below decides
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        target = !link.empty() && link[0] == '/' ? link : InFolder(FolderOf(target), link);
    }
    return false;
}

} // namespace

void WriteAll(int fd, std::string_view bytes, bool fromStart)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t n = fromStart ? ::pwrite(fd, p, left, offset) : ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            WriteFailed();
        p += n;
        offset += n;
        left -= static_cast<std::size_t>(n);
    }
}

namespace {

// Delayed allocation may report a full disk only here. A descriptor that has nothing
// to flush (a device, a pipe, a folder on some file systems) may say so with EINVAL,
// EROFS, ENOTSUP or EBADF; where that may be, those are not a failure.
void Sync(int fd, bool mayHaveNothingToFlush = false)
{
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (mayHaveNothingToFlush && (errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EBADF))
            return;
        WriteFailed();
    }
}

std::string RandomName()
{
    unsigned char random[8] = {};
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No random source: the clock and the process still make a name that
            // O_EXCL keeps from being taken over.
            const unsigned long long mix = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                static_cast<unsigned long long>(::clock());
            std::memcpy(random, &mix, sizeof random);
            break;
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = ".tallora-";
    for (unsigned char c : random) {
        name += digits[c >> 4];
        name += digits[c & 15];
    }
    return name + ".tmp";
}

// Removes the file at path if it still is the one described by made.
void RemoveIfSame(const std::string& path, const struct stat& made)
{
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        ::unlink(path.c_str());
}

// A target that does not exist yet: created exclusively (mode 0666 less the umask) and
// removed again when writing it fails. False when a file of that name appeared meanwhile.
bool WriteNewFile(const std::string& path, const std::string& target, std::string_view bytes)
{
    FileHandle file(::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!file.IsOpen()) {
        if (errno == EEXIST)
            return false;
        CreateFailed(path);
    }
    struct stat made {};
    if (::fstat(file.Get(), &made) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        CreateFailed(path, error);
    }
    try {
        if (LockWholeFile(file.Get(), F_WRLCK) == LockResult::Conflict)
            CreateFailed(path);
        WriteAll(file.Get(), bytes);
        Sync(file.Get());
        if (!file.Close())
            WriteFailed();
    } catch (...) {
        file.Close();
        RemoveIfSame(target, made);
        throw;
    }
    return true;
}

// A device or a FIFO takes the bytes as a stream: no lock, no truncating, no rename.
void WriteToStream(const std::string& path, const std::string& target, std::string_view bytes)
{
    // O_NONBLOCK: a FIFO without a reader is refused (ENXIO) instead of waited for.
    FileHandle file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen())
        CreateFailed(path);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        CreateFailed(path);
    if (S_ISDIR(info.st_mode))
        CreateFailed(path, EISDIR);
    // From here the writes wait like those of any writer of a pipe or device.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags == -1 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) == -1)
        CreateFailed(path);
    WriteAll(file.Get(), bytes);
    Sync(file.Get(), true); // character devices and pipes have nothing to flush
    if (!file.Close())
        WriteFailed();
}

// Rewrites the (locked) regular file itself: for files with several hard links, or in
// a folder that takes no new files. Space for the new bytes is reserved first where
// the file system can, so that a full disk leaves the old bytes untouched; then the
// bytes go over the old ones from the start and the file is cut to their length.
// (Another failure half-way, such as an I/O error, leaves a mix of old and new bytes.)
void WriteInPlace(FileHandle& file, std::string_view bytes)
{
    // A file size limit would stop the write half-way: checked before the first byte.
    struct rlimit sizeLimit {};
    if (::getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
        bytes.size() > sizeLimit.rlim_cur)
        WriteFailed();
    if (!bytes.empty()) {
        int rc;
        while ((rc = ::fallocate(file.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size()))) != 0 &&
               errno == EINTR) {}
        if (rc != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            WriteFailed();
    }
    WriteAll(file.Get(), bytes, true);
    while (::ftruncate(file.Get(), static_cast<off_t>(bytes.size())) != 0) {
        if (errno != EINTR)
            WriteFailed();
    }
    Sync(file.Get());
    if (!file.Close())
        WriteFailed();
}

// Flushes the folder's entries, so the rename itself reaches the disk.
void SyncFolder(const std::string& folder)
{
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.IsOpen())
        return; // a folder we may not read: its entries are flushed by the system
    Sync(dir.Get(), true);
}

// Replaces the existing regular file (described by old, held under the exclusive lock)
// by a new file of the same folder renamed over it. False when the folder takes no new
// file or the rename is not allowed (the caller writes in place then); nothing has
// been changed in that case.
bool ReplaceByRename(const std::string& path, const std::string& target, const struct stat& old, std::string_view bytes)
{
    const std::string folder = FolderOf(target);
    std::string temp;
    FileHandle out;
    int error = 0;
    for (int attempt = 0; attempt < 16 && !out.IsOpen(); ++attempt) {
        temp = InFolder(folder, RandomName());
        out = FileHandle(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
        error = errno;
        if (!out.IsOpen() && error != EEXIST)
            break;
    }
    if (!out.IsOpen()) {
        if (error == EACCES || error == EPERM || error == EROFS)
            return false;
        CreateFailed(path, error); // no room for one more file, names all taken, ...
    }
    struct stat made {};
    if (::fstat(out.Get(), &made) != 0) {
        const int statError = errno;
        ::unlink(temp.c_str());
        CreateFailed(path, statError);
    }
    try {
        WriteAll(out.Get(), bytes);
        // Owner and group first, where this process may set them: a change of owner
        // clears the set-ID bits, which the mode then gives back.
        if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
            if (::fchown(out.Get(), old.st_uid, old.st_gid) != 0)
                (void)!::fchown(out.Get(), static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fchmod(out.Get(), old.st_mode & 07777) != 0)
            WriteFailed();
        Sync(out.Get());
        if (!out.Close())
            WriteFailed();
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            // A sticky folder lets us make files but not replace another user's.
            if (errno == EPERM || errno == EACCES) {
                RemoveIfSame(temp, made);
                return false;
            }
            WriteFailed();
        }
    } catch (...) {
        out.Close();
        RemoveIfSame(temp, made);
        throw;
    }
    SyncFolder(folder);
    return true;
}

} // namespace

void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    std::string target;
    if (!ResolveLinks(path, target))
        CreateFailed(path, ELOOP);
    // A few rounds only in case the file appears or is replaced while we look at it.
    for (int round = 0; round < 8; ++round) {
        struct stat info {};
        if (::stat(target.c_str(), &info) != 0) {
            if (errno != ENOENT)
                CreateFailed(path);
            if (WriteNewFile(path, target, bytes))
                return;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            CreateFailed(path, EISDIR);
        if (!S_ISREG(info.st_mode)) {
            WriteToStream(path, target, bytes);
            return;
        }
        // Opened for reading and writing, as replacing it asks: a read-only file, one
        // without write permission or an immutable one fails here, before anything
        // is written.
        FileHandle file(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!file.IsOpen()) {
            if (errno == ENOENT)
                continue;
            CreateFailed(path);
        }
        struct stat held {};
        if (::fstat(file.Get(), &held) != 0)
            CreateFailed(path);
        if (held.st_dev != info.st_dev || held.st_ino != info.st_ino || !S_ISREG(held.st_mode))
            continue;
        if (LockWholeFile(file.Get(), F_WRLCK) == LockResult::Conflict)
            CreateFailed(path);
        if (held.st_nlink <= 1 && ReplaceByRename(path, target, held, bytes))
            return;
        WriteInPlace(file, bytes);
        return;
    }
    CreateFailed(path, 0); // replaced again and again while we looked at it
}

} // namespace tallora

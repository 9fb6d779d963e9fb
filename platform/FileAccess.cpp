#include "platform/FileAccess.h"

#include "platform/SysCalls.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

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

namespace {

// Opens an existing regular file for reading under the shared lock; info then holds
// its state as of the moment the lock was taken.
FileHandle OpenForReading(const std::string& path, struct stat& info)
{
    // O_NONBLOCK: opening a FIFO or a device must not wait; it is refused below anyway.
    FileHandle file(sys::Open(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen())
        throw FileError(OpenFailedMessage(path));
    if (sys::FStat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FileError(OpenFailedMessage(path));
    if (LockWholeFile(file.Get(), F_RDLCK) == LockResult::Conflict)
        throw FileError(OpenFailedMessage(path));
    // The size is taken once the lock is held, so no locking writer changes it after.
    if (sys::FStat(file.Get(), &info) != 0 || info.st_size < 0)
        throw FileError(OpenFailedMessage(path));
    return file;
}

// Reads up to n bytes; 0 at the end of the file.
std::size_t ReadSome(int fd, char* p, std::size_t n, const std::string& path)
{
    const ssize_t got = sys::Read(fd, p, n);
    if (got < 0)
        throw FileError(OpenFailedMessage(path));
    return static_cast<std::size_t>(got);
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

// The last part of a path ("" when it ends in a slash).
std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void WriteAll(int fd, std::string_view bytes, bool fromStart)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t n = fromStart ? sys::PWrite(fd, p, left, offset) : sys::Write(fd, p, left);
        if (n <= 0)
            WriteFailed();
        p += n;
        offset += n;
        left -= static_cast<std::size_t>(n);
    }
}

namespace {

// Delayed allocation may report a full disk only here. A descriptor that has nothing
// to flush (a device, a pipe, a folder on some file systems, a folder opened only to
// name files in it) may say so with EINVAL, EROFS, ENOTSUP or EBADF; where that may
// be, those are not a failure.
void Sync(int fd, bool mayHaveNothingToFlush = false)
{
    if (sys::FSync(fd) == 0)
        return;
    if (mayHaveNothingToFlush && (errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == EBADF))
        return;
    WriteFailed();
}

// An unpredictable name for a file of our own in a folder; kind: "tmp" for a new
// file being written, "alt" for the copy of the old bytes during an in-place write.
std::string RandomName(const char* kind)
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
    return name + "." + kind;
}

// A folder, opened to make, rename and remove files in it with the *at calls, and
// to flush its entries where it may be read (else opened only as a place, O_PATH).
FileHandle OpenFolder(const std::string& folder)
{
    FileHandle dir(sys::Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.IsOpen() && errno == EACCES)
        dir = FileHandle(sys::Open(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a file of our own (created exclusively under a random name) from the
// folder; a failure is tried once more before the name is given up.
void RemoveOwnFile(int dir, const std::string& name) noexcept
{
    if (sys::UnlinkAt(dir, name.c_str(), 0) != 0 && errno != ENOENT)
        sys::UnlinkAt(dir, name.c_str(), 0);
}

std::string ProcFdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The folder that holds the open file, and its name there: found from the descriptor
// (the name the kernel keeps for it), and taken only when that name in that folder
// is the same file. Closed handle when there is no such name (the file was moved or
// removed meanwhile, /proc is missing, the folder cannot be opened).
FileHandle FolderOfOpenFile(int fd, const struct stat& held, std::string& name)
{
    const std::string link = ProcFdPath(fd);
    std::string where(256, '\0');
    for (;;) {
        const ssize_t n = sys::ReadLinkAt(AT_FDCWD, link.c_str(), where.data(), where.size());
        if (n <= 0)
            return {};
        if (static_cast<std::size_t>(n) < where.size()) {
            where.resize(static_cast<std::size_t>(n));
            break;
        }
        where.resize(where.size() * 2);
    }
    if (where[0] != '/')
        return {}; // not a file of a folder ("anon_inode:...", ...)
    name = NameOf(where);
    FileHandle dir = OpenFolder(FolderOf(where));
    struct stat there {};
    if (!dir.IsOpen() || name.empty() || sys::FStatAt(dir.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(there, held))
        return {};
    return dir;
}

// A new file of our own in a folder, being written: unnamed (O_TMPFILE) where the file
// system can, so that nothing of it stays when the process dies; else under a random
// name, created exclusively.
struct TempFile {
    FileHandle file;
    std::string name; // empty while unnamed
};

// 0 or the error code of the failed creation.
int MakeTempFile(int dir, mode_t mode, TempFile& temp)
{
    temp.file = FileHandle(sys::Open(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    int error = errno;
    // Without O_TMPFILE the kernel or the file system answers EISDIR or EOPNOTSUPP.
    if (!temp.file.IsOpen() && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
        for (int attempt = 0; attempt < 16 && !temp.file.IsOpen(); ++attempt) {
            temp.name = RandomName("tmp");
            temp.file = FileHandle(
                sys::Open(dir, temp.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode));
            error = errno;
            if (!temp.file.IsOpen() && error != EEXIST)
                break;
        }
    }
    if (!temp.file.IsOpen()) {
        temp.name.clear();
        return error;
    }
    // Locked from its first moment until it is renamed or removed: a named file of
    // ours that nobody holds is a leftover of a killed save (see RemoveLeftovers).
    sys::Flock(temp.file.Get(), LOCK_EX | LOCK_NB);
    return 0;
}

// Removes what killed saves left in the folder: their temporary files, which are
// unnamed except for the moment between linking one in and renaming it over the
// target (and all the time where the file system has no unnamed files). A running
// save holds its file under an flock lock, so one that can be locked is nobody's.
// The copies of old bytes (".alt") stay: they are what a killed in-place write leaves
// of the file it was rewriting.
void RemoveLeftovers(int dir) noexcept
{
    const int fd = sys::Open(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* list = ::fdopendir(fd);
    if (!list) {
        sys::Close(fd);
        return;
    }
    std::vector<std::string> found;
    try {
        const std::string_view prefix = ".tallora-", suffix = ".tmp";
        while (const dirent* entry = ::readdir(list)) {
            const std::string_view name = entry->d_name;
            if (name.size() == prefix.size() + 16 + suffix.size() && name.substr(0, prefix.size()) == prefix &&
                name.substr(name.size() - suffix.size()) == suffix)
                found.emplace_back(name);
        }
    } catch (const std::bad_alloc&) {}
    ::closedir(list);
    for (const std::string& name : found) {
        FileHandle file(sys::Open(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held {
        }, there{};
        if (!file.IsOpen() || sys::FStat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            sys::Flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (sys::FStatAt(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, there))
            sys::UnlinkAt(dir, name.c_str(), 0);
    }
}

// Takes the file away again, leaving nothing of it.
void DropTempFile(int dir, TempFile& temp) noexcept
{
    temp.file.Close();
    if (!temp.name.empty())
        RemoveOwnFile(dir, temp.name);
    temp.name.clear();
}

// Gives the written file the final name: over the file of that name (replace), or
// as a name that must not exist yet (EEXIST when one appeared meanwhile). 0 or the
// error code of the failed call; the temporary file then still is as before.
int PlaceTempFile(int dir, TempFile& temp, const std::string& name, bool replace)
{
    if (temp.name.empty()) {
        // An unnamed file is linked in through its descriptor; linkat never replaces,
        // so over an existing file it gets a name of its own first and is renamed.
        const std::string self = ProcFdPath(temp.file.Get());
        const auto link = [&](const std::string& as) {
            if (sys::LinkAt(AT_FDCWD, self.c_str(), dir, as.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return 0;
            if (errno == ENOENT && sys::LinkAt(temp.file.Get(), "", dir, as.c_str(), AT_EMPTY_PATH) == 0)
                return 0; // no /proc: the call that needs the capability to look up files
            return errno;
        };
        if (!replace)
            return link(name);
        for (int attempt = 0;; ++attempt) {
            const std::string as = RandomName("tmp");
            const int error = link(as);
            if (error == 0) {
                temp.name = as;
                break;
            }
            if (error != EEXIST || attempt == 15)
                return error;
        }
    }
    if (replace) {
        if (sys::RenameAt(dir, temp.name.c_str(), dir, name.c_str()) != 0)
            return errno;
    } else {
        if (sys::LinkAt(dir, temp.name.c_str(), dir, name.c_str(), 0) != 0)
            return errno;
        RemoveOwnFile(dir, temp.name);
    }
    temp.name.clear();
    return 0;
}

// The names of the extended attributes of a file ("" where it has none or the file
// system keeps none); false when they cannot be read.
bool AttributeNames(int fd, std::vector<char>& names)
{
    for (;;) {
        const ssize_t size = sys::FListXattr(fd, nullptr, 0);
        if (size < 0) {
            names.clear();
            return errno == ENOTSUP || errno == EOPNOTSUPP;
        }
        names.resize(static_cast<std::size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = sys::FListXattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) // ERANGE: the list grew meanwhile
            return false;
    }
}

bool AttributeValue(int fd, const char* name, std::vector<char>& value)
{
    for (;;) {
        const ssize_t size = sys::FGetXattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = sys::FGetXattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool HasName(const std::vector<char>& names, const char* name)
{
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        if (std::strcmp(names.data() + at, name) == 0)
            return true;
    return false;
}

// Gives the new file everything of the old one but its bytes: owner and group, the
// permission bits, and every extended attribute (the POSIX ACL is two of them,
// system.posix_acl_access and _default; labels are security.*); attributes that the
// new file got from its folder (a default ACL) and the old one lacks are removed.
// False when any of it cannot be set.
bool CopyEverythingButTheBytes(int from, const struct stat& old, int to)
{
    struct stat made {};
    if (sys::FStat(to, &made) != 0)
        return false;
    // Owner and group first: a change of owner clears the set-ID bits and file
    // capabilities, which the mode and the attributes then give back.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && sys::FChown(to, old.st_uid, old.st_gid) != 0)
        return false;
    if (sys::FChmod(to, old.st_mode & 07777) != 0)
        return false;
    std::vector<char> names, present, value, there;
    if (!AttributeNames(from, names) || !AttributeNames(to, present))
        return false;
    for (std::size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
        const char* name = present.data() + at;
        if (!HasName(names, name) && sys::FRemoveXattr(to, name) != 0)
            return false;
    }
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (!AttributeValue(from, name, value))
            return false;
        if (sys::FSetXattr(to, name, value.data(), value.size(), 0) != 0) {
            // A label the kernel gave the new file already (and we may not set) counts
            // when it is the same.
            if (!AttributeValue(to, name, there) || there != value)
                return false;
        }
    }
    return true;
}

// A device or a FIFO takes the bytes as a stream: no lock, no truncating, no rename.
FileHandle OpenStream(const std::string& path)
{
    // O_NONBLOCK: a FIFO without a reader is refused (ENXIO) instead of waited for.
    FileHandle file(sys::Open(AT_FDCWD, path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen())
        CreateFailed(path);
    struct stat info {};
    if (sys::FStat(file.Get(), &info) != 0)
        CreateFailed(path);
    if (S_ISDIR(info.st_mode))
        CreateFailed(path, EISDIR);
    // From here the writes wait like those of any writer of a pipe or device.
    const int flags = sys::FcntlFlags(file.Get(), F_GETFL, 0);
    if (flags == -1 || sys::FcntlFlags(file.Get(), F_SETFL, flags & ~O_NONBLOCK) == -1)
        CreateFailed(path);
    return file;
}

// Reads n bytes at offset at; false when they cannot all be read.
bool ReadAllAt(int fd, char* p, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t got = sys::PRead(fd, p, n, at);
        if (got <= 0)
            return false;
        p += got;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Where the new bytes wait until they go into the file: a file of ours (written from
// its start), or memory.
struct NewBytes {
    int fd = -1;
    std::string_view memory;
    std::size_t size = 0;
};

// The old bytes of a file being rewritten in place, until the new ones are complete:
// in a file beside it (".tallora-<random>.alt", flushed, so that even a killed process
// leaves them), or in memory where the folder takes no new file.
class OldBytes {
public:
    OldBytes(int dir, int file, std::size_t size) : dir_(dir), size_(size)
    {
        if (dir_ >= 0 && KeepInFile(file))
            return;
        memory_.resize(size); // may throw bad_alloc: then nothing has been changed
        if (size > 0 && !ReadAll(file, memory_.data(), size, 0))
            WriteFailed();
    }
    OldBytes(const OldBytes&) = delete;
    OldBytes& operator=(const OldBytes&) = delete;
    ~OldBytes() { Drop(); }

    // Writes the old bytes back over the new ones; false when that failed too (the
    // copy beside the file then stays).
    bool PutBack(int file)
    {
        std::vector<char> block(copy_.file.IsOpen() ? std::min(size_, kBlock) : 0);
        for (std::size_t at = 0; at < size_; at += kBlock) {
            const std::size_t n = std::min(kBlock, size_ - at);
            const char* from = memory_.data() + at;
            if (copy_.file.IsOpen()) {
                if (!ReadAll(copy_.file.Get(), block.data(), n, static_cast<off_t>(at)))
                    return Keep();
                from = block.data();
            }
            try {
                WriteAll(file, std::string_view(from, n), true, static_cast<off_t>(at));
            } catch (const FileError&) {
                return Keep();
            }
        }
        if (sys::FTruncate(file, static_cast<off_t>(size_)) != 0 || sys::FSync(file) != 0)
            return Keep();
        return true;
    }

    // The copy is no longer needed.
    void Drop() noexcept
    {
        if (!kept_)
            DropTempFile(dir_, copy_);
        copy_.file.Close();
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    static void WriteAll(int fd, std::string_view bytes, bool, off_t at)
    {
        while (!bytes.empty()) {
            const ssize_t n = sys::PWrite(fd, bytes.data(), bytes.size(), at);
            if (n <= 0)
                WriteFailed();
            bytes.remove_prefix(static_cast<std::size_t>(n));
            at += n;
        }
    }

    static bool ReadAll(int fd, char* p, std::size_t n, off_t at)
    {
        while (n > 0) {
            const ssize_t got = sys::PRead(fd, p, n, at);
            if (got <= 0)
                return false;
            p += got;
            at += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool KeepInFile(int file)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            copy_.name = RandomName("alt");
            copy_.file = FileHandle(sys::Open(dir_, copy_.name.c_str(),
                                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
            if (copy_.file.IsOpen() || errno != EEXIST)
                break;
        }
        if (!copy_.file.IsOpen()) {
            copy_.name.clear();
            return false;
        }
        try {
            std::vector<char> block(std::min(size_, kBlock));
            for (std::size_t at = 0; at < size_; at += kBlock) {
                const std::size_t n = std::min(kBlock, size_ - at);
                if (!ReadAll(file, block.data(), n, static_cast<off_t>(at)))
                    throw FileError(kStreamWriteError);
                WriteAll(copy_.file.Get(), std::string_view(block.data(), n), true, static_cast<off_t>(at));
            }
            Sync(copy_.file.Get());
        } catch (const FileError&) {
            DropTempFile(dir_, copy_);
            return false;
        }
        return true;
    }

    bool Keep()
    {
        kept_ = copy_.file.IsOpen();
        return false;
    }

    int dir_;
    std::size_t size_;
    TempFile copy_;
    std::string memory_;
    bool kept_ = false;
};

// Rewrites the (locked) regular file itself, where a new file cannot take its place
// or could not keep all of it. A copy of the old bytes is made first, then space for
// the new bytes is reserved where the file system can, so that a full disk leaves the
// old bytes untouched; then the bytes go over the old ones from the start and the
// file is cut to their length. Any failure from there puts the old bytes back.
void WriteInPlace(FileHandle& file, int dir, const NewBytes& bytes)
{
    // A file size limit would stop the write half-way: checked before the first byte.
    struct rlimit sizeLimit {};
    if (::getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
        bytes.size > sizeLimit.rlim_cur)
        WriteFailed();
    struct stat now {};
    if (sys::FStat(file.Get(), &now) != 0)
        WriteFailed();
    std::vector<char> block;
    std::optional<OldBytes> old;
    try {
        if (bytes.fd >= 0)
            block.resize(std::min<std::size_t>(bytes.size, std::size_t{1} << 20));
        old.emplace(dir, file.Get(), static_cast<std::size_t>(now.st_size));
    } catch (const std::bad_alloc&) {
        WriteFailed(); // no room for the copy anywhere: the file stays as it is
    }
    if (bytes.size > 0 && sys::FAllocate(file.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL && errno != ENODEV)
        WriteFailed(); // ENOSPC, EDQUOT, EFBIG, EIO: nothing written yet
    try {
        if (bytes.fd < 0) {
            WriteAll(file.Get(), bytes.memory, true);
        } else {
            for (std::size_t at = 0; at < bytes.size; at += block.size()) {
                const std::size_t n = std::min(block.size(), bytes.size - at);
                if (!ReadAllAt(bytes.fd, block.data(), n, static_cast<off_t>(at)))
                    WriteFailed();
                for (std::size_t done = 0; done < n;) {
                    const ssize_t put =
                        sys::PWrite(file.Get(), block.data() + done, n - done, static_cast<off_t>(at + done));
                    if (put <= 0)
                        WriteFailed();
                    done += static_cast<std::size_t>(put);
                }
            }
        }
        if (sys::FTruncate(file.Get(), static_cast<off_t>(bytes.size)) != 0)
            WriteFailed();
        Sync(file.Get());
    } catch (...) {
        old->PutBack(file.Get());
        throw;
    }
    file.Close(); // flushed: closing loses nothing any more
}

} // namespace

// What a save holds between its start and its end.
struct FileWriter::State {
    enum class Mode {
        Stream,  // a device or FIFO: target takes the bytes as they come
        New,     // no file of that name yet: temp is linked in under name at the end
        Replace, // the held target is replaced by temp, renamed over it
        InPlace  // the held target is rewritten at the end from temp (or memory)
    };
    Mode mode = Mode::Stream;
    std::string path;
    FileHandle target; // Stream: the device; Replace, InPlace: the old file, locked
    struct stat held {};
    FileHandle dir; // the folder of the target (Replace, InPlace: may be closed)
    std::string name;
    TempFile temp;      // the new bytes; closed for InPlace in memory
    std::string memory; // InPlace without a file of ours
    std::size_t size = 0;
    bool failed = false;
    int roundsLeft = 8;      // for a target that appears or is replaced while we look at it
    bool madeTarget = false; // the kernel made the target, empty, where a dangling link led

    void Abandon() noexcept
    {
        DropTempFile(dir.Get(), temp);
        // The file made for a dangling link goes again while it is ours and empty, so
        // that the link dangles as before.
        struct stat there {
        }, now{};
        if (madeTarget && target.IsOpen() && dir.IsOpen() && !name.empty() && sys::FStat(target.Get(), &now) == 0 &&
            now.st_size == 0 && sys::FStatAt(dir.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(there, now))
            sys::UnlinkAt(dir.Get(), name.c_str(), 0);
        std::string().swap(memory);
        target.Close();
        dir.Close();
        failed = true;
    }
};

namespace {

using State = FileWriter::State;

// The bytes of a new file being written, as the source of an in-place write.
NewBytes Written(State& state)
{
    if (state.temp.file.IsOpen())
        return {state.temp.file.Get(), {}, state.size};
    return {-1, state.memory, state.size};
}

// Everything a save does before the first byte: the checks, with their messages, and
// the files it writes into. Opened by the name given: the kernel follows the links,
// with its guards for links in shared folders. Opened for reading and writing, as
// replacing it asks: a read-only file, one without write permission or an immutable
// one fails here, before anything is written.
void Begin(State& state)
{
    const std::string& path = state.path;
    while (state.roundsLeft-- > 0) {
        state.target = FileHandle(sys::Open(AT_FDCWD, path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!state.target.IsOpen()) {
            if (errno != ENOENT)
                CreateFailed(path);
            struct stat link {};
            if (sys::FStatAt(AT_FDCWD, path.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
                // A link to a file that does not exist: the kernel creates the file,
                // empty, where the link leads, and the next round writes it.
                FileHandle made(sys::Open(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
                if (!made.IsOpen())
                    CreateFailed(path);
                state.madeTarget = true;
                continue;
            }
            // A new target: written into a new file of the folder named in the path
            // (mode 0666 less the umask, as creating it would give) and linked in under
            // its name only when complete.
            state.name = NameOf(path);
            if (state.name.empty())
                CreateFailed(path, ENOENT);
            state.dir = OpenFolder(FolderOf(path));
            if (!state.dir.IsOpen())
                CreateFailed(path);
            RemoveLeftovers(state.dir.Get());
            if (const int error = MakeTempFile(state.dir.Get(), 0666, state.temp))
                CreateFailed(path, error);
            state.mode = State::Mode::New;
            return;
        }
        if (sys::FStat(state.target.Get(), &state.held) != 0)
            CreateFailed(path);
        if (S_ISDIR(state.held.st_mode))
            CreateFailed(path, EISDIR);
        if (!S_ISREG(state.held.st_mode)) {
            state.target.Close();
            state.target = OpenStream(path);
            state.mode = State::Mode::Stream;
            return;
        }
        if (LockWholeFile(state.target.Get(), F_WRLCK) == LockResult::Conflict)
            CreateFailed(path);
        state.dir = FolderOfOpenFile(state.target.Get(), state.held, state.name);
        if (state.dir.IsOpen() && state.held.st_nlink <= 1) {
            // Replaced by a new file of the same folder, renamed over it at the end.
            RemoveLeftovers(state.dir.Get());
            const int error = MakeTempFile(state.dir.Get(), 0600, state.temp);
            if (error == 0) {
                state.mode = State::Mode::Replace;
                return;
            }
            // No room for a new file or its name, or no right to make one: in place.
            if (error != EACCES && error != EPERM && error != EROFS && error != ENOSPC && error != EDQUOT &&
                error != EMLINK && error != EEXIST)
                CreateFailed(path, error);
        } else if (state.dir.IsOpen()) {
            // Several hard links: written in place at the end; the bytes wait in an
            // unnamed file of ours until then, or in memory where none can be made.
            if (MakeTempFile(state.dir.Get(), 0600, state.temp) != 0)
                state.temp = {};
        }
        state.mode = State::Mode::InPlace;
        return;
    }
    CreateFailed(path, 0); // replaced again and again while we looked at it
}

// Copies the bytes written so far into another save of the same path.
void CopyInto(State& from, FileWriter& to)
{
    std::vector<char> block(std::min<std::size_t>(from.size, std::size_t{1} << 20));
    for (std::size_t at = 0; at < from.size; at += block.size()) {
        const std::size_t n = std::min(block.size(), from.size - at);
        if (!ReadAllAt(from.temp.file.Get(), block.data(), n, static_cast<off_t>(at)))
            WriteFailed();
        to.Append(std::string_view(block.data(), n));
    }
}

} // namespace

FileWriter::FileWriter(const std::string& path) : state_(std::make_unique<State>())
{
    state_->path = path;
    try {
        Begin(*state_);
    } catch (...) {
        state_->Abandon();
        throw;
    }
}

FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;

FileWriter::~FileWriter()
{
    Abandon();
}

void FileWriter::Abandon() noexcept
{
    if (state_ && !state_->failed)
        state_->Abandon();
}

void FileWriter::Append(std::string_view bytes)
{
    State& s = *state_;
    if (s.failed)
        WriteFailed();
    try {
        if (s.mode == State::Mode::Stream)
            WriteAll(s.target.Get(), bytes);
        else if (s.temp.file.IsOpen())
            WriteAll(s.temp.file.Get(), bytes);
        else
            s.memory.append(bytes); // may throw bad_alloc
        s.size += bytes.size();
    } catch (...) {
        s.Abandon();
        throw;
    }
}

void FileWriter::Commit()
{
    State& s = *state_;
    if (s.failed)
        WriteFailed();
    try {
        switch (s.mode) {
        case State::Mode::Stream:
            Sync(s.target.Get(), true); // character devices and pipes have nothing to flush
            if (!s.target.Close())
                WriteFailed();
            break;
        case State::Mode::New: {
            Sync(s.temp.file.Get());
            const int error = PlaceTempFile(s.dir.Get(), s.temp, s.name, false);
            if (error == EEXIST && s.roundsLeft > 0) {
                // A file of that name appeared meanwhile: it is saved over as any
                // existing file is, with the bytes written so far.
                auto again = std::make_unique<State>();
                again->path = s.path;
                again->roundsLeft = s.roundsLeft;
                FileWriter next(std::move(again));
                CopyInto(s, next);
                s.Abandon();
                next.Commit();
                break;
            }
            if (error == EEXIST)
                CreateFailed(s.path, 0); // replaced again and again while we looked at it
            if (error != 0)
                WriteFailed();
            s.temp.file.Close(); // flushed and in place: closing loses nothing any more
            Sync(s.dir.Get(), true);
            break;
        }
        case State::Mode::Replace: {
            bool replaced = false;
            // The file opened at the start may have been moved or replaced while the
            // bytes came: then it is the one rewritten, where it is now.
            struct stat there {};
            if (sys::FStatAt(s.dir.Get(), s.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(there, s.held) && CopyEverythingButTheBytes(s.target.Get(), s.held, s.temp.file.Get())) {
                Sync(s.temp.file.Get());
                const int error = PlaceTempFile(s.dir.Get(), s.temp, s.name, true);
                // EBUSY: a mount point (a bind-mounted file); EXDEV: across mounts;
                // EPERM: a sticky folder lets us make files but not replace another
                // user's. These, and no room for the name, go to the in-place write.
                if (error != 0 && error != EBUSY && error != EXDEV && error != EPERM && error != EACCES &&
                    error != ENOSPC && error != EDQUOT && error != EMLINK)
                    WriteFailed();
                replaced = error == 0;
            }
            if (replaced) {
                s.temp.file.Close();
                Sync(s.dir.Get(), true);
                break;
            }
            WriteInPlace(s.target, s.dir.Get(), Written(s));
            break;
        }
        case State::Mode::InPlace: WriteInPlace(s.target, s.dir.Get(), Written(s)); break;
        }
    } catch (...) {
        s.Abandon();
        throw;
    }
    DropTempFile(s.dir.Get(), s.temp);
    s.target.Close();
    s.dir.Close();
    s.failed = true; // done: nothing more to append, nothing to abandon
}

FileWriter::FileWriter(std::unique_ptr<State> state) : state_(std::move(state))
{
    try {
        Begin(*state_);
    } catch (...) {
        state_->Abandon();
        throw;
    }
}

void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    FileWriter writer(path);
    writer.Append(bytes);
    writer.Commit();
}

} // namespace tallora

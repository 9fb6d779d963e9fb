#pragma once
// Whole-file reading and writing with share modes, on POSIX open(2) and OFD locks:
// a shared lock while reading (others may read, nobody may hold it for writing),
// an exclusive lock taken before truncating and held while writing.
//
// The locks are advisory: they keep out every program that locks (this one, editors
// and tools using fcntl or OFD locks), not one that writes without asking. A file
// system without lock support (ENOLCK, EINVAL) is read and written unlocked.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tallora {

// Carries the German message of the failed step.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file descriptor that is closed on every way out of the scope that owns it.
class FileHandle {
public:
    FileHandle() noexcept = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    int Release() noexcept;
    // Closes now; false when close(2) reported an error. The handle is closed either way.
    bool Close() noexcept;

private:
    int fd_ = -1;
};

// Takes an open-file-description lock of the type (F_RDLCK shared, F_WRLCK exclusive)
// over the whole file, whatever its length; Unsupported where the kernel or the file
// system has no such locks, Conflict when another holder's lock is in the way.
enum class LockResult { Locked, Unsupported, Conflict };
LockResult LockWholeFile(int fd, short type);

// Files of this size or more are not read (sizes are signed 32-bit in this program).
inline constexpr long long kMaxFileBytes = 2LL * 1024 * 1024 * 1024;

// Opens an existing regular file under a shared lock and reads it whole with one read.
// Throws FileError("Datei <path> kann nicht geöffnet werden") when it cannot be opened,
// is not a regular file, is locked for writing by another process, is 2 GiB or larger,
// or the read fails. std::bad_alloc passes through when the buffer cannot be had.
std::string ReadWholeFile(const std::string& path);

// Creates the file or empties it once an exclusive lock is held, then writes the bytes
// with one write. Throws FileError("Datei <path> kann nicht erstellt werden") when it
// cannot be created or emptied, FileError("Stream-Write-Fehler") when fewer bytes were
// stored (a failed flush or close counts as a failed write).
void WriteWholeFile(const std::string& path, std::string_view bytes);

// The messages, with the path as passed and no quotation marks.
std::string OpenFailedMessage(const std::string& path);
std::string CreateFailedMessage(const std::string& path);
inline constexpr const char* kStreamWriteError = "Stream-Write-Fehler";

} // namespace tallora

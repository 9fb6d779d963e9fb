// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reading and writing with share modes, on POSIX open(2), OFD locks and
// flock(2) locks: a shared lock of both kinds while reading (others may read, nobody
// may hold the file for writing), an exclusive lock of both kinds while writing.
//
// The locks are advisory: they keep out every program that locks (this one, editors
// and tools using fcntl, OFD or flock locks), not one that writes without asking. A
// file system without lock support (ENOLCK, EINVAL) is read and written unlocked.
//
// Writing replaces a file the safe way: the new bytes go into a fresh file in the folder
// of the file (unnamed where the file system can), which is flushed to the disk and
// then moved over the old one, so the old file stays whole until the new one is
// complete. All system calls go through platform/SysCalls.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallora {

// Carries the German message of the failed step, and the system's error code of the
// call that failed (0 when a check of our own refused the step, or none is known).
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message, int error = 0) : std::runtime_error(message), error_(error) {}
    int Error() const noexcept { return error_; }

private:
    int error_;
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
// over the whole file, whatever its length, and a flock(2) lock of the same kind
// (LOCK_SH, LOCK_EX) beside it, so writers of either kind are kept out. Conflict when
// another holder's lock of either kind is in the way (then neither lock is kept);
// Unsupported where the kernel or the file system has neither kind; Locked otherwise.
// Both locks belong to the open file description: they go when its last descriptor
// is closed, or earlier with UnlockWholeFile. F_UNLCK releases both.
enum class LockResult { Locked, Unsupported, Conflict };
LockResult LockWholeFile(int fd, short type);
// Releases both locks that LockWholeFile took on the descriptor's open file
// description (for a descriptor that others share, such as an inherited one).
void UnlockWholeFile(int fd) noexcept;

// Files of this size or more are not read (sizes are signed 32-bit in this program).
inline constexpr long long kMaxFileBytes = 2LL * 1024 * 1024 * 1024;

// Opens an existing regular file under a shared lock and reads it whole.
// Throws FileError("Datei <path> kann nicht geöffnet werden") when it cannot be opened,
// is not a regular file, is locked for writing by another process, is 2 GiB or larger,
// or the read fails. std::bad_alloc passes through when the buffer cannot be had.
std::string ReadWholeFile(const std::string& path);

// The text of a file: its bytes up to, without, the first NUL.
struct FileText {
    std::string Bytes;
    bool CutAtNul = false; // a NUL ended the text before the end of the file
};
// Reads the text of an existing regular file in blocks, up to its first NUL byte: the
// bytes after it are never read, so a large file whose text ends early (a sparse file
// of zeros) costs no more than its text. The file is opened like ReadWholeFile (the
// same messages), held under its shared lock until the end of the text or the
// reader's end, and refused, when the text before the first NUL reaches
// maxTextBytes, with FileError("Datei <path> kann nicht geöffnet werden").
class TextFileReader {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    explicit TextFileReader(const std::string& path, long long maxTextBytes = kMaxFileBytes);
    // The next piece of text, at most kBlockBytes; valid until the next call. Empty at
    // the end of the text. Throws FileError as above; std::bad_alloc passes through.
    std::string_view Next();
    bool CutAtNul() const noexcept { return cutAtNul_; }
    // The bytes of text given so far.
    std::size_t BytesRead() const noexcept { return done_; }
    // Whether the end of the text has been read (the next call gives nothing more).
    bool AtEnd() const noexcept { return ended_; }
    // The file's size when it was opened (its text may be shorter).
    std::size_t FileSize() const noexcept { return size_; }

private:
    std::string path_;
    FileHandle file_;
    std::size_t limit_ = 0;
    std::size_t size_ = 0;
    std::size_t done_ = 0;
    std::string block_;
    bool ended_ = false;
    bool cutAtNul_ = false;
};

// Opens an existing regular file like ReadWholeFile and reads it in blocks up to its
// first NUL byte: the bytes after it are never read, so a large file whose text ends
// early (a sparse file of zeros) costs no more than its text. Refused like
// ReadWholeFile, and when the text before the first NUL is 2 GiB or larger; the size
// of the file itself does not count (maxTextBytes: that limit).
FileText ReadFileText(const std::string& path, long long maxTextBytes = kMaxFileBytes);

// Writes the bytes as the whole new content of the file; an existing file is replaced.
// Throws FileError("Datei <path> kann nicht erstellt werden") when the file cannot be
// created or replaced: the folder is missing, access is denied, the file is read-only
// or another program holds a lock on it; all of that is checked before anything is
// written. Throws FileError("Stream-Write-Fehler") when the bytes cannot all be stored
// (full disk, file size limit, a failed flush, close or rename); the old file then
// still holds its old bytes, and nothing of the attempt is left behind.
//
// How: the target is opened by the name given, so the kernel follows symbolic links
// (the links stay) with its guards against links planted in shared folders. An
// existing regular file is held under the exclusive lock while its replacement is
// written into a new file of the folder that holds the opened file (found from the
// descriptor and checked to be the same file there; unnamed with O_TMPFILE where the
// file system can, else an unpredictable name created exclusively, mode 0600 while
// written), given the old file's owner, group, permission bits and extended
// attributes (the POSIX ACL among them), flushed, moved over the old file, and the
// folder flushed. A new target is written the same way (mode 0666 less the umask, as
// creating it gives) and linked in under its name when complete; a dangling link's
// target is first created empty by the kernel (and removed again when the save fails). Written in place instead: a file
// with several hard links, one whose name in its folder cannot be found, and every case where the new file cannot take
// the old one's place or cannot be given all of it (a bind-mounted file, another file system, a folder that takes no
// new file or has no free inode or entry, another user's file, an attribute that cannot be set). The in-place write
// keeps a copy of the old bytes (a flushed file ".tallora-<random>.alt" beside the target, or memory where the folder
// takes no new file), reserves space for the new bytes where the file system can, writes them, cuts the file to their
// length, and puts the old bytes back on any failure. A device such as /dev/null, or
// a FIFO with a reader, takes the bytes as they are; a FIFO without a reader is
// refused rather than waited for.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// A save whose bytes arrive in pieces: WriteWholeFile is this with one piece. The
// constructor does every check and open that WriteWholeFile does before its first
// byte and throws the same errors; Append stores a piece; Commit flushes the new
// file and puts it into place. Until Commit has succeeded, the target keeps its old
// bytes (or stays absent); a writer destroyed or abandoned before leaves nothing.
//
// The pieces go straight into the new file of the target's folder, or to a device or
// FIFO as they come. Where the file is rewritten in place (several hard links, or a
// new file that cannot take its place, found at Commit), the bytes wait in that new
// file (unnamed where the file system can) and are copied in at Commit; only where
// the folder takes no new file at all do they wait in memory.
class FileWriter {
public:
    explicit FileWriter(const std::string& path);
    FileWriter(FileWriter&&) noexcept;
    FileWriter& operator=(FileWriter&&) noexcept;
    ~FileWriter();

    // Throws FileError("Stream-Write-Fehler") when the bytes cannot be stored (the
    // save is abandoned then); std::bad_alloc where they wait in memory.
    void Append(std::string_view bytes);
    // The same for several pieces one after the other, handed to the system in as few
    // calls as it takes (a call per piece costs a file system its bookkeeping each time).
    void Append(std::span<const std::string_view> pieces);
    // Throws FileError as WriteWholeFile does; the save is abandoned then.
    void Commit();
    // Drops what was written; the target stays as it was. Nothing after it but
    // destruction (Append and Commit throw).
    void Abandon() noexcept;

    struct State;

private:
    explicit FileWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Writes all bytes at the descriptor's position (or from offset 0 with pwrite), going
// on after short writes; a write that stores nothing more (ENOSPC, EFBIG, EIO, EPIPE,
// ...) throws FileError("Stream-Write-Fehler").
void WriteAll(int fd, std::string_view bytes, bool fromStart = false);
// The same for several pieces at the descriptor's position, in text order, going on
// after short writes: writev calls of up to 64 pieces, and of no more than mostBytes
// but for a call's first piece.
void WriteAll(int fd, std::span<const std::string_view> pieces, std::size_t mostBytes = SIZE_MAX);

// The messages, with the path as passed and no quotation marks.
std::string OpenFailedMessage(const std::string& path);
std::string CreateFailedMessage(const std::string& path);
inline constexpr const char* kStreamWriteError = "Stream-Write-Fehler";
// The message of a text or a step that the memory left cannot take: a text area that
// refuses a text, a file buffer or a dialog that cannot be had.
inline constexpr const char* kCapacityMessage = "Text überschreitet Memo-Kapazität";

} // namespace tallora

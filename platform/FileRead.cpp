// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileAccess.h"

#include "platform/SysCalls.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace tallora {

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

} // namespace tallora

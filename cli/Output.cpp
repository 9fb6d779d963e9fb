// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

#include "cli/Messages.h"
#include "platform/FileAccess.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallora::cli {

// Bytes of the listing gather in a string that the caller fills, and leave it as pieces for a
// stream descriptor, a running file save or a growing memory block. The constructor settles
// whether a path counts as a file. Flush queues the filled string in pieces_ and picks the route,
// then WritePieces or SavePieces drains the queue and hands the emptied strings to spare_ for
// reuse. Finish comes last: it flushes the rest and commits the save or writes the collected
// block. File write failures wait until then, while stream failures leave Flush at once.
GrowingBuffer::~GrowingBuffer()
{
    if (data_)
        ::munmap(data_, capacity_);
}

namespace {

// The descriptor that path names through the system's descriptor folders, or -1.
int NamedDescriptor(std::string_view path)
{
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder))
            continue;
        const std::string_view number = path.substr(folder.size());
        int fd = -1;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
        // The whole rest must be a number: "/dev/fd/3" gives 3, "/dev/fd/3x" falls through to -1.
        if (!number.empty() && ec == std::errc() && end == number.data() + number.size())
            return fd;
    }
    return -1;
}

} // namespace

Output::Output(std::optional<std::string> path) : path_(std::move(path))
{
    if (!path_)
        return;
    const int fd = NamedDescriptor(*path_);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        streamFd_ = fd;
        // Flush and Finish choose the stream route by the missing path. A descriptor open on a
        // regular file keeps its path and is saved like any other file.
        path_.reset();
    }
}

void GrowingBuffer::Append(std::string_view bytes)
{
    if (size_ + bytes.size() > capacity_)
        Grow(size_ + bytes.size());
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void GrowingBuffer::Grow(std::size_t need)
{
    // Starts at 1 MiB and doubles: a need of 2.5 MiB on an empty buffer gives 1, 2, then 4 MiB.
    std::size_t capacity = std::max<std::size_t>(capacity_ ? capacity_ : 1u << 20, 1u << 20);
    while (capacity < need)
        capacity *= 2;
    void* p = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The members are still unchanged here, so after a throw the old block stays valid and the
    // destructor unmaps it.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
}

void Output::Flush(std::size_t atLeast)
{
    if (!buffer_.empty()) {
        waiting_ += buffer_.size();
        pieces_.emplace_back().swap(buffer_);
        if (!spare_.empty()) {
            buffer_.swap(spare_.back());
            spare_.pop_back();
        } else {
            // Room for a piece like the last, so that it is not grown step by step.
            buffer_.reserve(pieces_.back().size() + pieces_.back().size() / 4);
        }
    }
    // After a failed write save_ is empty again; testing saveError_ keeps a second save from
    // starting midway through the listing.
    if (path_ && !save_ && !collect_ && !saveError_) {
        try {
            save_.emplace(*path_);
        } catch (const FileError&) {
            collect_ = true;
        }
    }
    if (collect_) {
        SavePieces();
        return;
    }
    // With atLeast 0 whatever waits goes out, but an empty list makes no write.
    if (waiting_ == 0 || waiting_ < atLeast)
        return;
    if (path_)
        SavePieces();
    else
        WritePieces();
}

void Output::SavePieces()
{
    if (collect_) {
        for (const std::string& piece : pieces_)
            collected_.Append(piece);
    } else if (save_) {
        // All waiting pieces in one go: the file takes them in few system calls.
        std::vector<std::string_view> views(pieces_.begin(), pieces_.end());
        try {
            save_->Append(views);
        } catch (const FileError& e) {
            // Abandoned by the failure; the rest of the list goes nowhere.
            saveError_.emplace(e);
            save_.reset();
        }
    }
    KeepRoomOfPieces();
}

void Output::Finish()
{
    Flush(0);
    if (!path_)
        return;
    try {
        // Thrown inside the try so that the stored error gets the same path and reason as a
        // failing commit.
        if (saveError_)
            throw *saveError_;
        // Flush(0) has tried to start the save, so without save_ or saveError_ the bytes are in
        // collected_.
        if (save_)
            save_->Commit();
        else
            WriteWholeFile(*path_, collected_.View());
    } catch (const FileError& e) {
        // The write error has no reason of its own; a refusal without a system
        // error code keeps the plain message.
        const int error = e.Error();
        const std::string message = FileMessage(e.what(), *path_);
        if (error == 0 || e.what() == std::string_view(kStreamWriteError))
            throw FileError(message, error);
        // A lock held by another program leaves EAGAIN (fcntl, flock).
        const std::string reason =
            error == EAGAIN || error == EWOULDBLOCK ? Localized(kLockedReason) : SystemReason(error);
        throw FileError(WithReason(message, reason), error);
    }
}

void Output::WritePieces()
{
    const std::vector<std::string_view> views(pieces_.begin(), pieces_.end());
    WriteAll(streamFd_, views); // FileError("Stream-Write-Fehler") where it takes no more
    KeepRoomOfPieces();
}

void Output::KeepRoomOfPieces()
{
    for (std::string& piece : pieces_) {
        piece.clear();
        spare_.push_back(std::move(piece));
    }
    pieces_.clear();
    waiting_ = 0;
}

} // namespace tallora::cli

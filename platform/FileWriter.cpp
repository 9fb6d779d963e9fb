// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileAccess.h"

#include "FileBytes.h"
#include "FileFailures.h"
#include "FileFolder.h"
#include "FileMetadata.h"
#include "InPlaceWrite.h"
#include "TempFile.h"
#include "platform/SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace tallora {

using detail::CopyEverythingButTheBytes;
using detail::CreateFailed;
using detail::DropTempFile;
using detail::FolderOf;
using detail::FolderOfOpenFile;
using detail::MakeTempFile;
using detail::NameOf;
using detail::NewBytes;
using detail::OpenFolder;
using detail::PlaceTempFile;
using detail::ReadAllAt;
using detail::RemoveLeftovers;
using detail::SameFile;
using detail::Sync;
using detail::TempFile;
using detail::WriteFailed;
using detail::WriteInPlace;

namespace {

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
    std::size_t writeBackFrom = 0; // New, Replace: the bytes from here are not yet on their way to the disk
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
    Append(std::span<const std::string_view>(&bytes, 1));
}

void FileWriter::Append(std::span<const std::string_view> pieces)
{
    State& s = *state_;
    if (s.failed)
        WriteFailed();
    try {
        std::size_t bytes = 0;
        for (const std::string_view piece : pieces)
            bytes += piece.size();
        // The pieces go in writev calls of at most 320 KiB. Measured into a new file on
        // ext4 (10M and 100M lines of results, the run before having left as many
        // unflushed): 2 to 4 pieces of 87 KB a call took 56-60 ms at 10M against 68 ms
        // by pieces one by one, and 448-496 ms at 100M against 562; 8 pieces (700 KB)
        // and more made the 100M save 1.6 to 2.9 times as slow as one by one, 64 pieces
        // a call 1,654 against 567 ms.
        constexpr std::size_t kMostBytesPerCall = std::size_t{320} << 10;
        const auto write = [&](int fd) {
            if (pieces.size() == 1)
                WriteAll(fd, pieces[0]);
            else
                WriteAll(fd, pieces, kMostBytesPerCall);
        };
        if (s.mode == State::Mode::Stream)
            write(s.target.Get());
        else if (s.temp.file.IsOpen())
            write(s.temp.file.Get());
        else
            for (const std::string_view piece : pieces)
                s.memory.append(piece); // may throw bad_alloc
        s.size += bytes;
        // A new file that becomes the target is flushed at the end: its pages go to the
        // disk while the rest comes, a step at a time, so that flush waits only for the
        // last step. (In place, the new file is only the source of a copy: not flushed.)
        constexpr std::size_t kWriteBackStep = std::size_t{8} << 20;
        if ((s.mode == State::Mode::New || s.mode == State::Mode::Replace) &&
            s.size - s.writeBackFrom >= kWriteBackStep) {
            sys::StartWriteBack(s.temp.file.Get(), static_cast<off_t>(s.writeBackFrom),
                                static_cast<off_t>(s.size - s.writeBackFrom));
            s.writeBackFrom = s.size;
        }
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "InPlaceWrite.h"

#include "FileBytes.h"
#include "FileFailures.h"
#include "TempFile.h"
#include "platform/SysCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace tallora::detail {

namespace {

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
        if (size > 0 && !ReadAllAt(file, memory_.data(), size, 0))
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
                if (!ReadAllAt(copy_.file.Get(), block.data(), n, static_cast<off_t>(at)))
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
                if (!ReadAllAt(file, block.data(), n, static_cast<off_t>(at)))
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

} // namespace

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

} // namespace tallora::detail

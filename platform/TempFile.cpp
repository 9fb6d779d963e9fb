// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempFile.h"

#include "FileFolder.h"
#include "platform/SysCalls.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tallora::detail {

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

void RemoveOwnFile(int dir, const std::string& name) noexcept
{
    if (sys::UnlinkAt(dir, name.c_str(), 0) != 0 && errno != ENOENT)
        sys::UnlinkAt(dir, name.c_str(), 0);
}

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

void DropTempFile(int dir, TempFile& temp) noexcept
{
    temp.file.Close();
    if (!temp.name.empty())
        RemoveOwnFile(dir, temp.name);
    temp.name.clear();
}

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

} // namespace tallora::detail

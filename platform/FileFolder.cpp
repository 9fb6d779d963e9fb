// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileFolder.h"

#include "platform/SysCalls.h"

#include <cerrno>
#include <fcntl.h>

namespace tallora::detail {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "/a.txt" has its slash at 0; substr(0, 0) would give an empty path instead of the root.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileHandle OpenFolder(const std::string& folder)
{
    FileHandle dir(sys::Open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EACCES can mean a folder that may be searched but not listed. O_PATH needs no read
    // permission on it, so files can still be named in it, but it cannot be flushed.
    if (!dir.IsOpen() && errno == EACCES)
        dir = FileHandle(sys::Open(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ProcFdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

FileHandle FolderOfOpenFile(int fd, const struct stat& held, std::string& name)
{
    const std::string link = ProcFdPath(fd);
    std::string where(256, '\0');
    for (;;) {
        const ssize_t n = sys::ReadLinkAt(AT_FDCWD, link.c_str(), where.data(), where.size());
        if (n <= 0)
            return {};
        // readlink cuts a long name without an error and adds no NUL. A result that fills the
        // buffer may be cut, so it is read again with double the room: 256, then 512.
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
    // The link text may be stale, and a removed file's ends in " (deleted)", so device and inode
    // decide. Without following links, a symlink now under that name does not pass for the held
    // file. On failure name may already be set; it counts only with an open handle.
    if (!dir.IsOpen() || name.empty() || sys::FStatAt(dir.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(there, held))
        return {};
    return dir;
}

} // namespace tallora::detail

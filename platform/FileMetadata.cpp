// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileMetadata.h"

#include "platform/SysCalls.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tallora::detail {

namespace {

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

} // namespace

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

} // namespace tallora::detail

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Extended attributes for the tests that check a save keeps them: a POSIX ACL in the
// kernel's own form, and reading and setting attributes by path.

#include <string>
#include <sys/xattr.h>

namespace tallora::test {

// A POSIX ACL in the kernel's form of system.posix_acl_access: version 2, then entries
// of tag, permission bits and id (little-endian).
inline std::string AclAccess(unsigned namedUser)
{
    std::string acl;
    const auto put = [&](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const auto entry = [&](unsigned tag, unsigned perm, unsigned id) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    };
    const unsigned undefined = 0xffffffffu;
    put(2, 4);
    entry(0x01, 6, undefined); // user::rw-
    entry(0x02, 6, namedUser); // user:<id>:rw-
    entry(0x04, 4, undefined); // group::r--
    entry(0x10, 4, undefined); // mask::r--
    entry(0x20, 0, undefined); // other::---
    return acl;
}

inline std::string Attribute(const std::string& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? "<none>" : value.substr(0, static_cast<std::size_t>(n));
}

inline bool SetAttribute(const std::string& path, const char* name, const std::string& value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

} // namespace tallora::test

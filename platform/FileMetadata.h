// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file is besides its bytes: owner, group, permission bits and extended
// attributes, copied from one open file to another (internal to the file access of
// tallora_posix, not exported).

#include <sys/stat.h>

namespace tallora::detail {

// Gives the new file everything of the old one but its bytes: owner and group, the
// permission bits, and every extended attribute (the POSIX ACL is two of them,
// system.posix_acl_access and _default; labels are security.*); attributes that the
// new file got from its folder (a default ACL) and the old one lacks are removed.
// False when any of it cannot be set.
bool CopyEverythingButTheBytes(int from, const struct stat& old, int to);

} // namespace tallora::detail

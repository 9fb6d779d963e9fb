// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paths and folders: the parts of a path, opening a folder to work in it, and the
// folder that holds an open file (internal to the file access of tallora_posix, not
// exported).

#include "platform/FileAccess.h"

#include <string>
#include <sys/stat.h>

namespace tallora::detail {

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// The last part of a path ("" when it ends in a slash).
std::string NameOf(const std::string& path);

// A folder, opened to make, rename and remove files in it with the *at calls, and
// to flush its entries where it may be read (else opened only as a place, O_PATH).
FileHandle OpenFolder(const std::string& folder);

// The same file: same device, same inode.
bool SameFile(const struct stat& a, const struct stat& b);

// The name under /proc/self/fd that leads to the descriptor's file.
std::string ProcFdPath(int fd);

// The folder that holds the open file, and its name there: found from the descriptor
// (the name the kernel keeps for it), and taken only when that name in that folder
// is the same file. Closed handle when there is no such name (the file was moved or
// removed meanwhile, /proc is missing, the folder cannot be opened).
FileHandle FolderOfOpenFile(int fd, const struct stat& held, std::string& name);

} // namespace tallora::detail

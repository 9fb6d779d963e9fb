// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-place write: the file itself is rewritten, with its old bytes kept until the
// new ones are complete (internal to the file access of tallora_posix, not exported).

#include "platform/FileAccess.h"

#include <cstddef>
#include <string_view>

namespace tallora::detail {

// Where the new bytes wait until they go into the file: a file of ours (written from
// its start), or memory.
struct NewBytes {
    int fd = -1;
    std::string_view memory;
    std::size_t size = 0;
};

// Rewrites the (locked) regular file itself, where a new file cannot take its place
// or could not keep all of it. A copy of the old bytes is made first, then space for
// the new bytes is reserved where the file system can, so that a full disk leaves the
// old bytes untouched; then the bytes go over the old ones from the start and the
// file is cut to their length. Any failure from there puts the old bytes back.
void WriteInPlace(FileHandle& file, int dir, const NewBytes& bytes);

} // namespace tallora::detail

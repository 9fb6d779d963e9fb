// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files of our own in the folder of a target: made under an unpredictable name or
// unnamed, placed under the target's name when complete, and removed again, also when
// a killed save left them (internal to the file access of tallora_posix, not exported).

#include "platform/FileAccess.h"

#include <string>
#include <sys/types.h>

namespace tallora::detail {

// A new file of our own in a folder, being written: unnamed (O_TMPFILE) where the file
// system can, so that nothing of it stays when the process dies; else under a random
// name, created exclusively.
struct TempFile {
    FileHandle file;
    std::string name; // empty while unnamed
};

// An unpredictable name for a file of our own in a folder; kind: "tmp" for a new
// file being written, "alt" for the copy of the old bytes during an in-place write.
std::string RandomName(const char* kind);

// Removes a file of our own (created exclusively under a random name) from the
// folder; a failure is tried once more before the name is given up.
void RemoveOwnFile(int dir, const std::string& name) noexcept;

// Makes a new file of our own in the folder, locked with flock until it is renamed or
// removed. 0 or the error code of the failed creation.
int MakeTempFile(int dir, mode_t mode, TempFile& temp);

// Removes what killed saves left in the folder: their temporary files, which are
// unnamed except for the moment between linking one in and renaming it over the
// target (and all the time where the file system has no unnamed files). A running
// save holds its file under an flock lock, so one that can be locked is nobody's.
// The copies of old bytes (".alt") stay: they are what a killed in-place write leaves
// of the file it was rewriting.
void RemoveLeftovers(int dir) noexcept;

// Takes the file away again, leaving nothing of it.
void DropTempFile(int dir, TempFile& temp) noexcept;

// Gives the written file the final name: over the file of that name (replace), or
// as a name that must not exist yet (EEXIST when one appeared meanwhile). 0 or the
// error code of the failed call; the temporary file then still is as before.
int PlaceTempFile(int dir, TempFile& temp, const std::string& name, bool replace);

} // namespace tallora::detail

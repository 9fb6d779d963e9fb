#pragma once
// Whole-file reading and writing with share modes, on POSIX open(2) and OFD locks:
// a shared lock while reading (others may read, nobody may hold it for writing),
// an exclusive lock taken before truncating and held while writing.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tallora {

// Carries the German message of the failed step.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens an existing regular file under a shared lock and reads it whole with one read.
// Throws FileError("Datei <path> kann nicht geöffnet werden") when it cannot be opened,
// is not a regular file, is locked for writing by another process, or is 2 GiB or larger.
std::string ReadWholeFile(const std::string& path);

// Creates the file or empties it once an exclusive lock is held, then writes the bytes
// with one write. Throws FileError("Datei <path> kann nicht erstellt werden") when it
// cannot be created or emptied, FileError("Stream-Write-Fehler") when fewer bytes were
// stored (a failed flush or close counts as a failed write).
void WriteWholeFile(const std::string& path, std::string_view bytes);

} // namespace tallora

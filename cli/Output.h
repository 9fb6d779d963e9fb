// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where tallora-sum's listing goes: standard output as it is made, or the -o file,
// saved as "Zahlen speichern..." saves it: the pieces go into its new file as they
// are made, and the file takes the place of the old one at the end.

#include "platform/FileAccess.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallora::cli {

// Bytes collected in one piece of memory that grows without copying what it holds
// (mremap moves the pages, not their bytes), for a list that is written at the end
// (where the save could not be started when the first bytes came).
class GrowingBuffer {
public:
    GrowingBuffer() = default;
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;
    ~GrowingBuffer();

    // Throws std::bad_alloc when the memory cannot be had.
    void Append(std::string_view bytes);
    std::string_view View() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

private:
    void Grow(std::size_t need);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class Output {
public:
    // path: the file to write at the end; nullopt: standard output. A path that
    // names one of our descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) open on
    // a pipe or socket is written to as a stream, as standard output is, with the
    // bytes the file would get: such a path leads to no file that could be replaced.
    explicit Output(std::optional<std::string> path);

    // Where the run appends its next bytes.
    std::string& Buffer() { return buffer_; }

    // Passes the bytes in the buffer on, into the list of pieces, and writes the
    // pieces to standard output or the file's save once at least atLeast bytes wait.
    // The file's save starts with the first call (after every input has been opened);
    // where it cannot start (a check refuses it, or an input of this run holds the
    // target locked), the bytes are collected and saved at the end, which gives the
    // message of today's refusal then, or succeeds once the input is closed. A failed
    // write to the file is reported by Finish, as a failed save at the end would be. The buffer is empty afterwards, so
    // the run hands over its next piece without a copy, and it gets the room of a piece already written back: no copy
    // of the result bytes and no new memory on the thread that orders them. Throws FileError when standard output
    // cannot take the bytes.
    void Flush(std::size_t atLeast);

    // Writes what is left: to standard output, or the whole file. Throws FileError
    // with the message of "Zahlen speichern..." and the system's reason.
    void Finish();

private:
    // Writes the pieces to standard output, then keeps their room for later pieces.
    void WritePieces();
    // Hands the pieces to the file's save (or collects them), then keeps their room.
    void SavePieces();
    // Empties the list of pieces, keeping their room for later pieces.
    void KeepRoomOfPieces();

    std::optional<std::string> path_;
    int streamFd_ = 1;                   // where the pieces go without a path
    std::optional<FileWriter> save_;     // the file's save, once started
    std::optional<FileError> saveError_; // the failure of a write to it, for Finish
    bool collect_ = false;               // the save could not be started: collect
    GrowingBuffer collected_;            // for the file: every byte before buffer_
    std::string buffer_;
    std::vector<std::string> pieces_; // the bytes before buffer_, not yet passed on
    std::vector<std::string> spare_;  // room of pieces written, for the next ones
    std::size_t waiting_ = 0;         // bytes in pieces_
};

} // namespace tallora::cli

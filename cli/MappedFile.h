// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A regular file mapped into memory while the run works on it in one piece, the
// fastest way on all cores.
//
// The contract: another program may shorten the file while it is mapped; the pages
// behind its new end then raise SIGBUS in whichever thread touches them. While a
// MappedFile lives, a SIGBUS handler puts zero pages in their place and lets the
// access go on: the zeros read as a NUL, which ends the text, and Shrunk() tells the
// caller afterwards, who reports the shortened file. One mapping is guarded at a time
// (at most one MappedFile with a mapping may live); a SIGBUS at any other address
// keeps its default action and ends the process. The handler is installed on the
// first Map and stays.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallora::cli {

class MappedFile {
public:
    // Maps bytes of the file fd from offset on. Nothing (Text().data() == nullptr:
    // the caller reads the file) for a size of 0 (files in /proc tell none but have
    // content), or when the mapping or its guard cannot be had.
    static MappedFile Map(int fd, std::uint64_t offset, std::uint64_t bytes);

    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // The bytes from the offset on; the view holds while the MappedFile lives.
    std::string_view Text() const
    {
        return map_ ? std::string_view(map_ + offset_, mapBytes_ - offset_) : std::string_view();
    }
    // Pages before text offset done are not needed again: keep the resident set small.
    // On any thread, also on several at once.
    void Done(std::size_t done) const;
    // The file was found shorter than its mapping while it was worked on.
    bool Shrunk() const;

private:
    MappedFile(char* map, std::size_t mapBytes, std::size_t offset);

    char* map_ = nullptr;
    std::size_t mapBytes_ = 0;
    std::size_t offset_ = 0;
    mutable std::atomic<std::size_t> dropped_{0}; // pages before it are given back
};

} // namespace tallora::cli

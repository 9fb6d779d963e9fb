// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads one input (a regular file, a pipe, a terminal, a device) with read(2), in
// blocks of whole lines for SumRun::AddLoadedText. A thread of its own reads the next
// block while the caller works on the current one.
//
// The blocks hold the lines of the input as ForEachLoadedLine reads them, up to the
// first NUL, which ends the text (reading stops there). Of a line longer than
// kMaxLineBytes only its first kMaxLineBytes bytes are kept, so memory stays bounded
// by the block size whatever the lines are; when a digit stood in the dropped part,
// one '0' is kept after them, so that the line still reads as longer than
// kMaxLineBytes with a digit past that byte (its result comes from the first
// kMaxLineBytes bytes all the same).
//
// Nothing is mapped: a file that another program shortens while it is read gives
// end of input early (reported through Shrunk), never a signal.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tallora {

class BlockReader {
public:
    struct Settings {
        // Bytes read per block (a block may hold up to kMaxLineBytes + 2 more).
        std::size_t blockBytes = 8u << 20;
        // Fill a block before it is handed out (false: hand out what each read
        // gave, for a terminal, where a person types the lines).
        bool fillBlocks = true;
        // Read on a thread of our own; false (or a thread that cannot be started)
        // reads in Next on the calling thread.
        bool readAhead = true;
        // For a regular file: the bytes it holds from the read position on. When
        // reading ends before that many and the file is smaller then, the file was
        // shortened while it was read. 0: no such check (a pipe, a file in /proc).
        std::uint64_t expectedBytes = 0;
    };

    // fd stays owned by the caller and must stay open while the reader lives.
    BlockReader(int fd, const Settings& settings);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next block: text that ends where a line ends, possibly empty. nullopt once
    // the text is over. The view holds until the next call. Throws ReadError when a
    // read failed.
    std::optional<std::string_view> Next();

    // After the end: true when a NUL ended the text, and when the file was found
    // shorter than expectedBytes (another program cut it while it was read).
    bool EndedAtNul() const noexcept { return endedAtNul_; }
    bool Shrunk() const noexcept { return shrunk_; }

    // A failed read(2) or poll(2), with its errno.
    struct ReadError {
        int error;
    };

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t used = 0; // bytes of whole lines handed out
        bool last = false;    // the text ends with this block
        int error = 0;        // a read failed (the block is the last)
        bool filled = false;  // ready for the caller
    };

    void ReaderLoop();
    void Fill(Block& block);
    std::size_t ReadSome(char* p, std::size_t room, int& error, bool& atEnd);
    void Stop();

    int fd_;
    Settings settings_;
    std::size_t capacity_;
    bool pollFirst_;  // wait for input with poll(2), so Stop can wake the reader
    int wakeFd_ = -1; // eventfd that Stop writes to
    std::vector<Block> blocks_;
    std::size_t nextOut_ = 0;  // the block the caller gets next
    std::size_t nextFill_ = 0; // the block the reader fills next
    bool holding_ = false;     // the caller holds block nextOut_ - 1
    bool over_ = false;        // the caller got the last block
    // The reader's state between blocks.
    std::string carry_;     // the unfinished line at the end of the last block
    bool skipping_ = false; // dropping the rest of an overlong line
    bool ended_ = false;    // end of input, a NUL or an error seen
    std::uint64_t bytesRead_ = 0;
    std::uint64_t expectedEnd_ = 0; // offset where a regular file should end
    bool endedAtNul_ = false;
    bool shrunk_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TextFiles.h"

#include "app/ContentBuilder.h"
#include "app/TextArea.h"
#include "platform/FileAccess.h"
#include "summing/LineList.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace tallora {

namespace {

// The file's text block by block with its line breaks normalised, read and normalised
// on a thread of its own while the caller hands the blocks before to the text area, so
// that reading the file and Scintilla's indexing of the lines overlap. The blocks, and
// what the reader says after each, are exactly those of reading here (which it does
// when no thread can be had): the reader's state is read only in the thread that
// reads, and each block carries its own copy.
class NormalisedBlocks {
public:
    struct Block {
        std::string bytes;         // normalised; empty only at the end of the text
        std::size_t bytesRead = 0; // the reader's BytesRead() after this block
        bool atEnd = false;        // its AtEnd() after this block
        bool cutAtNul = false;     // its CutAtNul() after this block
    };

    explicit NormalisedBlocks(TextFileReader& file) : file_(file)
    {
        try {
            thread_ = std::thread([this] { Produce(); });
        } catch (const std::system_error&) {
            // No thread: Next reads here.
        }
    }
    ~NormalisedBlocks()
    {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    NormalisedBlocks(const NormalisedBlocks&) = delete;
    NormalisedBlocks& operator=(const NormalisedBlocks&) = delete;

    // The next block into block (its buffer is reused); false after the last one (the
    // piece of the final CR's break included). Throws what reading threw.
    bool Next(Block& block)
    {
        if (!thread_.joinable())
            return ReadOne(block);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_ > 0 || error_ || finished_; });
        if (ready_ == 0) {
            if (error_)
                std::rethrow_exception(error_);
            return false;
        }
        std::swap(block, slots_[first_]);
        first_ = (first_ + 1) % kSlots;
        --ready_;
        lock.unlock();
        changed_.notify_all();
        return true;
    }

private:
    // Two blocks may wait: the reader keeps ahead of the area without holding more.
    static constexpr std::size_t kSlots = 3;

    // One block as reading here gives it; false when the text has ended.
    bool ReadOne(Block& block)
    {
        if (done_)
            return false;
        block.bytes.clear();
        const std::string_view piece = file_.Next();
        if (piece.empty()) {
            normaliser_.Finish(block.bytes);
            done_ = true;
        } else {
            normaliser_.Append(piece, block.bytes);
        }
        block.bytesRead = file_.BytesRead();
        block.atEnd = file_.AtEnd();
        block.cutAtNul = file_.CutAtNul();
        return true;
    }

    void Produce()
    {
        try {
            Block block;
            block.bytes.reserve(2 * TextFileReader::kBlockBytes);
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [this] { return stop_ || ready_ < kSlots - 1; });
                    if (stop_)
                        return;
                }
                if (!ReadOne(block))
                    break;
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    std::swap(slots_[(first_ + ready_) % kSlots], block);
                    ++ready_;
                }
                changed_.notify_all();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    TextFileReader& file_;
    LineBreakNormaliser normaliser_;
    bool done_ = false; // the end's piece has been given

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Block slots_[kSlots];
    std::size_t first_ = 0, ready_ = 0;
    bool stop_ = false, finished_ = false;
    std::exception_ptr error_;
};

} // namespace

bool LoadTextFile(TextArea& area, const std::string& path)
{
    // The file is read block by block up to its first NUL, its line breaks normalised
    // on the way, and the blocks go straight into the area's new document: no copy of
    // the whole text is made on this side. While the text equals the area's content
    // nothing is built; at the first difference the equal part is taken from the
    // content itself. The file stays open under its shared lock until the end.
    try {
        TextFileReader file(path);
        // Refused by its size before any room is taken for it (its text could still
        // end early at a NUL, but the room below is taken from the size).
        if (file.FileSize() >= static_cast<std::size_t>(kMaxFileBytes))
            throw FileError(OpenFailedMessage(path));
        TextArea::DrawingPause pause(area);
        const std::string_view current = area.Bytes();
        std::optional<TextArea::ContentBuilder> builder;
        std::size_t same = 0; // bytes of the new text equal to the content so far
        // What the reader said after the block being taken.
        std::size_t bytesRead = 0;
        bool atEnd = false;
        auto differ = [&](std::size_t piece) {
            // Room for the text, taken at once (Scintilla fills it with zeros, so room
            // beyond the text is memory spent): when the end of the text has been read,
            // what came so far; else the file's size, grown by the share of added CRs
            // seen so far and a little more. Scintilla grows it when the rest of the
            // file adds more.
            std::size_t room = same + piece + 2;
            if (!atEnd && bytesRead > 0) {
                const double growth = static_cast<double>(room) / static_cast<double>(bytesRead);
                room = std::max(room,
                                static_cast<std::size_t>(static_cast<double>(file.FileSize()) * growth * 1.01) + 4096);
                // Never more at once than a text may have; Scintilla grows it if needed.
                room = std::min(room, static_cast<std::size_t>(kMaxFileBytes));
            }
            builder.emplace(area, room);
            builder->Append(current.substr(0, same));
        };
        auto take = [&](std::string_view piece) {
            if (piece.empty())
                return;
            if (!builder) {
                if (current.size() - same >= piece.size() &&
                    std::memcmp(current.data() + same, piece.data(), piece.size()) == 0) {
                    same += piece.size();
                    return;
                }
                differ(piece.size());
            }
            builder->Append(piece);
        };
        bool cutAtNul = false;
        {
            NormalisedBlocks blocks(file);
            NormalisedBlocks::Block block;
            while (blocks.Next(block)) {
                bytesRead = block.bytesRead;
                atEnd = block.atEnd;
                cutAtNul = block.cutAtNul;
                take(block.bytes);
            }
        }
        // The same text: content, caret and scroll position stay as they are. A text
        // that a NUL ended never equals a content, as the file's text with the NUL and
        // what follows it would not.
        if (!builder && (same != current.size() || cutAtNul))
            differ(0);
        if (!builder)
            return false;
        builder->Commit();
        return true;
    } catch (const std::bad_alloc&) {
        throw FileError(kCapacityMessage);
    }
}

void SaveTextFile(const TextArea& area, const std::string& path)
{
    WriteWholeFile(path, area.Bytes());
}

} // namespace tallora

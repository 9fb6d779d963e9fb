// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/BlockReader.h"

#include "summing/LineList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tallora {

namespace {

// Blocks in the ring: one the caller works on, one being read, one ready, so that a
// reader that is briefly slower (a pipe whose writer stalls) does not stop the caller.
constexpr std::size_t kBlocks = 3;
// Room for the kept part of an unfinished line before the bytes of a block: the
// line's kMaxLineBytes bytes, the '0' that stands for a dropped digit, a final CR.
constexpr std::size_t kCarryRoom = kMaxLineBytes + 2;

bool HasDigit(const char* p, const char* end) noexcept
{
    for (; p != end; ++p)
        if (static_cast<unsigned char>(*p - '0') <= 9)
            return true;
    return false;
}

} // namespace

BlockReader::BlockReader(int fd, const Settings& settings)
    : fd_(fd), settings_(settings), capacity_(kCarryRoom + std::max<std::size_t>(settings.blockBytes, 1))
{
    struct stat info {};
    pollFirst_ = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    // A larger pipe lets the writer hand over more per switch (as much as an ordinary
    // user may set; a refusal changes nothing).
    if (pollFirst_ && S_ISFIFO(info.st_mode))
        (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    if (settings_.expectedBytes > 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        expectedEnd_ = (at > 0 ? static_cast<std::uint64_t>(at) : 0) + settings_.expectedBytes;
    }
    blocks_.resize(settings_.readAhead ? kBlocks : 1);
    for (Block& block : blocks_)
        block.data = std::make_unique_for_overwrite<char[]>(capacity_);
    if (!settings_.readAhead)
        return;
    // A reader that waits for a pipe or a terminal must be wakeable when the caller
    // gives up early (an output error): it waits in poll(2) beside an eventfd.
    if (pollFirst_) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            return; // read on the calling thread instead
    }
    try {
        thread_ = std::thread([this] { ReaderLoop(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the caller reads for itself.
    }
}

BlockReader::~BlockReader()
{
    Stop();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void BlockReader::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
    thread_.join();
}

std::optional<std::string_view> BlockReader::Next()
{
    if (holding_) {
        {
            std::lock_guard lock(mutex_);
            blocks_[(nextOut_ - 1) % blocks_.size()].filled = false;
        }
        changed_.notify_all();
        holding_ = false;
    }
    if (over_)
        return std::nullopt;
    Block& block = blocks_[nextOut_ % blocks_.size()];
    if (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return block.filled; });
    } else {
        Fill(block);
        block.filled = true;
    }
    ++nextOut_;
    holding_ = true;
    if (block.last)
        over_ = true;
    if (block.error != 0)
        throw ReadError{block.error};
    return std::string_view(block.data.get(), block.used);
}

void BlockReader::ReaderLoop()
{
    for (;;) {
        Block& block = blocks_[nextFill_ % blocks_.size()];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !block.filled; });
            if (stop_)
                return;
        }
        Fill(block);
        {
            std::lock_guard lock(mutex_);
            block.filled = true;
            ++nextFill_;
        }
        changed_.notify_all();
        if (block.last)
            return;
    }
}

// One read(2) into p; waits in poll(2) first where the input may block. Sets atEnd at
// the end of input (also when the reader is told to stop), error when a call failed.
std::size_t BlockReader::ReadSome(char* p, std::size_t room, int& error, bool& atEnd)
{
    for (;;) {
        if (pollFirst_ && wakeFd_ >= 0) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                return 0;
            }
            if (fds[1].revents != 0) {
                atEnd = true; // stopped: the caller takes nothing more
                return 0;
            }
        }
        const ssize_t n = ::read(fd_, p, room);
        if (n > 0) {
            bytesRead_ += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            atEnd = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && pollFirst_) {
            // A descriptor in non-blocking mode (inherited): wait until it has input.
            if (wakeFd_ < 0) {
                pollfd one = {fd_, POLLIN, 0};
                (void)::poll(&one, 1, -1);
            }
            continue;
        }
        error = errno;
        return 0;
    }
}

void BlockReader::Fill(Block& block)
{
    char* const b = block.data.get();
    block.used = 0;
    block.last = false;
    block.error = 0;
    if (ended_) {
        block.last = true;
        return;
    }
    std::size_t filled = carry_.size();
    std::memcpy(b, carry_.data(), filled);
    for (;;) {
        const std::size_t kept = filled; // the carried bytes; new ones follow
        bool atEnd = false;
        int error = 0;
        do {
            filled += ReadSome(b + filled, capacity_ - filled, error, atEnd);
        } while (settings_.fillBlocks && filled < capacity_ && !atEnd && error == 0);
        if (error != 0) {
            ended_ = true;
            block.last = true;
            block.error = error;
            return;
        }

        // The first NUL ends the text.
        if (const void* nul = std::memchr(b + kept, '\0', filled - kept)) {
            filled = static_cast<std::size_t>(static_cast<const char*>(nul) - b);
            atEnd = true;
            endedAtNul_ = true;
        }

        if (skipping_) {
            // Drop the new bytes up to the break that ends the overlong line; the
            // carried part is its first kMaxLineBytes bytes (and the '0', if any).
            const char* const from = b + kept;
            const char* const brk = FindLineBreak(from, b + filled);
            std::size_t keepTo = kept;
            if (kept == kMaxLineBytes && HasDigit(from, brk))
                b[keepTo++] = '0';
            const std::size_t rest = static_cast<std::size_t>(b + filled - brk);
            std::memmove(b + keepTo, brk, rest);
            filled = keepTo + rest;
            if (rest > 0)
                skipping_ = false;
        }

        if (atEnd) {
            ended_ = true;
            block.last = true;
            block.used = filled;
            carry_.clear();
            if (!endedAtNul_ && expectedEnd_ > 0 && bytesRead_ < settings_.expectedBytes) {
                struct stat info {};
                if (::fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) < expectedEnd_)
                    shrunk_ = true;
            }
            return;
        }

        // Hand out the whole lines; keep the unfinished last one. A CR at the very end
        // may still get the LF of its pair, so its line waits as well.
        std::size_t cut = filled;
        const bool finalCr = cut > 0 && b[cut - 1] == '\r';
        if (finalCr)
            --cut;
        while (cut > 0 && b[cut - 1] != '\n' && b[cut - 1] != '\r')
            --cut;
        const std::size_t lineBytes = filled - cut - (finalCr ? 1 : 0);
        if (lineBytes > kMaxLineBytes) {
            carry_.assign(b + cut, kMaxLineBytes);
            if (HasDigit(b + cut + kMaxLineBytes, b + cut + lineBytes))
                carry_.push_back('0');
            if (finalCr)
                carry_.push_back('\r');
            else
                skipping_ = true;
        } else {
            carry_.assign(b + cut, filled - cut);
        }
        if (cut > 0) {
            block.used = cut;
            return;
        }
        // No whole line yet: read on behind the kept part.
        filled = carry_.size();
        std::memcpy(b, carry_.data(), filled);
    }
}

} // namespace tallora

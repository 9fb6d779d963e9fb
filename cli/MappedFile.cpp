// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/MappedFile.h"

#include <atomic>
#include <limits>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tallora::cli {
namespace {

// The one guarded mapping, as the signal handler sees it.
struct BusGuard {
    std::atomic<char*> base{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> hit{false};
    std::size_t pageSize = 4096;
};
BusGuard gGuard;

extern "C" void OnBusError(int, siginfo_t* info, void*)
{
    char* const base = gGuard.base.load(std::memory_order_acquire);
    const std::size_t size = gGuard.size.load(std::memory_order_acquire);
    char* const at = static_cast<char*>(info->si_addr);
    if (base && at >= base && at < base + size) {
        char* const page = base + (static_cast<std::size_t>(at - base) & ~(gGuard.pageSize - 1));
        // Zeros from this page to the end of the mapping (mmap is a plain system call
        // here, safe in a signal handler).
        if (::mmap(page, static_cast<std::size_t>(base + size - page), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            gGuard.hit.store(true, std::memory_order_relaxed);
            return; // the access is made again and reads zeros
        }
    }
    ::signal(SIGBUS, SIG_DFL); // not ours: the access faults again and ends the process
}

bool InstallBusGuard()
{
    static const bool installed = [] {
        gGuard.pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    return installed;
}

// Mapped bytes worked through before their pages are dropped.
constexpr std::size_t kDropBytes = 4u << 20;

} // namespace

MappedFile MappedFile::Map(int fd, std::uint64_t offset, std::uint64_t bytes)
{
    if (bytes == 0 || !InstallBusGuard())
        return {};
    const std::uint64_t mapBytes = offset + bytes;
    if (mapBytes > std::numeric_limits<std::size_t>::max())
        return {};
    void* map = ::mmap(nullptr, static_cast<std::size_t>(mapBytes), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return {};
    return MappedFile(static_cast<char*>(map), static_cast<std::size_t>(mapBytes), static_cast<std::size_t>(offset));
}

MappedFile::MappedFile(char* map, std::size_t mapBytes, std::size_t offset)
    : map_(map), mapBytes_(mapBytes), offset_(offset)
{
    gGuard.hit.store(false, std::memory_order_relaxed);
    gGuard.size.store(mapBytes, std::memory_order_release);
    gGuard.base.store(map, std::memory_order_release);
}

MappedFile::~MappedFile()
{
    if (!map_)
        return;
    gGuard.base.store(nullptr, std::memory_order_release);
    ::munmap(map_, mapBytes_);
}

void MappedFile::Done(std::size_t done) const
{
    // The page cache holds a file in folios of up to 2 MiB, aligned in the file (and so
    // in this mapping, which starts at offset 0), and a fault maps the whole folio. The
    // next job's start is found from the byte before its first byte, which may lie before
    // done: a dropped folio touched there would be mapped again and stay to the end. So
    // the last whole 2 MiB before done stays mapped until the next drop.
    constexpr std::size_t kFolioBytes = std::size_t{2} << 20;
    const std::size_t at = (offset_ + done) / kFolioBytes * kFolioBytes;
    if (at < kFolioBytes)
        return;
    const std::size_t upTo = at - kFolioBytes;
    // The pages in front of upTo are claimed by one caller, who gives them back.
    std::size_t from = dropped_.load(std::memory_order_relaxed);
    while (upTo >= from + kDropBytes) {
        if (dropped_.compare_exchange_weak(from, upTo, std::memory_order_relaxed)) {
            ::madvise(map_ + from, upTo - from, MADV_DONTNEED);
            return;
        }
    }
}

bool MappedFile::Shrunk() const
{
    return map_ && gGuard.hit.load(std::memory_order_relaxed);
}

} // namespace tallora::cli

#pragma once
// What the text area and text file tests share: the QApplication, the file helpers,
// a limited address space, and bytes in hex.

#include "support/FileHelpers.h"
#include "support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>
#include <string>
#include <sys/resource.h>

namespace tallora::test {

// One QApplication for the whole test program, made before the first test.
inline ::testing::Environment* const kQtEnvironment = AddQtTestApp<QApplication>();

#if defined(__SANITIZE_ADDRESS__)
#define TALLORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLORA_ASAN 1
#endif
#endif

// Limits this process's address space to what it uses now plus some headroom, so a
// large allocation fails as it would on a machine out of memory.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(long long headroomBytes)
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        long long kb = 0;
        while (status >> key) {
            if (key == "VmSize:") {
                status >> kb;
                break;
            }
        }
        ok_ = kb > 0 && ::getrlimit(RLIMIT_AS, &saved_) == 0;
        if (!ok_)
            return;
        struct rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(kb * 1024 + headroomBytes);
        ok_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (ok_)
            ::setrlimit(RLIMIT_AS, &saved_);
    }
    bool Ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    bool ok_ = false;
};

// Bytes as hex pairs, for readable failure output.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace tallora::test

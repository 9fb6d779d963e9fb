// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A limited address space for the test process itself, so that a large allocation
// fails as it would on a machine out of memory.

#include <fstream>
#include <string>
#include <sys/resource.h>
#include "support/Sanitizers.h"

namespace tallora::test {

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

} // namespace tallora::test

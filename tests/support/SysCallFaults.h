// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes one system call of file access fail: the Nth call from now (counting from 1)
// returns -1 with a chosen error code, every other call is the system's own. Counts
// the calls and names the one that failed, so a test can walk N over every call of
// an operation and check what each failure leaves.

#include "platform/SysCalls.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace tallora::test {

class FailingCall {
public:
    // nth 0: nothing fails, the calls are only counted. only: count (and fail) only the
    // calls of this name ("openat", "renameat", ...).
    FailingCall(long nth, int error, const char* only = nullptr)
    {
        State() = {nth, error, 0, "", only};
        sys::Table table = sys::Real();
#define TALLORA_FAULTY_CALL(name, result, ...)                                                                         \
    table.name = [](auto... arguments) -> result {                                                                     \
        if (Hit(#name)) {                                                                                              \
            errno = State().error;                                                                                     \
            return -1;                                                                                                 \
        }                                                                                                              \
        return sys::Real().name(arguments...);                                                                         \
    };
        TALLORA_SYSCALLS(TALLORA_FAULTY_CALL)
#undef TALLORA_FAULTY_CALL
        // A failed close(2) has closed the descriptor all the same.
        table.close = [](int fd) {
            const int rc = sys::Real().close(fd);
            if (Hit("close")) {
                errno = State().error;
                return -1;
            }
            return rc;
        };
        sys::Calls() = table;
    }
    ~FailingCall()
    {
        sys::Calls() = sys::Real();
    }
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;

    long Count() const
    {
        return State().count;
    }
    // The name of the call that was failed ("" when none was).
    std::string Failed() const
    {
        return State().failed;
    }

private:
    struct Fault {
        long nth;
        int error;
        long count;
        const char* failed;
        const char* only;
    };
    static Fault& State()
    {
        static Fault fault;
        return fault;
    }
    static bool Hit(const char* name)
    {
        Fault& f = State();
        if (f.only && std::string_view(f.only) != name)
            return false;
        if (++f.count != f.nth)
            return false;
        f.failed = name;
        return true;
    }
};

} // namespace tallora::test

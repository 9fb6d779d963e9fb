// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the tests that start tallora-sum in a forked child (TALLORA_SUM_EXE names the
// program): runs it with the given arguments in place of the child.

#include <string>
#include <unistd.h>
#include <vector>

namespace tallora::test {

// Replaces the calling (forked) process with tallora-sum args...; exit status 127 if
// it cannot be started.
[[noreturn]] inline void ExecSum(const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(TALLORA_SUM_EXE)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TALLORA_SUM_EXE, argv.data());
    ::_exit(127);
}

} // namespace tallora::test

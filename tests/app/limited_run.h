// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a program in a child under an address-space limit (RLIMIT_AS) with a time
// limit: what the limit tests of the window share.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "support/Sanitizers.h"

namespace tallora::test {

struct LimitedRun {
    bool ended = false; // within the time
    int status = -1;    // exit status, -1 for a signal
    std::string out;    // standard output
    std::string err;    // standard error
};

inline std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// program under a limit of limitMb MiB (0: none); its output goes through the files
// outPath and errPath. Killed after seconds.
inline LimitedRun RunLimited(const char* program, long long limitMb, int seconds, const std::string& outPath,
                             const std::string& errPath)
{
    LimitedRun run;
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0)
            ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (limitMb > 0) {
            struct rlimit limit {};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(limitMb << 20);
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.err = FileText(errPath);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.ended = true;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = FileText(outPath);
    run.err = FileText(errPath);
    return run;
}

} // namespace tallora::test

// tallora-sum under an address-space limit: fewer workers where theirs do not fit,
// down to one thread, and the same bytes as a run on one thread without a limit.

#include "support/FileHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tallora::test;

namespace {

// Runs tallora-sum args... with standard output to outPath, under an RLIMIT_AS of
// limitMiB (0: none); the exit status, or 128 + the signal.
int RunSum(const std::vector<std::string>& args, const std::string& outPath, rlim_t limitMiB)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (limitMiB > 0) {
            struct rlimit limit {
                limitMiB << 20, limitMiB << 20
            };
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(TALLORA_SUM_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TALLORA_SUM_EXE, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SumUnderAMemoryLimit, AllCoresGiveTheBytesOfOneThreadAtEveryLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit allows";
#else
    TempDir dir;
    std::string text;
    for (int i = 0; i < 1000000; ++i)
        text += "Posten " + std::to_string(i) + " " + std::to_string(i % 977) + "," + std::to_string(i % 100) + "\r\n";
    const std::string input = dir / "eingabe.txt";
    PutFile(input, text);
    const std::string expected = dir / "erwartet";
    ASSERT_EQ(RunSum({"--threads", "1", input}, expected, 0), 0);
    const std::string want = GetFile(expected);
    ASSERT_GT(want.size(), 1000000u);
    for (rlim_t limit : {48, 64, 100, 160, 250, 400}) {
        SCOPED_TRACE(std::to_string(limit) + " MiB");
        const std::string got = dir / "ausgabe";
        EXPECT_EQ(RunSum({input}, got, limit), 0) << GetFile(got).substr(0, 200);
        EXPECT_TRUE(GetFile(got) == want);
    }
#endif
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// tallora-sum under an address-space limit: fewer workers where theirs do not fit,
// down to one thread, and the same bytes as a run on one thread without a limit; and
// -o, whose list goes into the file as it is made, in the memory of standard output.

#include "support/FileHelpers.h"
#include "support/SumProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tallora::test;

namespace {

// Runs tallora-sum args... with standard output to outPath, under an RLIMIT_AS of
// limitMiB (0: none); the exit status, or 128 + the signal.
[[maybe_unused]] int RunSum(const std::vector<std::string>& args, const std::string& outPath, rlim_t limitMiB)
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
        ExecSum(args);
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

// The peak resident memory (kB) of tallora-sum args... with standard output to outPath.
[[maybe_unused]] long PeakKb(const std::vector<std::string>& args, const std::string& outPath)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(out, 1);
        ExecSum(args);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return usage.ru_maxrss;
}

// A list of some 30 MB: saved with -o (a new file, one replaced, one with two hard
// links, written in place), it takes no more memory than on standard output, far less
// than the list; and the file gets the bytes of standard output, with CR LF.
TEST(SumUnderAMemoryLimit, OutputFileTakesTheMemoryOfStandardOutput)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer keeps freed memory of this process, which a forked child's peak counts";
#else
    TempDir dir;
    const std::string input = dir / "eingabe.txt";
    {
        std::string text;
        for (int i = 0; i < 3000000; ++i)
            text += std::to_string(i % 977) + "," + std::to_string(i % 100) + "\r\n";
        PutFile(input, text);
    }
    // The lists are compared only after each run: a forked child's peak counts the
    // memory of this process at the fork.
    const std::string listed = dir / "ausgabe";
    const long streamKb = PeakKb({"--crlf", input}, listed);
    ASSERT_GT(fs::file_size(listed), 20000000u);
    const std::string target = dir / "liste.txt";
    for (const char* kind : {"new file", "existing file", "file with two hard links"}) {
        SCOPED_TRACE(kind);
        if (kind[0] == 'e') {
            PutFile(target, "alt\r\n");
        } else if (kind[0] == 'f') {
            ASSERT_EQ(::link(target.c_str(), (dir / "zweiter-name.txt").c_str()), 0);
        }
        const long fileKb = PeakKb({"-o", target, input}, dir / "leer");
        EXPECT_LT(fileKb, streamKb + 8 * 1024) << "kB; standard output: " << streamKb << " kB";
        EXPECT_TRUE(GetFile(target) == GetFile(listed));
    }
#endif
}

} // namespace

namespace {

// The mapped input is let go behind the run: four times the input does not take more
// resident memory, with one thread or all cores. (The page cache may hold the file in
// folios of up to 2 MiB, each mapped whole by one touch: a page touched again behind
// the part let go, such as the byte before a job's first, brings back its whole folio.)
TEST(SumUnderAMemoryLimit, TheInputIsLetGoBehindTheRun)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer keeps freed memory of this process, which a forked child's peak counts";
#else
    TempDir dir;
    std::string block;
    for (int i = 0; i < 500000; ++i)
        block += "Position " + std::to_string(i) + " Betrag " + std::to_string(i % 977) + "," +
            std::to_string(i % 100) + "\r\n";
    const std::string small = dir / "klein.txt", large = dir / "gross.txt";
    PutFile(small, block);
    PutFile(large, block + block + block + block);
    ASSERT_GT(fs::file_size(large), 40000000u);
    for (const char* threads : {"1", "0"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const long smallKb = PeakKb({"--threads", threads, "--total", small}, dir / "summe");
        const long largeKb = PeakKb({"--threads", threads, "--total", large}, dir / "summe");
        EXPECT_LT(largeKb, smallKb + 8 * 1024) << "kB; a quarter of the input: " << smallKb << " kB";
    }
#endif
}

} // namespace

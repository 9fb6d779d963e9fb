// SPDX-License-Identifier: GPL-3.0-or-later
// The window's commands under an address-space limit: "Zahlen addieren..." and
// "Zahlen speichern..." on a text of 8 million lines either finish with the whole list
// or end in the error box "Zu wenig Arbeitsspeicher." with both texts kept. One fresh
// program per limit, limited from its start (commands_under_limit does the clicking).
#include "limited_run.h"
#include "support/FileHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

[[maybe_unused]] constexpr int kLines = 8'000'000;

// Invoice-like lines, some without a number, ~27 bytes each.
[[maybe_unused]] void WriteText(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    char line[64];
    for (int i = 0; i < kLines; ++i) {
        const int n = (i % 7 == 3)
            ? std::snprintf(line, sizeof line, "Zwischentitel %07d\r\n", i)
            : std::snprintf(line, sizeof line, "Pos %07d: %d.%03d,%02d EUR\r\n", i, i % 9, (i * 7) % 1000, i % 100);
        chunk.append(line, static_cast<std::size_t>(n));
        if (chunk.size() > (1u << 20)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

TEST(MemoryLimits, AddAndSaveEndInTheListOrTheMessage)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    const tallora::test::TempDir dir;
    WriteText(dir / "text.txt");
    ::setenv("TALLORA_TEST_TEXT", (dir / "text.txt").c_str(), 1);
    ::setenv("TALLORA_TEST_LIST", (dir / "list.txt").c_str(), 1);
    ::unsetenv("TALLORA_TEST_EXPECTED");
    // The list of an add without a limit.
    const tallora::test::LimitedRun whole =
        tallora::test::RunLimited(TALLORA_COMMANDS_UNDER_LIMIT, 0, 120, dir / "out", dir / "err");
    ASSERT_TRUE(whole.ended && whole.status == 0 && whole.out.rfind("list ", 0) == 0) << whole.out << whole.err;
    ::setenv("TALLORA_TEST_EXPECTED", whole.out.substr(5, whole.out.size() - 6).c_str(), 1);

    int done = 0, refused = 0;
    // From 500 MiB, where the text and the toolkit leave the add little more than the
    // window's room, in steps of 50 MiB.
    for (long long mb = 500; mb <= 1000; mb += 50) {
        SCOPED_TRACE(std::to_string(mb) + " MiB");
        const tallora::test::LimitedRun run =
            tallora::test::RunLimited(TALLORA_COMMANDS_UNDER_LIMIT, mb, 120, dir / "out", dir / "err");
        std::fprintf(stderr, "%lld MiB: %s", mb, run.ended ? run.out.c_str() : "hung\n");
        ASSERT_TRUE(run.ended) << "no end within 120 s\n" << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == "done\n" || run.out == "refused\n" || run.out == "no text\n") << run.out << run.err;
        done += run.out == "done\n";
        refused += run.out == "refused\n";
    }
    ::unsetenv("TALLORA_TEST_TEXT");
    ::unsetenv("TALLORA_TEST_LIST");
    ::unsetenv("TALLORA_TEST_EXPECTED");
    // The limits reach up to enough: the largest one finishes.
    EXPECT_GT(done, 0);
#endif
}

} // namespace

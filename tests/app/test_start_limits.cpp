// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start under address-space limits too small for the toolkit's threads:
// each run ends within its time, with the window up and closed (exit 0) or with the
// German line on standard error and exit 1; never a window that waits forever.
#include "limited_run.h"
#include "support/FileHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(StartLimits, EveryLowLimitEndsInTheWindowOrTheLine)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    const tallora::test::TempDir dir;
    int windows = 0, lines = 0;
    // From just above what the dynamic loader needs to map the libraries.
    for (long long mb = 100; mb <= 450; mb += 25) {
        SCOPED_TRACE(std::to_string(mb) + " MiB");
        const tallora::test::LimitedRun run =
            tallora::test::RunLimited(TALLORA_START_UNDER_LIMIT, mb, 20, dir / "out", dir / "err");
        std::fprintf(stderr, "%lld MiB: %s, status %d\n", mb, run.ended ? "ended" : "hung", run.status);
        ASSERT_TRUE(run.ended) << "no end within 20 s\n" << run.err;
        if (run.status == 0) {
            ++windows;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("tallora: zu wenig Arbeitsspeicher, um das Fenster zu starten.\n"),
                      std::string::npos)
                << run.err;
            ++lines;
        }
    }
    // The limits reach from too little to enough.
    EXPECT_GT(windows, 0);
    EXPECT_GT(lines, 0);
#endif
}

} // namespace

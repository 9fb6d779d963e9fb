// SPDX-License-Identifier: GPL-3.0-or-later
// BlockReader: the blocks hold exactly the lines of the input, whatever the block
// size, the read sizes and the input kind.

#include "cli/BlockReader.h"
#include "summing/LineList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using tallora::BlockReader;
using tallora::kMaxLineBytes;

namespace {

bool HasDigit(std::string_view s)
{
    return s.find_first_of("0123456789") != std::string_view::npos;
}

// What the run sees of a line: its first kMaxLineBytes bytes, and whether a digit
// stands past them (written as one '0' behind them).
std::string AsRunSeesIt(std::string_view full)
{
    std::string line(full.substr(0, kMaxLineBytes));
    if (full.size() > kMaxLineBytes && HasDigit(full.substr(kMaxLineBytes)))
        line.push_back('0');
    return line;
}

// The lines of the loaded text, as the run sees them.
std::vector<std::string> ExpectedLines(const std::string& bytes)
{
    const std::string text = tallora::NormalizeLineBreaks(std::string(tallora::CutAtFirstNul(bytes)));
    const tallora::LineList list(text);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.LineCount(); ++i)
        lines.push_back(AsRunSeesIt(list.FullLineAt(i)));
    return lines;
}

// The lines of all blocks, as the run sees them; checks that no block holds more than
// the block size allows.
std::vector<std::string> ReadLines(BlockReader& reader, std::size_t blockBytes)
{
    std::vector<std::string> lines;
    while (const auto block = reader.Next()) {
        EXPECT_LE(block->size(), blockBytes + kMaxLineBytes + 2);
        // A block never ends between the CR and the LF of a pair: each block taken
        // alone gives its lines.
        const std::string text = tallora::NormalizeLineBreaks(std::string(*block));
        const tallora::LineList list(text);
        for (std::size_t i = 0; i < list.LineCount(); ++i)
            lines.push_back(AsRunSeesIt(list.FullLineAt(i)));
    }
    return lines;
}

// Equal line lists, or the first line that differs (short enough to read).
testing::AssertionResult SameLines(const std::vector<std::string>& got, const std::vector<std::string>& expected)
{
    for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
        if (got[i] != expected[i])
            return testing::AssertionFailure()
                << "line " << i << " differs: got " << testing::PrintToString(got[i].substr(0, 60)) << " ("
                << got[i].size() << " bytes), expected " << testing::PrintToString(expected[i].substr(0, 60)) << " ("
                << expected[i].size() << " bytes)";
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " lines, expected " << expected.size();
    return testing::AssertionSuccess();
}

// Text with every kind of break, breaks split across reads, empty lines, lines longer
// than kMaxLineBytes with and without digits past that byte (one ending in a lone CR).
std::string MakeText(std::mt19937& random, std::size_t lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        switch (random() % 12) {
        case 0: text += std::string(kMaxLineBytes + random() % 9000, 'x') + " 12"; break;
        case 1:
            text += std::string(kMaxLineBytes - 1 + random() % 3, 'y'); // at the limit
            break;
        case 2:
            text += "7 " + std::string(kMaxLineBytes + random() % 20000, 'z'); // no digit past
            break;
        case 3: break; // empty line
        default: text += "Posten " + std::to_string(random() % 100000) + "," + std::to_string(random() % 100);
        }
        static const char* const breaks[] = {"\n", "\r\n", "\r", "\r\n", "\n"};
        text += breaks[random() % 5];
    }
    if (random() % 2)
        text += "letzte Zeile ohne Umbruch 9";
    return text;
}

// Writes bytes to fd in pieces of random size, then closes it.
std::thread WriteInPieces(int fd, std::string bytes, unsigned seed)
{
    return std::thread([fd, bytes = std::move(bytes), seed] {
        std::mt19937 random(seed);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + random() % 20000);
            const ssize_t n = ::write(fd, bytes.data() + at, piece);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

TEST(BlockReader, BlocksHoldTheLinesOfPipesAndFiles)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(20261218);
    struct Setting {
        std::size_t blockBytes;
        bool fillBlocks;
        bool readAhead;
    };
    const Setting settings[] = {
        {3, true, true},      {100, false, true},    {5000, true, true},
        {5000, false, false}, {1 << 16, true, true}, {1 << 20, true, false},
    };
    char name[] = "/tmp/tallora-block-XXXXXX";
    const int fileFd = ::mkstemp(name);
    ASSERT_GE(fileFd, 0);
    ::unlink(name);
    for (int round = 0; round < 6; ++round) {
        std::string text = MakeText(random, 100 + random() % 300);
        if (round == 4) // a NUL ends the text, also in the middle of an overlong line
            text.insert(text.size() / 2, std::string(1, '\0') + "5\n");
        if (round == 5)
            text.insert(text.find('\n') + 1, std::string(3 * kMaxLineBytes, 'q') + "3" + '\0' + "4\n");
        const std::vector<std::string> expected = ExpectedLines(text);
        for (const Setting& s : settings) {
            SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(s.blockBytes) +
                         (s.fillBlocks ? ", filled" : ", each read") +
                         (s.readAhead ? ", read ahead" : ", on the caller"));
            BlockReader::Settings readerSettings;
            readerSettings.blockBytes = s.blockBytes;
            readerSettings.fillBlocks = s.fillBlocks;
            readerSettings.readAhead = s.readAhead;

            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            std::thread writer = WriteInPieces(fds[1], text, static_cast<unsigned>(round));
            {
                BlockReader reader(fds[0], readerSettings);
                EXPECT_TRUE(SameLines(ReadLines(reader, s.blockBytes), expected)) << "through a pipe";
                EXPECT_EQ(reader.EndedAtNul(), text.find('\0') != std::string::npos);
            }
            ::close(fds[0]); // a writer still busy behind a NUL gets EPIPE and ends
            writer.join();

            ASSERT_EQ(::ftruncate(fileFd, 0), 0);
            ASSERT_EQ(::pwrite(fileFd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
            ASSERT_EQ(::lseek(fileFd, 0, SEEK_SET), 0);
            readerSettings.expectedBytes = text.size();
            BlockReader reader(fileFd, readerSettings);
            EXPECT_TRUE(SameLines(ReadLines(reader, s.blockBytes), expected)) << "from a file";
            EXPECT_FALSE(reader.Shrunk());
        }
    }
    ::close(fileFd);
}

TEST(BlockReader, ReadsFromTheCurrentPositionAndNoticesAShorterFile)
{
    char name[] = "/tmp/tallora-block-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    const std::string text = "1\n2\n3\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    {
        BlockReader::Settings settings;
        settings.expectedBytes = 4;
        BlockReader reader(fd, settings);
        EXPECT_EQ(ReadLines(reader, settings.blockBytes), (std::vector<std::string>{"2", "3"}));
        EXPECT_FALSE(reader.Shrunk());
    }
    // Expecting more than the file holds now: it was shortened while it was read.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    BlockReader::Settings settings;
    settings.expectedBytes = 100;
    BlockReader reader(fd, settings);
    EXPECT_EQ(ReadLines(reader, settings.blockBytes), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(reader.Shrunk());
    ::close(fd);
}

TEST(BlockReader, AReaderWaitingOnAQuietPipeStopsAtOnce)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "1\n", 2), 2); // the writer stays open and sends no more
    ::alarm(30);                             // a reader that cannot be stopped ends the test here
    const auto start = std::chrono::steady_clock::now();
    {
        BlockReader reader(fds[0], {});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } // the reader thread waits for more input here; going must not wait for it
    ::alarm(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

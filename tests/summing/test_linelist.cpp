// SPDX-License-Identifier: GPL-3.0-or-later
// Line-break normalisation, the NUL cut and the line list of a loaded file.

#include "summing/LineList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tallora;
using namespace std::string_literals;

namespace {

std::vector<std::string> LinesOf(const LineList& list)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.LineCount(); ++i)
        lines.emplace_back(list.LineAt(i));
    return lines;
}

std::vector<std::string> LoadedLinesOf(std::string_view bytes)
{
    std::vector<std::string> lines;
    ForEachLoadedLine(CutAtFirstNul(bytes), [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

struct LoadCase {
    std::string file;
    std::string content; // after normalising and cutting at the first NUL
    std::vector<std::string> lines;
};

// Loaded files, their content and their line list.
const LoadCase kLoadCases[] = {
    {"a\rb\n\nc", "a\r\nb\r\n\r\nc", {"a", "b", "", "c"}},
    {"1\n2\n", "1\r\n2\r\n", {"1", "2"}},
    {"1\n2\n\n", "1\r\n2\r\n\r\n", {"1", "2", ""}},
    {"a\n\rb", "a\r\n\r\nb", {"a", "", "b"}},   // LF CR: two breaks
    {"a\r\r\nb", "a\r\n\r\nb", {"a", "", "b"}}, // CR CR LF: two breaks
    {"a\r", "a\r\n", {"a"}},                    // a lone CR at the end
    {"", "", {}},
    {"\r\n", "\r\n", {""}},
    {"ab\0c\r\nd"s, "ab", {"ab"}}, // the first NUL ends the text
    {"\0ab"s, "", {}},
    {"\xFF\xFE"
     "1\0"s,
     "\xFF\xFE"
     "1",
     {"\xFF\xFE"
      "1"}}, // no byte-order mark is known
    {"\xEF\xBB\xBF"
     "1",
     "\xEF\xBB\xBF"
     "1",
     {"\xEF\xBB\xBF"
      "1"}},
    {"x\r\ny\r\n", "x\r\ny\r\n", {"x", "y"}}, // already normalised
    {"\n\n", "\r\n\r\n", {"", ""}},
    {"\r\r", "\r\n\r\n", {"", ""}},
};

TEST(LineList, LoadedFilesGiveTheirContentAndLines)
{
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        const std::string content(CutAtFirstNul(NormalizeLineBreaks(c.file)));
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(LinesOf(LineList(content)), c.lines);
        // Reading the file bytes directly gives the same lines, without the copy.
        EXPECT_EQ(LoadedLinesOf(c.file), c.lines);
        std::vector<std::string> toNul;
        const bool nulSeen = ForEachLoadedLineToNul(c.file, [&](std::string_view line) { toNul.emplace_back(line); });
        EXPECT_EQ(toNul, c.lines);
        EXPECT_EQ(nulSeen, c.file.find('\0') != std::string::npos);
        EXPECT_EQ(CountAddedLineBreakBytes(c.file), NormalizeLineBreaks(c.file).size() - c.file.size());
    }
}

TEST(LineList, NormalisingKeepsEveryOtherByteAndMakesNoCopyWhenNothingChanges)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all.push_back(static_cast<char>(b));
    std::string text = all + "\r\n" + all;
    const char* before = text.data();
    std::string same = NormalizeLineBreaks(std::move(text));
    EXPECT_EQ(same, all + "\r\n" + all);
    EXPECT_EQ(same.data(), before); // moved through, not copied

    // Breaks on both sides of the 16-byte blocks the break search reads.
    std::string longer(40, 'x');
    longer[15] = '\n';
    longer[16] = '\r';
    longer[31] = '\r';
    longer[32] = '\n';
    EXPECT_EQ(NormalizeLineBreaks(longer),
              std::string(15, 'x') + "\r\n\r\n" + std::string(14, 'x') + "\r\n" + std::string(7, 'x'));

    // Long runs of breaks: the block counters are summed up before they wrap.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\rx"; // LF, CR LF, lone CR
    EXPECT_EQ(CountAddedLineBreakBytes(many), 6667u + 6666u);
    EXPECT_EQ(NormalizeLineBreaks(many).size(), many.size() + 6667u + 6666u);
}

TEST(LineList, ContentIsCutAtCrLfOnly)
{
    // Typed text may hold lone CR or LF: only CR LF breaks a line of a content.
    const std::string content = "a\rb\nc\r\n\nd\r\n\r\n";
    EXPECT_EQ(LinesOf(LineList(content)), (std::vector<std::string>{"a\rb\nc", "\nd", ""}));
    EXPECT_EQ(LineList("x").LineCount(), 1u);
    EXPECT_EQ(LineList("").LineCount(), 0u);
}

TEST(LineList, LineAtGivesAtMost4096Bytes)
{
    const std::string longLine = std::string(4096, 'a') + "bc";
    const std::string content = longLine + "\r\n" + std::string(4096, 'z') + "\r\n";
    const LineList list(content);
    ASSERT_EQ(list.LineCount(), 2u);
    EXPECT_EQ(list.LineAt(0), std::string(4096, 'a'));
    EXPECT_EQ(list.FullLineAt(0), longLine);
    EXPECT_EQ(list.LineAt(1), std::string(4096, 'z'));
    EXPECT_EQ(LoadedLinesOf(longLine + "\n" + "7"), (std::vector<std::string>{std::string(4096, 'a'), "7"}));
}

TEST(LineList, NextLineStartNeverCutsACrLfPair)
{
    const std::string text = "ab\r\ncd\ref\ng";
    // offset: expected next line start
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 7}, {7, 7}, {8, 10}, {10, 10}, {11, 11}, {99, 11},
    };
    for (auto [pos, start] : cases)
        EXPECT_EQ(NextLineStart(text, pos), start) << "at " << pos;
}

TEST(LineList, NextLineStartWithinALimitIsTheFirstStartCutAtTheLimit)
{
    // The limit may fall inside a CR LF pair, right behind a CR, or at the end.
    const std::string text = "ab\r\ncd\ref\ng\r";
    for (std::size_t limit = 0; limit <= text.size(); ++limit)
        for (std::size_t pos = 0; pos <= limit; ++pos)
            EXPECT_EQ(NextLineStart(text, pos, limit), std::min(NextLineStart(text, pos), limit))
                << "at " << pos << " within " << limit;
}

TEST(LineList, NormalisingInPiecesGivesTheBytesOfTheWholeText)
{
    // Every way of cutting the text in three, also between the CR and LF of a pair
    // and behind a final CR, and with empty pieces.
    const std::string text = "a\r\nb\rc\n\r\r\n\nd\r";
    const std::string whole = NormalizeLineBreaks(text);
    for (std::size_t i = 0; i <= text.size(); ++i)
        for (std::size_t j = i; j <= text.size(); ++j) {
            LineBreakNormaliser normaliser;
            std::string out;
            normaliser.Append(std::string_view(text).substr(0, i), out);
            normaliser.Append(std::string_view(text).substr(i, j - i), out);
            normaliser.Append(std::string_view(text).substr(j), out);
            normaliser.Finish(out);
            EXPECT_EQ(out, whole) << "cut at " << i << " and " << j;
        }
}

} // namespace

namespace {

// The lines of bytes fed to a LoadedTextBuffer in blocks of the given sizes (cycled).
std::vector<std::string> LinesFedInBlocks(std::string_view bytes, const std::vector<std::size_t>& sizes)
{
    LoadedTextBuffer buffer;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (std::size_t k = 0; !buffer.Ended(); ++k) {
        const std::size_t n = std::min(sizes[k % sizes.size()], bytes.size() - pos);
        char* room = buffer.Room(n);
        std::copy_n(bytes.data() + pos, n, room);
        pos += n;
        ForEachLoadedLine(buffer.Added(n, n == 0), [&](std::string_view line) { lines.emplace_back(line); });
    }
    return lines;
}

TEST(LoadedTextBuffer, BlocksOfAnySizeGiveTheLinesOfTheWhole)
{
    std::string bytes;
    for (const LoadCase& c : kLoadCases)
        if (c.file.find('\0') == std::string::npos)
            bytes += c.file + "|";
    bytes += std::string(5000, 'L') + "\r\n" + std::string(9000, 'M') + "\r" + std::string(4095, 'N') + "\r\r\n\n" +
        std::string(4097, 'O');
    const std::vector<std::string> whole = LoadedLinesOf(bytes);
    for (const auto& sizes :
         std::vector<std::vector<std::size_t>>{{1}, {2}, {3, 1}, {7}, {4096}, {4097, 1, 1}, {100000}, {5000, 1}}) {
        SCOPED_TRACE(sizes[0]);
        EXPECT_EQ(LinesFedInBlocks(bytes, sizes), whole);
        // A NUL ends the text, wherever a block starts or ends.
        const std::string withNul = bytes.substr(0, 6000) + '\0' + "9\r\n";
        EXPECT_EQ(LinesFedInBlocks(withNul, sizes), LoadedLinesOf(withNul));
    }
}

TEST(FindDigit, EveryByteValueAtEveryPlaceOfABlock)
{
    // Bytes around the digits ('/' and ':') and above 0x7F must not count; a digit
    // is found wherever it stands, in the 16-byte blocks and in the tail.
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string bytes(40, 'x');
            bytes[at] = static_cast<char>(c);
            const char* const end = bytes.data() + bytes.size();
            const bool digit = c >= '0' && c <= '9';
            ASSERT_EQ(FindDigit(bytes.data(), end) - bytes.data(), digit ? std::ptrdiff_t(at) : 40)
                << "byte " << c << " at " << at;
        }
    }
}

} // namespace

// The line scan (ExtractNumberText) and the adding run (SumLines, SumLineList, SumRun).

#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace tallora;

// Counts heap allocations while a test asks for it.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
} // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Sets the locale decimal separator for one test and puts the old one back.
class SeparatorScope {
public:
    explicit SeparatorScope(char separator) : old_(DecimalSeparator()) { SetDecimalSeparator(separator); }
    ~SeparatorScope() { SetDecimalSeparator(old_); }

private:
    char old_;
};

std::string WithSeparator(std::string text, char separator)
{
    std::replace(text.begin(), text.end(), ',', separator);
    return text;
}

struct ScanCase {
    const char* line;
    bool pointIsComma;
    const char* numberText; // written with "," as the locale decimal separator
};

const ScanCase kScanCases[] = {
    {"test preis -34.413,44 EUR", false, "-34413,44"},
    {"dies ist die zweite zeile 23,44 EUR", false, "23,44"},
    {"dies ist die 3. Zeile 342,- \x80", false, "342,"},
    {"ohne Zahl", false, ""},
    {"1.000.000", false, "1000000"},
    {"Preis 12 EUR.", false, "12"},           // the final point groups and is skipped
    {"1,5,7", false, "1,5,7"},
    {"2003-2004", false, "-2004"},
    {"5-", false, "5"},
    {"1.2.3", false, "123"},                  // grouping marks that form no groups of three
    {",", false, ","},
    {"-", false, ""},
    {"a+b", false, ""},                       // a sign before any digit is skipped
    {"Summe +17,5", false, "+17,5"},
    {"12 34", false, "34"},
    {"x\t-9", false, "-9"},
    {"3\xB2", false, "3"},                    // superscript two (Latin-1) is a letter
    {"12\xBD" "3", false, "3"},               // so is the fraction one-half
    {"3\xC2\xB2", false, "3"},                // superscript two in UTF-8
    {"-,5", false, "-,5"},
    {"", false, ""},
    // The point is the decimal mark and the comma groups.
    {"test preis -34.413,44 EUR", true, "-34,41344"},
    {"dies ist die 3. Zeile 342,- \x80", true, "342"},
    {"1.000.000", true, "1,000,000"},
    {"Preis 12 EUR.", true, "12,"},           // a decimal mark after the last digit is taken
    {"1,5,7", true, "157"},
    {"2003-2004", true, "-2004"},
    {"-34,413.44", true, "-34413,44"},
};

TEST(LineScan, NumberTextOfEveryExampleWithBothOptionStatesAndSeparators)
{
    for (const char separator : {',', '.'}) {
        SeparatorScope scope(separator);
        for (const ScanCase& c : kScanCases) {
            SCOPED_TRACE(testing::Message() << '"' << c.line << "\" point=" << c.pointIsComma
                                            << " separator " << separator);
            const std::string expected = WithSeparator(c.numberText, separator);
            EXPECT_EQ(ExtractNumberText(c.line, c.pointIsComma), expected);
            EXPECT_EQ(ExtractNumberText(c.line, c.pointIsComma, separator), expected);
        }
    }
}

std::string Joined(const std::vector<std::string>& lines, std::string_view eol)
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append(eol);
    return text;
}

std::string ContentOf(const std::vector<std::string>& lines)
{
    return Joined(lines, "\r\n");
}

const std::string kMax308 = "1" + std::string(308, '0');

struct SumCase {
    std::vector<std::string> lines;
    bool pointIsComma;
    std::vector<std::string> result; // written with ","
};

const SumCase kSumCases[] = {
    {{}, false, {"Summe: 0"}},
    {{"test preis -34.413,44 EUR", "dies ist die zweite zeile 23,44 EUR",
      "dies ist die 3. Zeile 342,- \x80"},
     false,
     {"-34413,44", "23,44", "342", "Summe: -34048"}},
    // Lines without a number, only marks and signs, two decimal marks: "0", nothing added.
    {{"ohne Zahl", "-", "", ",,", ",", "1,5,7", "7"}, false, {"0", "0", "0", "0", "0", "0", "7", "Summe: 7"}},
    {{"1.2.3", "-0", "5-", "2003-2004"}, false, {"123", "0", "5", "-2004", "Summe: -1876"}},
    // A value beyond a double adds nothing.
    {{"2", std::string(400, '9'), "3"}, false, {"2", "0", "3", "Summe: 5"}},
    // A total beyond a double: the line reads "0" and the total keeps its value.
    {{kMax308, kMax308, "-" + kMax308}, false, {"1E308", "0", "-1E308", "Summe: 0"}},
    {{"0.1", "0.2"}, true, {"0,1", "0,2", "Summe: 0,3"}},
    {{"-34,413.44", "12,5"}, true, {"-34413,44", "125", "Summe: -34288,44"}},
};

TEST(SumLines, ResultListsForBothSeparators)
{
    for (const char separator : {',', '.'}) {
        SeparatorScope scope(separator);
        for (const SumCase& c : kSumCases) {
            SCOPED_TRACE(testing::Message() << ContentOf(c.lines) << " separator " << separator);
            std::vector<std::string> expected;
            for (const std::string& line : c.result)
                expected.push_back(WithSeparator(line, separator));
            EXPECT_EQ(SumLines(c.lines, c.pointIsComma), expected);

            // The run over a line list gives the same lines, each with its break.
            const std::string content = ContentOf(c.lines);
            std::string out = "before|";
            SumLineList(LineList(content), c.pointIsComma, "\n", out);
            EXPECT_EQ(out, "before|" + Joined(expected, "\n"));
        }
    }
}

// Empty when both texts are equal, else where they first differ (a readable failure
// for texts of megabytes).
std::string FirstDifference(std::string_view a, std::string_view b)
{
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    if (at == a.size() && a.size() == b.size())
        return {};
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + ": \"" + std::string(a.substr(from, 80)) +
           "\" vs \"" + std::string(b.substr(from, 80)) + "\"";
}

// Many lines, with failing conversions and failing additions spread over them, so
// that the pieces of a parallel run hold both.
std::vector<std::string> ManyLines(std::size_t count)
{
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 9973 == 17) // two of every three add 1E308: the second of them overflows
            lines.push_back((i / 9973) % 3 != 2 ? kMax308 : "-" + kMax308);
        else if (i % 101 == 3)
            lines.push_back("Zeile ohne Zahl");
        else if (i % 103 == 5)
            lines.push_back("1,5,7");
        else
            lines.push_back("Artikel " + std::to_string(i % 37) + ": " + std::to_string(i % 90000) +
                            "," + std::to_string(i % 100) + " EUR");
    }
    return lines;
}

TEST(SumLineList, SameBytesForEveryThreadCount)
{
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLines(120000);
    const std::vector<std::string> result = SumLines(lines, false);
    ASSERT_EQ(result[17], "1E308");
    ASSERT_EQ(result[17 + 9973], "0");
    const std::string expected = Joined(result, "\r\n");

    const std::string content = ContentOf(lines);
    const LineList list(content);
    for (const unsigned threads : {1u, 2u, 3u, 7u, 16u, 0u}) {
        std::string out;
        SumLineList(list, false, "\r\n", out, threads);
        EXPECT_EQ(FirstDifference(out, expected), "") << threads << " threads";
    }

    // Loaded bytes with LF breaks, fed in batches cut anywhere a line starts.
    const std::string loaded = Joined(lines, "\n");
    for (const unsigned threads : {1u, 5u}) {
        for (const std::size_t batch : {loaded.size(), std::size_t(1) << 20, std::size_t(777)}) {
            SumRun run(false, ',', "\r\n", threads);
            std::string out;
            for (std::size_t pos = 0; pos < loaded.size();) {
                const std::size_t end = NextLineStart(loaded, std::min(loaded.size(), pos + batch));
                run.AddLoadedText(std::string_view(loaded).substr(pos, end - pos), out);
                pos = end;
            }
            run.AppendTotal(out);
            EXPECT_EQ(FirstDifference(out, expected), "") << threads << " threads, batches of " << batch;
            EXPECT_EQ(run.LinesDone(), lines.size());
        }
    }
}

TEST(SumRun, TheFirstNulEndsTheLoadedTextForGood)
{
    for (const unsigned threads : {1u, 4u}) {
        SumRun run(false, ',', "\n", threads);
        run.SetJobSizes(1, 3); // many tiny jobs, so that the NUL lies inside one of them
        std::string out;
        static const char kText[] = "1\r2\n3,5 EUR\r\n4\0 5\n6\n";
        run.AddLoadedText(std::string_view(kText, sizeof kText - 1), out);
        run.AddLoadedText("7\n", out);
        run.AppendTotal(out);
        EXPECT_EQ(out, "1\n2\n3,5\n4\nSumme: 10,5\n") << threads << " threads";
        EXPECT_EQ(run.LinesDone(), 4u);
    }
}

TEST(SumLineList, OneThreadAllocatesNothingPerLine)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i)
        lines.push_back("1. Wasser am 12.03.2026 -5.803," + std::to_string(i % 100));
    const std::string content = ContentOf(lines);
    const LineList list(content);
    std::string out;
    out.reserve(1 << 20);
    g_allocations = 0;
    g_counting = true;
    SumLineList(list, false, "\r\n", out, 1);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(out.substr(0, 12), "-5803\r\n-5803");
}

} // namespace

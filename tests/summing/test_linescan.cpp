// SPDX-License-Identifier: GPL-3.0-or-later
// The line scan (ExtractNumberText) and the adding run (SumLines, SumLineList, SumRun).

#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberScan.h"
#include "summing/NumberText.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace tallora;
using enum tallora::DecimalMark;

namespace tallora {
// Readable records in failure messages.
void PrintTo(const LineRecord& r, std::ostream* os)
{
    *os << "{start " << r.start << ", length " << r.length << ", status " << static_cast<int>(r.status) << "}";
}
} // namespace tallora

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
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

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
    DecimalMark mark;
    const char* numberText; // written with "," as the locale decimal separator
};

const ScanCase kScanCases[] = {
    {"test preis -34.413,44 EUR", Comma, "-34413,44"},
    {"dies ist die zweite zeile 23,44 EUR", Comma, "23,44"},
    {"dies ist die 3. Zeile 342,- \x80", Comma, "342,"},
    {"ohne Zahl", Comma, ""},
    {"1.000.000", Comma, "1000000"},
    {"Preis 12 EUR.", Comma, "12"}, // the final point groups and is skipped
    {"1,5,7", Comma, "1,5,7"},
    {"2003-2004", Comma, "-2004"},
    {"5-", Comma, "5"},
    {"1.2.3", Comma, "123"}, // grouping marks that form no groups of three
    {",", Comma, ","},
    {"-", Comma, ""},
    {"a+b", Comma, ""}, // a sign before any digit is skipped
    {"Summe +17,5", Comma, "+17,5"},
    {"12 34", Comma, "34"},
    {"x\t-9", Comma, "-9"},
    {"3\xB2", Comma, "3"}, // superscript two (Latin-1) is a letter
    {"12\xBD"
     "3",
     Comma, "3"},              // so is the fraction one-half
    {"3\xC2\xB2", Comma, "3"}, // superscript two in UTF-8
    {"-,5", Comma, "-,5"},
    {"", Comma, ""},
    // The point is the decimal mark and the comma groups.
    {"test preis -34.413,44 EUR", Point, "-34,41344"},
    {"dies ist die 3. Zeile 342,- \x80", Point, "342"},
    {"1.000.000", Point, "1,000,000"},
    {"Preis 12 EUR.", Point, "12,"}, // a decimal mark after the last digit is taken
    {"1,5,7", Point, "157"},
    {"2003-2004", Point, "-2004"},
    {"-34,413.44", Point, "-34413,44"},
};

TEST(LineScan, NumberTextOfEveryExampleWithBothOptionStatesAndSeparators)
{
    for (const char separator : {',', '.'}) {
        SeparatorScope scope(separator);
        for (const ScanCase& c : kScanCases) {
            SCOPED_TRACE(testing::Message()
                         << '"' << c.line << "\" point=" << static_cast<int>(c.mark) << " separator " << separator);
            const std::string expected = WithSeparator(c.numberText, separator);
            EXPECT_EQ(ExtractNumberText(c.line, c.mark), expected);
            EXPECT_EQ(ExtractNumberText(c.line, {c.mark, separator}), expected);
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
    DecimalMark mark;
    std::vector<std::string> result; // written with ","
};

const SumCase kSumCases[] = {
    {{}, Comma, {"Summe: 0"}},
    {{"test preis -34.413,44 EUR", "dies ist die zweite zeile 23,44 EUR", "dies ist die 3. Zeile 342,- \x80"},
     Comma,
     {"-34413,44", "23,44", "342", "Summe: -34048"}},
    // Lines without a number, only marks and signs, two decimal marks: "0", nothing added.
    {{"ohne Zahl", "-", "", ",,", ",", "1,5,7", "7"}, Comma, {"0", "0", "0", "0", "0", "0", "7", "Summe: 7"}},
    {{"1.2.3", "-0", "5-", "2003-2004"}, Comma, {"123", "0", "5", "-2004", "Summe: -1876"}},
    // A value beyond a double adds nothing.
    {{"2", std::string(400, '9'), "3"}, Comma, {"2", "0", "3", "Summe: 5"}},
    // A total beyond a double: the line reads "0" and the total keeps its value.
    {{kMax308, kMax308, "-" + kMax308}, Comma, {"1E308", "0", "-1E308", "Summe: 0"}},
    {{"0.1", "0.2"}, Point, {"0,1", "0,2", "Summe: 0,3"}},
    {{"-34,413.44", "12,5"}, Point, {"-34413,44", "125", "Summe: -34288,44"}},
};

namespace {
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST(LineScan, TheFusedScanGivesTheGeneralWaysValueOnItsBoundaries)
{
    // The fused scan (the value straight from the line's bytes) against the general
    // way (number text, then conversion), bit for bit, failures alike: at the limit
    // of 19 digits with leading zeros and every place of the mark, with one and two
    // marks in and after the number, signs, grouping marks and no digit; for both
    // options and for separators that read usual texts on the short way and those
    // that do not (there the converter must keep to the general way).
    std::vector<std::string> lines = {"",
                                      "ohne Zahl",
                                      ",",
                                      ",,",
                                      ".",
                                      "-",
                                      "1",
                                      "-1",
                                      "+1",
                                      "--1",
                                      "a-1",
                                      "1-",
                                      "5,",
                                      "5,,",
                                      "5.,",
                                      ",5",
                                      "-,5",
                                      "+,5,",
                                      "1,5,7",
                                      "1,5,",
                                      "1.000.000",
                                      "test preis -34.413,44 EUR",
                                      "dies ist die 3. Zeile 342,- \xe2\x82\xac",
                                      "Preis 12 EUR.",
                                      "2003-2004",
                                      "-0",
                                      "-,",
                                      "0,000",
                                      "x1.2.3",
                                      "\xb2"
                                      "5\xb2",
                                      "\t7\t",
                                      "9999999999999999999",
                                      "99999999999999999999",
                                      "18446744073709551615",
                                      "0000000000000000001",
                                      "00000000000000000001",
                                      "1234567890123456789,",
                                      "0,123456789012345678",
                                      ",1234567890123456789",
                                      "1,2345678901234567890",
                                      "-9.999.999.999.999.999.999,",
                                      "0,274506",
                                      "39,089893",
                                      "98,715916",
                                      "667405081",
                                      "-79,8013255",
                                      "3,934887209238775",
                                      "31,74643060707335"};
    // Every digit count up to 21 with the mark at every place (and none), with and
    // without a sign and grouping marks, in text around it.
    for (std::size_t n = 1; n <= 21; ++n) {
        std::string digits;
        for (std::size_t i = 0; i < n; ++i)
            digits += static_cast<char>('1' + (i * 7 + n) % 9);
        for (std::size_t at = 0; at <= n + 1; ++at) {
            std::string number = at <= n ? digits.substr(0, at) + "," + digits.substr(at) : digits;
            lines.push_back(number);
            lines.push_back("Re -" + number + " EUR");
            std::string grouped;
            for (std::size_t i = 0; i < number.size(); ++i)
                grouped += (i % 3 == 1 ? "." : "") + std::string(1, number[i]);
            lines.push_back("+" + grouped + ".");
        }
    }
    const std::vector<std::string> usual = {"1",
                                            "-1",
                                            "5,",
                                            ",5",
                                            "1.000.000",
                                            "test preis -34.413,44 EUR",
                                            "9999999999999999999",
                                            "0,123456789012345678",
                                            "-9.999.999.999.999.999.999,"};
    SeparatorScope scope(',');
    for (const DecimalMark mark : {Comma, Point}) {
        const unsigned char* byteClass = scan::kScanTables[static_cast<std::size_t>(mark)].byteClass;
        for (const char separator : {',', '.', '\'', ' ', '5', '-', '\x01'}) {
            const NumberFormat format{mark, separator};
            scan::LineConverter converter(format);
            const bool shortWay = detail::ShortWaySeparator(separator);
            int fused = 0;
            char buffer[kMaxLineBytes];
            for (const std::string& line : lines) {
                SCOPED_TRACE(testing::Message() << "line '" << line << "', mark " << static_cast<int>(mark)
                                                << ", separator " << static_cast<int>(separator));
                const std::string text = ExtractNumberText(line, format);
                const double general = converter.ConvertGeneral(line);
                EXPECT_EQ(converter.Text(), text);
                EXPECT_TRUE(SameBits(converter.Convert(line), general));
                EXPECT_EQ(converter.Text(), text); // what the writer's echo reads
                EXPECT_TRUE(SameBits(converter.ConvertValue(line), general));
                // The record-keeping conversion (fused where it can be) against its
                // general way: value, record and text; and the text is the one the
                // record's span gives, which the explain listing writes.
                LineRecord generalRecord, record;
                EXPECT_TRUE(SameBits(converter.ConvertGeneral(line, generalRecord), general));
                EXPECT_EQ(converter.Text(), text);
                EXPECT_TRUE(SameBits(converter.Convert(line, record), general));
                EXPECT_EQ(record, generalRecord);
                EXPECT_EQ(converter.Text(), text);
                if (record.length > 0) {
                    char spanBuffer[kMaxLineBytes];
                    const std::string_view span = std::string_view(line).substr(record.start, record.length);
                    EXPECT_EQ(ScanNumberTextBack(span, format, spanBuffer + span.size()), text);
                }
                double value;
                std::string_view fusedText;
                if (shortWay &&
                    scan::FusedValue(line, byteClass, separator, buffer + sizeof buffer, fusedText, value)) {
                    ++fused;
                    EXPECT_TRUE(SameBits(value, general));
                    EXPECT_EQ(fusedText, text);
                }
                double parsed = scan::kFailed;
                TryParseNumberText(ExtractNumberText(line, format), separator, parsed);
                EXPECT_TRUE(SameBits(parsed, general));
            }
            // Lines longer than kMaxLineBytes: the number read stands before the cut,
            // and a digit after it makes the record say Truncated.
            for (const std::string& line :
                 {std::string(kMaxLineBytes - 6, 'a') + " 1,5 2", std::string(kMaxLineBytes - 3, 'a') + " 12",
                  std::string(kMaxLineBytes + 10, 'x') + " 5",
                  std::string(kMaxLineBytes - 4, 'x') + "-7,5" + std::string(20, ' ')}) {
                LineRecord generalRecord, record;
                const double general = converter.ConvertGeneral(line, generalRecord);
                const std::string text(converter.Text());
                EXPECT_TRUE(SameBits(converter.Convert(line, record), general));
                EXPECT_EQ(record, generalRecord);
                EXPECT_EQ(converter.Text(), text);
            }
            if (shortWay && mark == Comma) {
                for (const std::string& line : usual) {
                    double value;
                    std::string_view fusedText;
                    EXPECT_TRUE(scan::FusedValue(line, byteClass, separator, buffer + sizeof buffer, fusedText, value))
                        << line;
                }
            }
            if (shortWay) {
                EXPECT_GT(fused, 0);
            }
        }
    }
}

TEST(SumLines, ResultListsForBothSeparators)
{
    for (const char separator : {',', '.'}) {
        SeparatorScope scope(separator);
        for (const SumCase& c : kSumCases) {
            SCOPED_TRACE(testing::Message() << ContentOf(c.lines) << " separator " << separator);
            std::vector<std::string> expected;
            for (const std::string& line : c.result)
                expected.push_back(WithSeparator(line, separator));
            EXPECT_EQ(SumLines(c.lines, c.mark), expected);

            // The run over a line list gives the same lines, each with its break.
            const std::string content = ContentOf(c.lines);
            std::string out = "before|";
            SumLineList(LineList(content), c.mark, "\n", out);
            EXPECT_EQ(out, "before|" + Joined(expected, "\n"));
        }
    }
}

// Empty when both texts are equal, else where they first differ (a readable failure
// for texts of megabytes).
std::string FirstDifference(std::string_view a, std::string_view b)
{
    const std::size_t at =
        static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    if (at == a.size() && a.size() == b.size())
        return {};
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + ": \"" + std::string(a.substr(from, 80)) + "\" vs \"" +
        std::string(b.substr(from, 80)) + "\"";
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
            lines.push_back("Artikel " + std::to_string(i % 37) + ": " + std::to_string(i % 90000) + "," +
                            std::to_string(i % 100) + " EUR");
    }
    return lines;
}

TEST(SumLineList, SameBytesForEveryThreadCount)
{
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLines(120000);
    const std::vector<std::string> result = SumLines(lines, Comma);
    ASSERT_EQ(result[17], "1E308");
    ASSERT_EQ(result[17 + 9973], "0");
    const std::string expected = Joined(result, "\r\n");

    const std::string content = ContentOf(lines);
    const LineList list(content);
    for (const unsigned threads : {1u, 2u, 3u, 7u, 16u, 0u}) {
        std::string out;
        SumLineList(list, Comma, "\r\n", out, threads);
        EXPECT_EQ(FirstDifference(out, expected), "") << threads << " threads";
    }

    // Loaded bytes with LF breaks, fed in batches cut anywhere a line starts.
    const std::string loaded = Joined(lines, "\n");
    for (const unsigned threads : {1u, 5u}) {
        for (const std::size_t batch : {loaded.size(), std::size_t(1) << 20, std::size_t(777)}) {
            SumRun run({Comma, ','}, "\r\n", threads);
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

TEST(SumRun, WithoutResultLinesTheTotalCountAndRecordsAreTheWritingRuns)
{
    // Failing conversions and additions that leave the range (the second 1E308 of
    // every three), in small jobs on one thread and on several, from a line list and
    // from loaded bytes: the run that writes nothing ends with the writing run's
    // total line, line count, records and progress calls, and leaves out alone.
    const std::vector<std::string> lines = ManyLines(60000);
    const std::string content = ContentOf(lines);
    const LineList list(content);
    const std::string loaded = Joined(lines, "\n");
    for (const unsigned threads : {1u, 3u}) {
        for (const bool fromList : {true, false}) {
            std::string sumLine[2];
            std::vector<LineRecord> records[2];
            std::vector<std::size_t> progress[2];
            std::size_t count[2] = {};
            for (const bool write : {true, false}) {
                SumRun run({Comma, ','}, "\r\n", threads);
                run.SetJobSizes(5000, 40000);
                run.WriteResults(write);
                run.KeepRecords(&records[write]);
                std::string out = "before|";
                if (fromList)
                    run.AddLineList(list, out, [&](std::size_t done) { progress[write].push_back(done); });
                else
                    run.AddLoadedText(loaded, out,
                                      [&](std::size_t done, std::string&) { progress[write].push_back(done); });
                if (!write) {
                    EXPECT_EQ(out, "before|") << threads << " threads";
                }
                const std::size_t before = out.size();
                run.AppendTotal(out);
                sumLine[write] = out.substr(before);
                count[write] = run.LinesDone();
            }
            SCOPED_TRACE(testing::Message() << threads << " threads, " << (fromList ? "line list" : "loaded"));
            EXPECT_EQ(sumLine[false], sumLine[true]);
            EXPECT_EQ(count[false], count[true]);
            EXPECT_EQ(records[false], records[true]);
            EXPECT_EQ(progress[false], progress[true]);
            EXPECT_EQ(count[true], lines.size());
        }
    }
}

TEST(SumRun, JobsWithFailedAdditionsGiveTheOneThreadBytesForEverySeparator)
{
    // The jobs in which an addition fails take their lines' "0" in on the ordering
    // thread; a separator that is a byte of the line break itself takes the other way
    // there. Both against the one-thread run, which writes each line as it adds it.
    const std::vector<std::string> lines = ManyLines(40000);
    const std::string content = ContentOf(lines);
    const LineList list(content);
    for (const char separator : {',', '\n', '\r', '0'}) {
        for (const std::string_view eol : {"\n", "\r\n"}) {
            std::string expected, out;
            SumRun one({Comma, separator}, eol, 1);
            one.AddLineList(list, expected);
            SumRun run({Comma, separator}, eol, 4);
            run.SetJobSizes(3000, 1 << 16);
            run.AddLineList(list, out);
            ASSERT_GT(run.WorkerCount(), 0u);
            EXPECT_EQ(FirstDifference(out, expected), "") << "separator " << int(separator) << " eol " << eol.size();
            EXPECT_EQ(run.Total(), one.Total());
        }
    }
}

TEST(SumRun, TheFirstNulEndsTheLoadedTextForGood)
{
    for (const unsigned threads : {1u, 4u}) {
        SumRun run({Comma, ','}, "\n", threads);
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
    SumLineList(list, Comma, "\r\n", out, 1);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(out.substr(0, 12), "-5803\r\n-5803");
}

// Records: a source line with the number's bytes in brackets (no brackets: no
// number text), and the status the line gets.
struct RecordCase {
    std::string marked;
    DecimalMark mark;
    LineStatus status;
    const char* result; // written with ","
};

std::string Unmarked(std::string_view marked)
{
    std::string line;
    for (const char c : marked)
        if (c != '[' && c != ']')
            line += c;
    return line;
}

LineRecord RecordOf(std::string_view marked, LineStatus status)
{
    LineRecord r;
    const std::size_t open = marked.find('[');
    if (open != std::string_view::npos) {
        r.start = static_cast<std::uint16_t>(open);
        r.length = static_cast<std::uint16_t>(marked.find(']') - open - 1);
    }
    r.status = status;
    return r;
}

const RecordCase kRecordCases[] = {
    {"Preis [12.] EUR", Point, LineStatus::Ok, "12"},
    {"[-34,413.44]", Point, LineStatus::Ok, "-34413,44"},
    {"[1,5,7]", Point, LineStatus::Ok, "157"},
    {"test preis [-34.413,44] EUR", Comma, LineStatus::Ok, "-34413,44"},
    {"dies ist die 3. Zeile [342,]- \x80", Comma, LineStatus::Ok, "342"},
    {"ohne Zahl", Comma, LineStatus::NoNumber, "0"},
    {"-", Comma, LineStatus::NoNumber, "0"},
    {"", Comma, LineStatus::NoNumber, "0"},
    {"Preis [12] EUR.", Comma, LineStatus::Ok, "12"},
    {"[1,5,7]", Comma, LineStatus::Invalid, "0"},
    {"x [, y ,] z", Comma, LineStatus::Invalid, "0"}, // marks alone, two of them
    {"[,]", Comma, LineStatus::Ok, "0"},
    {"a -[,]", Comma, LineStatus::Ok, "0"}, // a sign before any digit is skipped
    {"[-,5]", Comma, LineStatus::Ok, "-0,5"},
    {"2003[-2004]", Comma, LineStatus::Ok, "-2004"},
    {"[5]-", Comma, LineStatus::Ok, "5"},
    {"Nr[.5]", Comma, LineStatus::Ok, "5"}, // a leading grouping mark is part of it
    {"[" + std::string(400, '9') + "]", Comma, LineStatus::Overflow, "0"},
    {"[1" + std::string(308, '0') + "]", Comma, LineStatus::Ok, "1E308"},
    {"[1" + std::string(308, '0') + "]", Comma, LineStatus::Overflow, "0"}, // the total would leave the range
    // Longer than kMaxLineBytes: the first bytes give the result; a digit past them
    // makes the line Truncated, whatever else became of it.
    {"[7]" + std::string(kMaxLineBytes, 'x') + "9", Comma, LineStatus::Truncated, "7"},
    {std::string(kMaxLineBytes, 'x') + "5", Comma, LineStatus::Truncated, "0"},
    {"[7]" + std::string(kMaxLineBytes, 'x'), Comma, LineStatus::Ok, "7"},
    {"[1" + std::string(308, '0') + "]" + std::string(kMaxLineBytes, ' ') + "1", Comma, LineStatus::Truncated,
     "0"}, // its addition fails too
    {"a [1,5,7] " + std::string(kMaxLineBytes, 'y') + "2", Comma, LineStatus::Truncated, "0"},
};

TEST(LineRecord, EveryStatusWithItsNumberSpan)
{
    SeparatorScope scope(',');
    std::vector<std::string> lines;
    std::vector<LineRecord> expected;
    std::vector<std::string> results;
    std::vector<DecimalMark> options;
    for (const RecordCase& c : kRecordCases) {
        lines.push_back(Unmarked(c.marked));
        expected.push_back(RecordOf(c.marked, c.status));
        results.push_back(c.result);
        options.push_back(c.mark);
    }
    // One run for each stretch of cases with the same option, so that the additions
    // that leave the range follow the 1E308 before them.
    for (std::size_t i = 0, n; i < lines.size(); i += n) {
        n = 1;
        while (i + n < lines.size() && options[i + n] == options[i])
            ++n;
        std::string content, want;
        for (std::size_t j = i; j < i + n; ++j) {
            content += lines[j] + "\r\n";
            want += results[j] + "\n";
        }
        for (const bool loaded : {false, true}) {
            SumRun run({options[i], ','}, "\n");
            std::vector<LineRecord> records;
            run.KeepRecords(&records);
            std::string out;
            if (loaded)
                run.AddLoadedText(content, out);
            else
                run.AddLineList(LineList(content), out);
            EXPECT_EQ(out, want) << (loaded ? "loaded" : "line list");
            ASSERT_EQ(records.size(), n);
            for (std::size_t j = 0; j < n; ++j) {
                SCOPED_TRACE(lines[i + j].substr(0, 60));
                EXPECT_EQ(records[j], expected[i + j]) << (loaded ? "loaded" : "line list");
                // The span holds the whole number text.
                const std::string_view read = std::string_view(lines[i + j]).substr(0, kMaxLineBytes);
                EXPECT_EQ(ExtractNumberText(read.substr(records[j].start, records[j].length), {options[i], ','}),
                          ExtractNumberText(read, {options[i], ','}));
            }
        }
    }
}

// The lines of ManyLines, with overlong lines among them (a digit past the cut or
// not) that span many jobs of a few bytes.
std::vector<std::string> ManyLinesWithLongOnes(std::size_t count)
{
    std::vector<std::string> lines = ManyLines(count);
    for (std::size_t i = 5; i < lines.size(); i += 997)
        lines[i] =
            "Posten " + std::to_string(i) + std::string(kMaxLineBytes + i % 3000, '.') + (i % 2 ? " 12,5" : " EUR");
    // A digit right past the cut, then a long tail without one.
    for (std::size_t i = 600; i < lines.size(); i += 1999)
        lines[i] = "3 " + std::string(kMaxLineBytes - 2, '.') + "9" + std::string(6000 + i % 100, 'x');
    return lines;
}

// Feeds bytes to a run through a LoadedTextBuffer in blocks of the given size.
void AddInBlocks(SumRun& run, std::string_view bytes, std::size_t block, std::string& out)
{
    LoadedTextBuffer buffer;
    std::size_t pos = 0;
    while (!buffer.Ended()) {
        const std::size_t n = std::min(block, bytes.size() - pos);
        std::copy_n(bytes.data() + pos, n, buffer.Room(n));
        pos += n;
        run.AddLoadedText(buffer.Added(n, n == 0), out);
    }
}

TEST(LineRecord, SameRecordsForEveryThreadCountJobSizeAndInputPath)
{
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLinesWithLongOnes(12000);
    const std::string content = ContentOf(lines);
    const LineList list(content);
    const std::string loaded = Joined(lines, "\n");

    std::vector<LineRecord> reference;
    std::string expected;
    {
        SumRun run({Comma, ','}, "\r\n", 1);
        run.KeepRecords(&reference);
        run.AddLineList(list, expected);
        run.AppendTotal(expected);
    }
    ASSERT_EQ(reference.size(), lines.size());
    std::vector<std::string> read(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        read[i] = list.LineAt(i);
    EXPECT_EQ(expected, Joined(SumLines(read, Comma), "\r\n"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view read = std::string_view(lines[i]).substr(0, kMaxLineBytes);
        ASSERT_EQ(ExtractNumberText(read.substr(reference[i].start, reference[i].length), {Comma, ','}),
                  ExtractNumberText(read, {Comma, ','}))
            << i;
    }
    EXPECT_EQ(reference[5].status, LineStatus::Truncated);
    EXPECT_EQ(reference[600].status, LineStatus::Truncated);
    EXPECT_EQ(reference[5 + 997].status, LineStatus::Ok);
    EXPECT_EQ(reference[17 + 9973].status, LineStatus::Overflow);
    EXPECT_EQ(reference[103 + 5].status, LineStatus::Invalid);
    EXPECT_EQ(reference[101 + 3].status, LineStatus::NoNumber);

    for (const unsigned threads : {1u, 3u, 8u}) {
        for (const std::size_t jobBytes : {std::size_t(61), std::size_t(4096), std::size_t(1) << 18}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, jobs of " << jobBytes << " bytes");
            {
                // The line list, the progress callback taking the records as they come.
                SumRun run({Comma, ','}, "\r\n", threads);
                run.SetJobSizes(jobBytes / 8, jobBytes);
                std::vector<LineRecord> records, taken;
                run.KeepRecords(&records);
                std::string out;
                run.AddLineList(list, out, [&](std::size_t linesDone) {
                    EXPECT_EQ(taken.size() + records.size(), linesDone);
                    taken.insert(taken.end(), records.begin(), records.end());
                    records.clear();
                });
                run.AppendTotal(out);
                EXPECT_EQ(taken, reference);
                EXPECT_EQ(FirstDifference(out, expected), "");
            }
            for (const std::size_t block : {std::size_t(1000), std::size_t(4097), std::size_t(1) << 20}) {
                // Loaded bytes in blocks, as a pipe brings them.
                SumRun run({Comma, ','}, "\r\n", threads);
                run.SetJobSizes(jobBytes / 8, jobBytes);
                std::vector<LineRecord> records;
                run.KeepRecords(&records);
                std::string out;
                AddInBlocks(run, loaded, block, out);
                run.AppendTotal(out);
                EXPECT_EQ(records, reference) << "blocks of " << block;
                EXPECT_EQ(FirstDifference(out, expected), "") << "blocks of " << block;
            }
        }
    }
}

TEST(SumRun, OnePoolServesEveryCallAndNewTextBeginsAfterANul)
{
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLines(20000);
    const std::string loaded = Joined(lines, "\n");
    // Two texts as one list: the first ends at a NUL in its middle.
    const std::size_t half = NextLineStart(loaded, loaded.size() / 2);
    std::string first = loaded.substr(0, half) + '\0' + loaded.substr(half);
    std::vector<std::string> both(
        lines.begin(),
        lines.begin() + static_cast<std::ptrdiff_t>(std::count(loaded.begin(), loaded.begin() + half, '\n')));
    both.insert(both.end(), lines.begin(), lines.end());
    const std::string expected = Joined(SumLines(both, Comma), "\n");

    for (const unsigned threads : {1u, 4u, 16u}) {
        SumRun run({Comma, ','}, "\n", threads);
        run.SetJobSizes(50, 997);
        std::string out;
        for (std::size_t pos = 0; pos < first.size();) { // blocks of about 64 kB
            const std::size_t end = NextLineStart(first, std::min(first.size(), pos + 65536));
            run.AddLoadedText(std::string_view(first).substr(pos, end - pos), out);
            pos = end;
        }
        const unsigned started = run.WorkerCount();
        run.NewText();
        for (std::size_t pos = 0; pos < loaded.size();) {
            const std::size_t end = NextLineStart(loaded, std::min(loaded.size(), pos + 65536));
            run.AddLoadedText(std::string_view(loaded).substr(pos, end - pos), out);
            pos = end;
        }
        run.AppendTotal(out);
        EXPECT_EQ(FirstDifference(out, expected), "") << threads << " threads";
        EXPECT_EQ(run.LinesDone(), both.size());
        EXPECT_EQ(started, threads == 1 ? 0u : threads);
        EXPECT_EQ(run.WorkerCount(), started);
    }
}

TEST(SumRun, RefusedThreadStartsLeaveTheRunOnTheThreadsItGot)
{
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLines(20000);
    const std::string content = ContentOf(lines);
    const LineList list(content);
    const std::string expected = Joined(SumLines(lines, Comma), "\r\n");
    for (const unsigned allowed : {0u, 1u, 3u}) {
        SumRun run({Comma, ','}, "\r\n", 8);
        run.SetJobSizes(100, 4096);
        run.FailThreadStartsAfter(allowed);
        std::string out;
        run.AddLineList(list, out);
        run.AddLoadedText(content, out);
        run.AppendTotal(out);
        EXPECT_EQ(run.WorkerCount(), allowed);
        const std::string twice = Joined(SumLines(
                                             [&] {
                                                 std::vector<std::string> l = lines;
                                                 l.insert(l.end(), lines.begin(), lines.end());
                                                 return l;
                                             }(),
                                             Comma),
                                         "\r\n");
        EXPECT_EQ(FirstDifference(out, twice), "") << allowed << " threads started";
    }
}

// The room check: refused thread starts leave the run on fewer threads with the same
// bytes; every buffer the run fills was asked for (the bytes asked cover what the
// output and the records hold at the end); a refused growth ends the call with
// std::bad_alloc. From loaded bytes and from a line list, on one thread and on four,
// with records and without.
TEST(SumRun, TheRoomCheckIsAskedForEveryThreadAndEveryBufferItFills)
{
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLines(30000);
    const std::string content = ContentOf(lines);
    const LineList list(content);
    const std::string loaded = Joined(lines, "\n");
    for (const bool fromList : {true, false}) {
        for (const bool records : {true, false}) {
            auto run = [&](unsigned threads, const RoomCheck& room, std::string& out, std::vector<LineRecord>& kept,
                           unsigned& workers) {
                SumRun sum({Comma, ','}, "\n", threads);
                sum.SetJobSizes(500, 8192);
                sum.CheckRoom(room);
                if (records)
                    sum.KeepRecords(&kept);
                if (fromList)
                    sum.AddLineList(list, out);
                else
                    sum.AddLoadedText(loaded, out);
                sum.AppendTotal(out);
                workers = sum.WorkerCount();
            };
            std::string one;
            std::vector<LineRecord> oneRecords;
            unsigned workers = 0;
            run(1, {}, one, oneRecords, workers);
            const std::size_t startBytes = [] {
                SumRun sizes({Comma, ','}, "\n", 4);
                sizes.SetJobSizes(500, 8192);
                return sizes.ThreadStartBytes();
            }();
            for (const unsigned threads : {1u, 4u}) {
                for (const unsigned startsAllowed : {0u, 2u, 4u}) {
                    SCOPED_TRACE(testing::Message()
                                 << (fromList ? "line list" : "loaded") << (records ? ", records" : "") << ", "
                                 << threads << " threads, " << startsAllowed << " starts allowed");
                    std::atomic<std::size_t> asked{0};
                    std::atomic<unsigned> starts{0};
                    const RoomCheck tally = [&](std::size_t bytes) {
                        if (bytes == startBytes)
                            return starts.fetch_add(1) < startsAllowed;
                        asked.fetch_add(bytes);
                        return true;
                    };
                    std::string out;
                    std::vector<LineRecord> kept;
                    run(threads, tally, out, kept, workers);
                    EXPECT_EQ(FirstDifference(out, one), "");
                    EXPECT_EQ(kept, oneRecords);
                    EXPECT_EQ(workers, threads == 1 ? 0u : startsAllowed);
                    EXPECT_GE(asked.load(), out.size() + kept.size() * sizeof(LineRecord));

                    // A budget of a tenth of that: the run ends in std::bad_alloc.
                    const std::size_t budget = asked.load() / 10;
                    std::atomic<std::size_t> taken{0};
                    const RoomCheck tight = [&](std::size_t bytes) {
                        if (bytes == startBytes)
                            return true;
                        return taken.fetch_add(bytes) + bytes <= budget;
                    };
                    std::string partial;
                    std::vector<LineRecord> partialRecords;
                    EXPECT_THROW(run(threads, tight, partial, partialRecords, workers), std::bad_alloc);
                }
            }
        }
    }
}

TEST(SumRun, JobsTheOrderingThreadFillsWhileItWaitsGiveTheOneThreadRun)
{
    // One or two workers and many tiny jobs: the ordering thread fills most jobs
    // itself while it waits for the next one in order, beside the workers. With lines
    // that fail, additions that leave the range and a NUL in a late job, from loaded
    // bytes and from a line list, with and without records and result lines: the
    // bytes, the records, the progress calls and the line count are the one-thread
    // run's.
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLines(30000);
    const std::string content = ContentOf(lines);
    const LineList list(content);
    std::string loaded = Joined(lines, "\n");
    loaded[loaded.size() * 7 / 8] = '\0';
    struct Result {
        std::string out;
        std::vector<LineRecord> records;
        std::vector<std::size_t> progress;
        std::size_t count = 0;
    };
    auto run = [&](unsigned threads, unsigned workers, bool fromList, bool write) {
        Result r;
        SumRun sum({Comma, ','}, "\n", threads);
        sum.SetJobSizes(40, 600);
        sum.FailThreadStartsAfter(workers);
        sum.WriteResults(write);
        sum.KeepRecords(&r.records);
        if (fromList)
            sum.AddLineList(list, r.out, [&](std::size_t done) { r.progress.push_back(done); });
        else
            sum.AddLoadedText(loaded, r.out, [&](std::size_t done, std::string&) { r.progress.push_back(done); });
        sum.AppendTotal(r.out);
        r.count = sum.LinesDone();
        EXPECT_EQ(sum.WorkerCount(), threads == 1 ? 0u : workers);
        return r;
    };
    for (const bool fromList : {true, false}) {
        for (const bool write : {true, false}) {
            const Result one = run(1, 0, fromList, write);
            for (const unsigned workers : {1u, 2u}) {
                SCOPED_TRACE(testing::Message() << workers << " workers, " << (fromList ? "line list" : "loaded")
                                                << (write ? ", writing" : ", total only"));
                const Result many = run(4, workers, fromList, write);
                EXPECT_EQ(FirstDifference(many.out, one.out), "");
                EXPECT_EQ(many.records, one.records);
                EXPECT_EQ(many.progress, one.progress);
                EXPECT_EQ(many.count, one.count);
            }
        }
    }
}

TEST(SumRun, NothingPastTheNulThatEndsTheTextIsRead)
{
    // A large text that ends at an early NUL: the bytes after the first MiB are not
    // readable, so a job handed out there would crash the test.
    const std::size_t size = 16u << 20, readable = 1u << 20;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* bytes = static_cast<char*>(map);
    std::memcpy(bytes, "1\n2\n", 4); // the rest is zeros
    ASSERT_EQ(::mprotect(bytes + readable, size - readable, PROT_NONE), 0);
    for (const unsigned threads : {1u, 4u, 16u}) {
        SumRun run({Comma, ','}, "\n", threads);
        run.SetJobSizes(1, 4096);
        std::string out;
        std::size_t done = 0;
        run.AddLoadedText({bytes, size}, out, [&](std::size_t at, std::string&) { done = at; });
        run.AddLoadedText("3\n", out);
        run.AppendTotal(out);
        EXPECT_EQ(out, "1\n2\nSumme: 3\n") << threads << " threads";
        EXPECT_LE(done, readable);
    }
    ::munmap(map, size);
}

TEST(SumRun, AdditionsOnTheOrderingThreadRoundLikeTheNumberModel)
{
    // Values of up to 19 digits at every scale, where rounding the sum to extended and
    // then to double differs from one rounding now and then, with lines that fail
    // and additions that leave the range among them.
    SeparatorScope scope(',');
    std::uint64_t state = 1218;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 11;
    };
    std::vector<std::string> lines = {"667405081", "-79,8013255"};
    for (int i = 0; i < 60000; ++i) {
        std::string digits = std::to_string(next() % 10000000000000000000ULL);
        const std::size_t point = next() % (digits.size() + 1);
        if (next() % 3 == 0)
            digits = std::string(next() % 8, '0') + digits;
        std::string line = (next() & 1 ? "-" : "") + digits.substr(0, point) + "," + digits.substr(point);
        if (i % 5000 == 77)
            line = (i % 2 ? "" : "-") + kMax308;
        else if (i % 777 == 5)
            line = "1,,2";
        lines.push_back(line);
    }
    const std::vector<std::string> result = SumLines(lines, Comma);
    ASSERT_EQ(result[1], "-79,8013255");
    const std::string expected = Joined(result, "\n");
    const std::string content = ContentOf(lines);
    for (const unsigned threads : {2u, 5u}) {
        SumRun run({Comma, ','}, "\n", threads);
        run.SetJobSizes(7, 300);
        std::string out;
        run.AddLineList(LineList(content), out);
        run.AppendTotal(out);
        EXPECT_EQ(FirstDifference(out, expected), "") << threads << " threads";
    }
}

// A job whose worker left it before its carry came has its rows made from a queue,
// by whichever thread of the run comes first, from the carry before the job; the
// slot's incoming carry may by then be that of the job to take the slot next. Here
// job 0 is noted last, so every worker leaves its jobs; the rows of the first job
// after it wait until no more carries come, which lets the carries run on through
// the ring, up to the job that waits for that job's slot. Each row is its line's
// number.
TEST(SumRun, QueuedRowsAreMadeFromTheCarryBeforeTheirJob)
{
    struct Maker {
        const char* first = nullptr;
        mutable std::atomic<int> carries{0};
        mutable std::atomic<bool> held{false};

        static void Line(const void* self, std::string_view line, const LineRecord&, std::string_view, double,
                         std::string_view, LineNotes& notes)
        {
            if (line.data() == static_cast<const Maker*>(self)->first)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            notes.text.push_back('.');
            LineNote note;
            note.length = 1;
            notes.lines.push_back(note);
        }
        static void Carry(const void* self, const LineNotes& job, NoteCarry& carry) noexcept
        {
            carry.lines += job.lines.size();
            static_cast<const Maker*>(self)->carries.fetch_add(1);
        }
        static void Rows(const void* self, LineNotes& job, const NoteCarry& before)
        {
            const Maker& m = *static_cast<const Maker*>(self);
            if (before.lines > 0 && !m.held.exchange(true)) {
                // Until the carries have stood still for 100 ms (a second at most).
                int seen = -1;
                for (int i = 0; i < 50 && m.carries.load() != seen; ++i) {
                    seen = m.carries.load();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            for (std::size_t i = 0; i < job.lines.size(); ++i)
                job.rows += std::to_string(before.lines + i + 1) + "\n";
        }
    };
    std::string text, expected;
    for (int i = 1; i <= 2000; ++i) {
        text += "1\n";
        expected += std::to_string(i) + "\n";
    }
    Maker maker;
    maker.first = text.data();
    SumRun run({Comma, ','}, "\n", 3);
    run.SetJobSizes(1, 64);
    run.SetLinkLooks(0);
    LineNotes notes;
    run.KeepNotes({&Maker::Line, &Maker::Carry, &Maker::Rows, &maker}, &notes);
    std::string out;
    run.AddLoadedText(text, out);
    EXPECT_TRUE(maker.held.load());
    EXPECT_TRUE(notes.lines.empty());
    EXPECT_EQ(FirstDifference(notes.rows, expected), "");
}

// The text is let go behind the results while the call lasts, on one thread and on
// workers: here letGo overwrites the bytes that the run is through with (all but a
// line and a block in front of done, which the run may still read), and the results
// are those of the text as it was. Every done is a line start within the text, and
// the run lets go of most of the text before it ends.
TEST(SumRun, TheTextIsLetGoBehindTheResultsWhileTheCallLasts)
{
    SeparatorScope scope(',');
    const std::vector<std::string> lines = ManyLines(30000);
    const std::string loaded = Joined(lines, "\n");
    std::size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size() + 1);
    const std::string expected = Joined(SumLines(lines, Comma), "\n");
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::string text = loaded;
        std::mutex guard;
        std::size_t overwritten = 0, furthest = 0;
        bool returned = false, misplaced = false;
        const SumRun::LetGo letGo = [&](std::size_t done) {
            const std::lock_guard<std::mutex> lock(guard);
            misplaced = misplaced || returned || done > text.size() ||
                (done > 0 && done < text.size() && loaded[done - 1] != '\n');
            furthest = std::max(furthest, done);
            const std::size_t upTo = done > longest + 64 ? done - longest - 64 : 0;
            for (; overwritten < upTo; ++overwritten)
                text[overwritten] = 'x';
        };
        SumRun run({Comma, ','}, "\n", threads);
        run.SetJobSizes(50, 997);
        std::string out;
        run.AddLoadedText(text, out, {}, letGo);
        {
            const std::lock_guard<std::mutex> lock(guard);
            returned = true;
        }
        run.AppendTotal(out);
        EXPECT_EQ(FirstDifference(out, expected), "");
        EXPECT_FALSE(misplaced);
        EXPECT_GT(furthest, text.size() / 2);
        EXPECT_GT(overwritten, text.size() / 2);
    }
}

} // namespace

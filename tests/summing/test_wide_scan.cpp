// SPDX-License-Identifier: GPL-3.0-or-later
// The wide scan against the portable one: the fused value, its text, echo and place in
// the line, the line-break search, and whole runs over loaded text, bit for bit, on the cases where
// a 64-byte window and a 64-byte block have their edges.

#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberEcho.h"
#include "summing/NumberText.h"
#include "summing/NumberTextDetail.h"
#include "summing/SumRun.h"
#include "summing/WideScan.h"
#include "summing/WideScanDetail.h"

#include "QuickQuotientCases.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tallora::scan {
namespace {

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Restores the wide way as it was when the test ends.
struct WideScope {
    bool before;
    explicit WideScope(bool on) : before(UseWideScan(on)) {}
    ~WideScope() { UseWideScan(before); }
};

// Lines where the window's edges fall: numbers that end the line or stand in front of
// text, at every place around 64 bytes from the line's end, longer than the window
// and crossing its start, with and without a sign, marks and grouping marks; lines
// without digits, with marks only, with 19 and 20 digits; echoes at their limits
// (15 significant digits, 3 zeros behind the separator, zero with a sign).
std::vector<std::string> EdgeLines()
{
    std::vector<std::string> lines = {"",
                                      "x",
                                      ",",
                                      ",,",
                                      "ohne Zahl",
                                      "Preis ,",
                                      "-0",
                                      "-0,00",
                                      "+0,",
                                      "-,5",
                                      "0,0001",
                                      "-0,0001234567890123",
                                      "0,00001",
                                      "123456789012345",
                                      "1234567890123456",
                                      "-12345678901234,5",
                                      "0,123456789012345",
                                      "000123,4500",
                                      "9999999999999999999",
                                      "99999999999999999999",
                                      "1.234.567.890.123.456.789,",
                                      "1,2,3",
                                      "5,,",
                                      "Summe -3.141.082,86 \x80",
                                      "Re 7802 87.034,12",
                                      "Gutschrift 1.000,00-"};
    const std::vector<std::string> numbers = {"7", "-34.413,44", "+1,5", "0,000", "12345678901234567,89", "1.000.000"};
    for (const std::string& number : numbers) {
        for (std::size_t pad = 0; pad <= 70; ++pad) {
            lines.push_back(std::string(pad, 'a') + number);
            lines.push_back(std::string(pad, '1') + " " + number + " EUR");
            lines.push_back(number + std::string(pad, ' '));
            lines.push_back(std::string(pad, '.') + number); // grouping marks in front
        }
    }
    // a number longer than the window
    lines.push_back(std::string(70, '0') + "5");
    lines.push_back(std::string(70, '.') + "5");
    lines.push_back("-" + std::string(63, '.') + "5");
    lines.push_back(std::string(64, '.') + "5,");
    lines.push_back("9" + std::string(64, '.') + "5");
    return lines;
}

TEST(WideScan, FusedValueTextAndEchoAreThePortableOnes)
{
    if (!kWideScan)
        GTEST_SKIP() << "this CPU has no wide scan";
    const std::vector<std::string> lines = EdgeLines();
    for (const DecimalMark mark : {DecimalMark::Comma, DecimalMark::Point}) {
        const unsigned char* byteClass = kScanTables[static_cast<std::size_t>(mark)].byteClass;
        for (const char separator : {',', '.', '\'', '_'}) {
            const NumberFormat format{mark, separator};
            const WideScanChars chars{byteClass, format.DecimalChar(), format.GroupingChar(), separator};
            LineConverter general(format);
            int decided = 0;
            for (const std::string& line : lines) {
                SCOPED_TRACE(::testing::Message() << "line '" << line << "', mark " << static_cast<int>(mark)
                                                  << ", separator " << separator);
                static char buffer[kMaxLineBytes], wideBuffer[kMaxLineBytes];
                double value = 0, wideValue = 0, onlyValue = 0;
                std::string_view text, wideText;
                char echo[kMaxFormattedNumberLength], wideEcho[kMaxFormattedNumberLength];
                std::size_t wideEchoed = 99;
                const bool fused = FusedValue(line, byteClass, separator, buffer + kMaxLineBytes, text, value);
                const bool wide = WideFusedValue(line, chars, wideBuffer, wideText, wideValue, wideEcho, &wideEchoed);
                EXPECT_EQ(WideFusedValueOnly(line, chars, onlyValue), wide);
                if (fused) {
                    ++decided;
                    ASSERT_TRUE(wide);
                    EXPECT_TRUE(SameBits(wideValue, value));
                    EXPECT_EQ(wideText, text);
                    const std::size_t echoed = EchoNumberTextTo(echo, text, separator);
                    ASSERT_EQ(wideEchoed, echoed);
                    EXPECT_EQ(std::string_view(wideEcho, wideEchoed), std::string_view(echo, echoed));
                } else if (wide) {
                    // decided beside FusedValue only where the general way says kFailed
                    EXPECT_TRUE(SameBits(wideValue, kFailed));
                    EXPECT_TRUE(SameBits(general.ConvertGeneral(line), kFailed));
                    EXPECT_EQ(general.Text(), "");
                    EXPECT_EQ(wideText, "");
                    EXPECT_EQ(wideEchoed, 0u);
                }
                if (wide) {
                    EXPECT_TRUE(SameBits(onlyValue, wideValue));
                }
                // With the place of the number: FusedValueSpan's value, text and span, and
                // the same echo; a line without a digit is left to the general way.
                static char spanBuffer[kMaxLineBytes], wideSpanBuffer[kMaxLineBytes];
                ScanSpan span, wideSpan;
                double spanValue = 0, wideSpanValue = 0;
                std::string_view spanText, wideSpanText;
                std::size_t spanEchoed = 99;
                const bool bySpan =
                    FusedValueSpan(line, byteClass, separator, spanBuffer + kMaxLineBytes, spanText, spanValue, span);
                ASSERT_EQ(WideFusedValueSpan(line, chars, wideSpanBuffer, wideSpanText, wideSpanValue, wideSpan,
                                             wideEcho, &spanEchoed),
                          bySpan);
                if (bySpan) {
                    EXPECT_TRUE(SameBits(wideSpanValue, spanValue));
                    EXPECT_EQ(wideSpanText, spanText);
                    EXPECT_EQ(wideSpan.start, span.start);
                    EXPECT_EQ(wideSpan.end, span.end);
                    const std::size_t echoed = EchoNumberTextTo(echo, spanText, separator);
                    ASSERT_EQ(spanEchoed, echoed);
                    EXPECT_EQ(std::string_view(wideEcho, spanEchoed), std::string_view(echo, echoed));
                }
            }
            EXPECT_GT(decided, 100);
        }
    }
}

// A line right behind an unreadable page and right in front of one: the window's and
// the block's masked loads read no byte outside the line.
#if TALLORA_WIDE_SCAN_BUILT
TALLORA_WIDE_TARGET bool WideHolds(double q, double r, int power)
{
    return wide::WideQuotientHolds(q, r, power);
}
TALLORA_WIDE_TARGET bool WideQuotient(std::uint64_t digits, int fraction, bool negative, double& value)
{
    return wide::WideQuickQuotient(digits, fraction, negative ? std::uint64_t{1} << 63 : 0, value);
}
#endif

// Number texts whose quotient lies right at and next to a midpoint between two
// doubles (where the quick quotient must refuse and the extended steps decide), at
// and around powers of two, with up to 19 digits (the wide scan's short frame takes
// up to 15 of them, the longer ones its other way), in a line and alone: the value of
// the general way, bit for bit.
TEST(WideScan, QuotientsNextToMidpointsAreThePortableOnes)
{
    if (!kWideScan)
        GTEST_SKIP() << "this CPU has no wide scan";
    const NumberFormat format{DecimalMark::Comma, ','};
    const WideScanChars chars{kScanTables[0].byteClass, format.DecimalChar(), format.GroupingChar(), ','};
    LineConverter general(format);
    std::mt19937_64 random(15);
    std::vector<std::string> texts;
    for (int f = 1; f <= 19; ++f) {
        for (int e = -70; e <= 53; e += 1) {
            for (const std::int64_t c : {std::int64_t{1}, std::int64_t{-1}, std::int64_t{3}, std::int64_t{-4097}}) {
                const std::uint64_t n = tallora::testing::NearMidpoint(f, e, c, random());
                if (n == 0)
                    continue;
                for (const std::uint64_t m : {n - 1, n, n + 1})
                    texts.push_back(tallora::testing::QuotientText(m, f, ',', (random() & 1) != 0));
            }
        }
        // 2^k 10^f and its neighbours: quotients at powers of two
        for (int k = 0; k < 53; ++k) {
            const unsigned __int128 v = (static_cast<unsigned __int128>(testing::PowerOfFive(f)) << f) << k;
            if (v >= (static_cast<unsigned __int128>(1) << 63))
                break;
            const auto n = static_cast<std::uint64_t>(v);
            for (const std::uint64_t m : {n - 1, n, n + 1})
                texts.push_back(testing::QuotientText(m, f, ',', false));
        }
    }
    int decided = 0, refusedByDivision = 0;
    for (const std::string& number : texts) {
        for (const std::string& line : {number, "Betrag " + number + " EUR"}) {
            SCOPED_TRACE(line);
            static char buffer[kMaxLineBytes];
            std::string_view text;
            double wide = 0;
            const double expected = general.ConvertGeneral(line);
            if (WideFusedValue(line, chars, buffer, text, wide)) {
                ++decided;
                ASSERT_TRUE(SameBits(wide, expected)) << wide << " " << expected;
            }
        }
        detail::ShortNumber n;
        if (detail::ScanShortNumber(number, ',', n) && n.digits < (std::uint64_t{1} << 53)) {
            const double direct = static_cast<double>(n.digits) / detail::kQuickPowers[n.fractionDigits].value;
            refusedByDivision += SameBits(n.negative ? -direct : direct, general.ConvertGeneral(number)) ? 0 : 1;
        }
    }
    EXPECT_GT(decided, 1000);
    EXPECT_GT(refusedByDivision, 0); // texts where the plain division is wrong were among them
}

TEST(WideScan, QuickQuotientDecidesAndSignsAsThePortableOne)
{
    if (!kWideScan)
        GTEST_SKIP() << "this CPU has no wide scan";
#if TALLORA_WIDE_SCAN_BUILT
    // The decision at the band's edges (in units of half a double unit of q, both
    // sides, and one double step either side of each edge), on zero residuals, and
    // at powers of two, where only r == 0 passes; for every power of the table.
    for (int power = 0; power <= detail::kQuickPowerMax; ++power) {
        const double d = detail::kQuickPowers[power].value;
        for (double q : {1.5, 1.0000000000000002, 1.9999999999999998, 123456.78, 0x1.fffffffffffffp-60, 1.0, 0x1p-70,
                         0x1p52, 0x1p-73, 3410.69, 0.07, 1e15 - 1}) {
            const double half = std::ldexp(1.0, std::ilogb(q) - 53);
            for (double f : {0.0, 0x1p-20, 0.25, 1 - 0x1p-9, 1 - 0x1p-10, 1 - 0x1p-11, 1 - 0x1p-12, 1.0, 2.0}) {
                for (double side : {-1.0, 1.0}) {
                    const double edge = side * d * half * f;
                    for (double r : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 2 * edge)}) {
                        EXPECT_EQ(WideHolds(q, r, power), detail::QuickQuotientHolds(q, r, d))
                            << q << " " << r << " " << d;
                    }
                }
            }
            // exactly at the threshold QuickQuotientHolds compares with, and beside it
            std::uint64_t bits;
            std::memcpy(&bits, &q, 8);
            const std::uint64_t tBits =
                ((bits & 0x7FF0000000000000u) - (std::uint64_t{54} << 52)) | 0x000FF80000000000u;
            double t;
            std::memcpy(&t, &tBits, 8);
            const double at = d * t;
            for (double r : {at, std::nextafter(at, 0.0), std::nextafter(at, 2 * at), -at, -std::nextafter(at, 0.0)}) {
                EXPECT_EQ(WideHolds(q, r, power), detail::QuickQuotientHolds(q, r, d)) << q << " " << r << " " << d;
            }
        }
    }
    // Whole conversions: digits of every length, every power, either sign (zero with
    // its sign too), against the portable quick way with the same residual.
    std::mt19937_64 random(64);
    for (int i = 0; i < 200000; ++i) {
        const int length = static_cast<int>(random() % 20);
        std::uint64_t digits = 0;
        for (int k = 0; k < length; ++k)
            digits = digits * 10 + random() % 10;
        const int fraction = static_cast<int>(random() % 25);
        const bool negative = (random() & 1) != 0;
        double wide = 1, portable = 2;
        const bool wideTaken = WideQuotient(digits, fraction, negative, wide);
        const bool portableTaken =
            detail::QuickShortNumber(detail::ShortNumber{digits, fraction, negative}, portable, detail::FmaResidual{});
        ASSERT_EQ(wideTaken, portableTaken) << digits << " " << fraction;
        if (wideTaken) {
            ASSERT_TRUE(SameBits(wide, portable)) << digits << " " << fraction << " " << negative;
        }
    }
#endif
}

TEST(WideScan, LinesAtTheEdgesOfReadableMemoryAreReadWithinThem)
{
    if (!kWideScan)
        GTEST_SKIP() << "this CPU has no wide scan";
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const map = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* const base = static_cast<char*>(map);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    char* const first = base + page; // readable: [first, first + page)
    const WideScanChars chars{kScanTables[0].byteClass, ',', '.', ','};
    for (const std::string line : {"5", "-1.234,5", "Artikel 4: 81.497,33", "x", ""}) {
        SCOPED_TRACE(line);
        // at the page's start, then at its end
        for (char* const at : {first, first + page - line.size()}) {
            std::memcpy(at, line.data(), line.size());
            static char buffer[kMaxLineBytes];
            double value = 0, expected = 0;
            std::string_view text;
            const std::string_view view(at, line.size());
            const bool wide = WideFusedValue(view, chars, buffer, text, value);
            LineConverter general(NumberFormat{});
            expected = general.ConvertGeneral(line);
            EXPECT_TRUE(!wide || SameBits(value, expected));
            EXPECT_EQ(WideLineBreakOrNul(at, at + line.size()), at + line.size());
        }
    }
    munmap(map, 3 * page);
}

// Loaded text with every kind of break and line lengths around the block size, run
// with the wide way and without, on one thread and several, with small jobs: the same
// bytes, and those of the plain model (one result per line, the total).
TEST(WideScan, RunsOverLoadedTextGiveThePortableBytes)
{
    if (!kWideScan)
        GTEST_SKIP() << "this CPU has no wide scan";
    std::string text;
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    int n = 0;
    for (std::size_t length = 0; length <= 140; ++length) {
        for (const char* const brk : breaks) {
            std::string line = std::to_string(length) + ",5";
            line = std::string(length > line.size() ? length - line.size() : 0, n % 3 == 0 ? 'a' : '.') + line;
            text += line + brk;
            ++n;
        }
    }
    // Lines beside each other in a block: lines without a digit or with a mark only
    // behind numbers, numbers behind lines that end in a sign or a mark.
    for (const std::string& line : EdgeLines()) {
        text += line + breaks[n % 3];
        ++n;
    }
    for (const char* const pair : {"12,5\nx\n", "-\n5\n", "7,\n,\n", "1.000,00-\n+\n", "9\r\n\r\nohne\n"})
        text += pair;
    // Runs of breaks, more than eight in a block (LF, CR LF, CR CR LF, LF CR; blocks of
    // nothing but breaks, for more than the breaks of a whole stretch of blocks), and a
    // CR LF at every place relative to the blocks (a line one byte longer each time).
    for (const char* const run : {"\n", "\r\n", "\r\r\n", "\n\r"}) {
        for (int i = 0; i < 70; ++i)
            text += run;
        text += "3,5";
    }
    text += std::string(4200, '\n') + "4,5";
    for (std::size_t length = 1; length <= 130; ++length)
        text += std::string(length - 1, 'b') + "7\r\n";
    text += "-7,25 EUR\r";                 // a CR at the very end
    text += std::string(200, 'z') + "1,5"; // a long last line without a break
    // A second text that a NUL ends, far enough behind its start that the blocks of
    // breaks meet it, within a line.
    std::string second;
    for (int i = 0; second.size() < 5000; ++i)
        second += "Posten " + std::to_string(i) + ": " + std::to_string(i * 7) + ",25\r\n";
    second += std::string("12,5\r\n3,25") + '\0' + "99\r\n" + std::string(100, '8') + "\r\n";
    std::vector<std::string> outputs;
    for (const bool on : {false, true}) {
        WideScope scope(on);
        for (const unsigned threads : {1u, 3u}) {
            for (const std::size_t jobBytes : {std::size_t{1}, std::size_t{63}, std::size_t{1000}, text.size()}) {
                SumRun run(NumberFormat{}, "\n", threads);
                run.SetJobSizes(1, jobBytes);
                std::string out;
                run.AddLoadedText(text, out);
                // and a NUL that ends a second text within a line and within a block
                run.NewText();
                run.AddLoadedText(second, out);
                run.AppendTotal(out);
                outputs.push_back(out);
                // the same run writing no result lines: the total and the line count alone
                SumRun quiet(NumberFormat{}, "\n", threads);
                quiet.SetJobSizes(1, jobBytes);
                quiet.WriteResults(false);
                std::string none;
                quiet.AddLoadedText(text, none);
                quiet.NewText();
                quiet.AddLoadedText(second, none);
                EXPECT_EQ(none, "");
                EXPECT_EQ(quiet.LinesDone(), run.LinesDone());
                EXPECT_TRUE(SameBits(quiet.Total(), run.Total()));
            }
        }
    }
    for (std::size_t i = 1; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i], outputs[0]) << "run " << i;
    const char separatorBefore = DecimalSeparator();
    SetDecimalSeparator(',');
    std::vector<std::string> lines;
    ForEachLoadedLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(ForEachLoadedLineToNul(second, [&](std::string_view line) { lines.emplace_back(line); }));
    EXPECT_EQ(lines.back(), "3,25");
    std::string expected;
    for (const std::string& line : SumLines(lines, DecimalMark::Comma))
        expected += line + "\n";
    SetDecimalSeparator(separatorBefore);
    EXPECT_EQ(outputs[0], expected);
}

// A run that writes nothing adds its values a batch at a time after the scan: the
// same total and line count as the run that writes, with the wide way and without,
// where an addition overflows, a total returns from near the top, a line fails or
// a long line stands at and around the batches' edges (every 1024 lines), among
// amounts whose additions now and then round twice.
TEST(WideScan, QuietRunsAddAsTheWritingOnes)
{
    const std::string huge = "1797693134862315" + std::string(293, '0'); // about the largest double
    std::mt19937_64 random(1024);
    std::string text;
    for (std::size_t line = 0; line < 5200; ++line) {
        const std::size_t inBatch = line % 1024;
        if (inBatch == 1022 || inBatch == 1023)
            text += "Posten " + huge; // the second overflows
        else if (inBatch == 0 || inBatch == 1)
            text += "Storno -" + huge;
        else if (inBatch == 2)
            text += "\xdc"
                    "bertrag folgt";
        else
            text += "Betrag " + std::to_string(random() % 100000000) + "," + std::to_string(10 + random() % 90);
        text += line % 2 == 0 ? "\r\n" : "\n";
    }
    for (const bool on : {false, true}) {
        WideScope scope(on);
        SumRun writing(NumberFormat{}, "\n", 1);
        std::string out;
        writing.AddLoadedText(text, out);
        SumRun quiet(NumberFormat{}, "\n", 1);
        quiet.WriteResults(false);
        std::string none;
        quiet.AddLoadedText(text, none);
        EXPECT_EQ(none, "");
        EXPECT_EQ(quiet.LinesDone(), writing.LinesDone());
        EXPECT_EQ(quiet.LinesDone(), 5200u);
        EXPECT_TRUE(SameBits(quiet.Total(), writing.Total())) << quiet.Total() << " " << writing.Total();
    }
}

TEST(WideScan, LineBreakSearchIsThePortableOne)
{
    if (!kWideScan)
        GTEST_SKIP() << "this CPU has no wide scan";
    std::string bytes(300, 'a');
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        for (const char c : {'\r', '\n', '\0'}) {
            std::string s = bytes;
            s[at] = c;
            for (std::size_t from = at > 70 ? at - 70 : 0; from <= at; ++from) {
                const char* const p = s.data() + from;
                for (const std::size_t to : {at, at + 1, s.size()}) {
                    const char* const end = s.data() + to;
                    const char* wide = WideLineBreakOrNul(p, end);
                    WideScope off(false);
                    EXPECT_EQ(wide, FindLineBreakOrNul(p, end)) << at << " " << from << " " << to;
                }
            }
        }
    }
}

} // namespace
} // namespace tallora::scan

// SPDX-License-Identifier: GPL-3.0-or-later
// The written form taken from the number text against FormatNumber of its value, byte
// for byte: a table of the edges (15 and 16 digits, the switch to the exponent
// layout at both ends, zero, signs, leading and trailing zeros, separators), random
// texts on both extended types, and the run's result list.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "summing/Extended.h"
#include "summing/Fields.h"
#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/NumberEcho.h"
#include "summing/NumberText.h"
#include "summing/NumberTextDetail.h"
#include "summing/SoftExtended.h"
#include "summing/SumRun.h"

namespace tallora::scan {
namespace {

std::string Echo(std::string_view text, char separator)
{
    char buffer[kMaxFormattedNumberLength];
    return std::string(buffer, EchoNumberTextTo(buffer, text, separator));
}

template <class T> std::string General(std::string_view text, char separator)
{
    double value = 0;
    if (detail::ParseNumberTextWith<T>(text, separator, value) != NumberStatus::Ok)
        return "(fails)";
    char buffer[kMaxFormattedNumberLength];
    return std::string(buffer, detail::FormatNumberWith<T>(buffer, value, separator));
}

TEST(NumberEcho, TableOfEdges)
{
    struct Case {
        const char* text;
        const char* echo; // nullptr: the text is left to the general way
    } cases[] = {
        {"999999999999999", "999999999999999"},
        {"-999999999999999", "-999999999999999"},
        {"999999999999999,9", nullptr}, // 16 digits: 1E15
        {"99999999999999,9", "99999999999999,9"},
        {"100000000000000", "100000000000000"},
        {"1000000000000000", nullptr}, // 1E15
        {"123456789012345", "123456789012345"},
        {"1234567890123456", nullptr},
        {"12345678901234,5", "12345678901234,5"},
        {"12345678901234,56", nullptr},
        {"0,000123456789012345", "0,000123456789012345"},
        {"0,0001234567890123456", nullptr},
        {"0,0001", "0,0001"},
        {"-0,0001", "-0,0001"},
        {",0001", "0,0001"},
        {"0,00001", nullptr}, // 1E-5
        {"0,0000999999999999999", nullptr},
        {"0,000999999999999999", "0,000999999999999999"},
        {"0,6666666666666666", nullptr},
        {"3,934887209238775", nullptr}, // rounded on the 18 digits: ...78
        {"3,93488720923877", "3,93488720923877"},
        {"0,274506", "0,274506"},
        {"39,089893", "39,089893"},
        {"98,715916", "98,715916"},
        {"-34413,44", "-34413,44"},
        {"23,44", "23,44"},
        {"342,", "342"},
        {",", "0"},
        {"-,", "0"},
        {"-0", "0"},
        {"+0", "0"},
        {"-0,000", "0"},
        {"0000000000000000000", "0"},
        {"00000000000000000000", nullptr}, // 20 digits
        {"00012,5000", "12,5"},
        {"+12,50", "12,5"},
        {"-0,5", "-0,5"},
        {"0000000000000000001", "1"},
        {"000000000000000000,1", "0,1"},
        {"1,0000000000000000000", nullptr}, // 20 digits
        {"1,000000000000000000", "1"},
        {"1,00000000000000000", "1"},
        {"1200", "1200"},
        {"120,0", "120"},
        {"5", "5"},
        {"", nullptr},
        {"-", nullptr},
        {"+", nullptr},
        {"1,5,7", nullptr},
        {"1-", nullptr},
        {"--1", nullptr},
    };
    for (const char separator : {',', '.', 'x', 'E', '\t'}) {
        for (const Case& c : cases) {
            std::string text = c.text;
            for (char& ch : text)
                if (ch == ',')
                    ch = separator;
            SCOPED_TRACE(testing::Message() << "text " << text << ", separator " << separator);
            const std::string echo = Echo(text, separator);
            if (c.echo == nullptr) {
                EXPECT_EQ(echo, "");
                continue;
            }
            std::string expected = c.echo;
            for (char& ch : expected)
                if (ch == ',')
                    ch = separator;
            EXPECT_EQ(echo, expected);
            EXPECT_EQ(echo, General<Extended>(text, separator));
            EXPECT_EQ(echo, General<SoftExtended>(text, separator));
        }
    }
    for (const char separator : {'0', '5', '9', '+', '-', ' ', ',', '.', 'x', '\0'})
        EXPECT_EQ(EchoSeparatorAllowed(separator),
                  separator == ',' || separator == '.' || separator == 'x' || separator == '\0');
}

// Random texts of the form the scan builds, biased to the edges: 13 to 19 digits,
// runs of 9 and of 0, few or many zeros after the separator.
TEST(NumberEcho, RandomTextsWriteWhatFormatWrites)
{
    std::mt19937_64 random(2112);
    auto pick = [&](int k) { return static_cast<int>(random() % static_cast<std::uint64_t>(k)); };
    std::size_t echoed = 0, tried = 0;
    for (int n = 0; n < 300000; ++n) {
        std::string text;
        const int sign = pick(4);
        if (sign == 1)
            text += '-';
        else if (sign == 2)
            text += '+';
        const int digits = pick(3) == 0 ? pick(21) : 12 + pick(9);
        const int point = pick(digits + 2) - 1; // -1: no separator
        const int style = pick(4);
        for (int i = 0; i < digits; ++i) {
            if (i == point)
                text += ',';
            char d = static_cast<char>('0' + pick(10));
            if (style == 1)
                d = pick(8) ? '9' : d;
            else if (style == 2)
                d = pick(3) ? '0' : d;
            text += d;
        }
        if (point == digits)
            text += ',';
        const std::string echo = Echo(text, ',');
        ++tried;
        if (echo.empty())
            continue;
        ++echoed;
        ASSERT_EQ(echo, General<Extended>(text, ',')) << text;
        ASSERT_EQ(echo, General<SoftExtended>(text, ',')) << text;
    }
    // the edges are reached from both sides
    EXPECT_GT(echoed, tried / 4);
    EXPECT_LT(echoed, tried * 3 / 4);
}

// The run's result list with every separator the echo allows or refuses: the same
// lines as FormatNumber of each line's value.
TEST(NumberEcho, RunWritesFormatNumberOfEachValue)
{
    const std::vector<std::string> sourceLines = {
        "test preis -34.413,44 EUR",
        "dies ist die zweite zeile 23,44 EUR",
        "342,- €",
        "0,00001",
        "999.999.999.999.999",
        "999.999.999.999.999,9",
        "-0",
        "-,",
        "00012,5000",
        "Summe 0,000123456789012345",
        "x 1234567890123456789",
        "0,6666666666666666",
        "100",
        "2003-2004",
        "5-",
    };
    std::string text;
    for (const std::string& line : sourceLines)
        text += line + "\r\n";
    const LineList lines(text);
    ASSERT_EQ(lines.LineCount(), sourceLines.size());
    for (const char separator : {',', '.', '5', '-', ' ', '+'}) {
        SCOPED_TRACE(testing::Message() << "separator '" << separator << "'");
        for (const unsigned threads : {1u, 2u}) {
            std::string out;
            SumRun run(NumberFormat{DecimalMark::Comma, separator}, "\n", threads);
            run.SetJobSizes(2, 1);
            run.AddLineList(lines, out);
            std::string expected;
            LineConverter converter(NumberFormat{DecimalMark::Comma, separator});
            for (std::size_t i = 0; i < lines.LineCount(); ++i) {
                const double value = converter.Convert(lines.LineAt(i));
                expected += (value != value ? std::string("0") : FormatNumber(value, separator)) + "\n";
            }
            EXPECT_EQ(out, expected) << threads << " threads";
        }
    }
}

// Read by fields, a line's value can be a sum of several number texts: its result
// is written from the value, never from a text of the line.
TEST(NumberEcho, RunByFieldsWritesTheSumOfTheFields)
{
    const LineList lines("a;1,5;2,25\r\nb;12;0,5\r\n7,25;1;-2\r\nc;;\r\n");
    const FieldReader reader(NumberFormat{}, ';', {{1, false}, {2, true}});
    for (const unsigned threads : {1u, 2u}) {
        std::string out;
        SumRun run(NumberFormat{}, "\n", threads);
        run.SetJobSizes(1, 1);
        run.ReadFields(&reader);
        run.AddLineList(lines, out);
        EXPECT_EQ(out, "-0,75\n11,5\n3\n0\n") << threads << " threads";
    }
}

} // namespace
} // namespace tallora::scan

// SPDX-License-Identifier: GPL-3.0-or-later
// The quick tests of the hint rules give what the rules in full give: over every line
// of the fixtures and over random lines made of the bytes the rules look at, for
// every number span (start, end) of each line; and so does the line's local part of
// the hints (HintReader::Local, against LocalByRules).

#include "summing/Hints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tallora;

namespace {

// Readers of the kinds Local reads differently: either decimal mark, amounts with
// and without cents (the digit runs), and a table with an amount column (the column
// rows).
const std::vector<HintReader>& Readers()
{
    static const std::string kTexts[] = {"Brot 2,50\nTee 3,10\n", "Stueck 12\n",
                                         "Datum;Text;Betrag;Saldo\n01.01.;Miete;-500,00;1.200,00\n"};
    static const std::vector<HintReader> readers = [] {
        std::vector<HintReader> r;
        for (const DecimalMark mark : {DecimalMark::Comma, DecimalMark::Point})
            for (const std::string& text : kTexts)
                r.emplace_back(NumberFormat{mark, ','}, ProbeLines(text));
        return r;
    }();
    return readers;
}

// Whether a byte of [start, end) of line is a capital, as InIbanOf is told.
bool CapitalIn(const std::string& line, std::size_t start, std::size_t end)
{
    for (std::size_t i = start; i < end && i < line.size(); ++i)
        if (line[i] >= 'A' && line[i] <= 'Z')
            return true;
    return false;
}

// Every quick form of the sum-label rule gives what the rule in full gives on line.
void ExpectSumLabelAsByWords(const std::string& line)
{
    const bool full = detail::HasSumLabelByWords(line);
    ASSERT_EQ(detail::HasSumLabel(line), full) << line;
    ASSERT_EQ(detail::HasSumLabelByPairs(line), full) << line;
    if (detail::Ssse3Holds()) {
        ASSERT_EQ(detail::HasSumLabelByNibbles(line), full) << line;
    }
}

// Local against LocalByRules for the number at [start, end) of line (a span of at
// least one byte, as a record has), with a value of 0 and another.
void ExpectLocalAsByRules(const std::string& line, std::size_t start, std::size_t end)
{
    const LineRecord record{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end - start), LineStatus::Ok};
    for (const HintReader& reader : Readers())
        for (const double value : {2.5, 0.0}) {
            const LocalHints quick = reader.Local(line, record, value);
            const LocalHints full = reader.LocalByRules(line, record, value);
            ASSERT_EQ(quick.bits, full.bits) << line << " [" << start << ", " << end << ")";
            ASSERT_EQ(quick.flags, full.flags) << line << " [" << start << ", " << end << ")";
        }
}

// Each rule in both forms on line and every span of it up to maxSpan bytes long, and
// Local as LocalByRules on the spans up to localSpan bytes long.
void ExpectSameOnSpans(const std::string& line, std::size_t maxSpan = SIZE_MAX, std::size_t localSpan = 24)
{
    ASSERT_EQ(detail::HasSumLabel(line), detail::HasSumLabelByWords(line)) << line;
    ExpectSumLabelAsByWords(line);
    for (std::size_t start = 0; start <= line.size(); ++start)
        for (std::size_t end = start; end <= line.size() && end - start <= maxSpan; ++end) {
            ASSERT_EQ(detail::InIban(line, start, end), detail::InIbanFromLineStart(line, start, end))
                << line << " [" << start << ", " << end << ")";
            ASSERT_EQ(detail::InIbanOf(line, start, end, CapitalIn(line, start, end)),
                      detail::InIbanFromLineStart(line, start, end))
                << line << " [" << start << ", " << end << ")";
            ASSERT_EQ(detail::DateAround(line, start, end), detail::DateAroundByToken(line, start, end))
                << line << " [" << start << ", " << end << ")";
            if (end > start && end - start <= localSpan)
                ExpectLocalAsByRules(line, start, end);
        }
}

// Splits at either byte, so a CRLF yields an extra empty line: "a\r\nb" becomes "a", "" and "b".
// That costs only the comparison of one empty span.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // The rest after the last break is added even when empty, so the result has at least one
    // element, also for empty text.
    lines.push_back(line);
    return lines;
}

// A linear congruential generator whose sequence depends on the seed alone. The standard
// distributions may differ between library implementations; this gives the same lines everywhere,
// so a failure can be repeated.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Gives a value from 0 to n - 1; n must not be 0, as it is the divisor.
    std::uint32_t Below(std::uint32_t n)
    {
        // The unsigned arithmetic wraps modulo 2^64, which is well defined and part of the
        // generator.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a state repeat after short periods, the lowest one simply
        // alternating, so only the upper 31 bits are used.
        return static_cast<std::uint32_t>(state_ >> 33) % n;
    }

private:
    std::uint64_t state_;
};

} // namespace

TEST(HintQuickTests, FixtureLinesGiveTheFullRules)
{
    std::size_t lines = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TALLORA_FIXTURES_DIR)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& line : Lines(text)) {
            ExpectSameOnSpans(line.substr(0, 300), 40, 12);
            ++lines;
        }
    }
    EXPECT_GT(lines, 50u);
}

TEST(HintQuickTests, KnownShapes)
{
    for (const char* line :
         {"Summe 41.119,74", "GESAMT: 12,50", "Zwischensumme 3",
          "\xc3\x9c"
          "bertrag 12,00",
          "\xdc"
          "bertragung 5",
          "IBAN DE89 3704 0044 0532 0130 00", "DE89370400440532013000 12,50", "Ref: AB12 CDEF 3456 7890 12 99",
          "am 15.04.2020", "2024-01-01", "15/04/2024 7", "15.04. 3,50", "-15.04.2020", "x/15.04.20/", "1-2-3",
          "Zu Zahlen 9,90", "tOTAL-5", "s", "", " ", "  DE12  3456", "Kunde 100234567 EUR", "Ref 1234567890123",
          "+1234567890123 usd", "- 4,80", "12,50-", "(45,00)", "19 % Prozent", "1,234.56", "12.50", "1.000,5 Euro chf",
          "Termin 14:30",
          // IBANs of 15 bytes and more ending within the first 16
          // bytes, 16 bytes before the number, and at its end
          "DE8937040044053,5", "DE8937040044053;x 5", "GB12 3456 7890 1,5", "xy DE89370400440532 x",
          "Konto: DE89370400440532013000 12,50", "abcdefghijklmnopqr DE89 3704 0044 0532 0130 00",
          "0123456789012345678901234567890 AB12CDEF34567890123"})
        ExpectSameOnSpans(line);
}

TEST(HintQuickTests, RandomLinesGiveTheFullRules)
{
    static const std::string kPieces[] = {"0",
                                          "1",
                                          "2",
                                          "3",
                                          "4",
                                          "5",
                                          "7",
                                          "9",
                                          "12",
                                          "2024",
                                          ".",
                                          "-",
                                          "/",
                                          ",",
                                          " ",
                                          "  ",
                                          ":",
                                          "\t",
                                          "+",
                                          "(",
                                          ")",
                                          "%",
                                          "A",
                                          "DE",
                                          "GB",
                                          "Z",
                                          "e",
                                          "x",
                                          "EUR",
                                          "summe",
                                          "SuMmE",
                                          "gesamt",
                                          "Total",
                                          "saldo",
                                          "KONTOSTAND",
                                          "uebertrag",
                                          "endbetrag",
                                          "zu zahlen",
                                          "zu",
                                          "su",
                                          "\xc3\x9c"
                                          "bertrag",
                                          "\xc3\xbc"
                                          "bertrag",
                                          "\xdc"
                                          "bertrag",
                                          "\xfc"
                                          "bertrag",
                                          "\xc3",
                                          "\x9c",
                                          "b",
                                          "DE89 3704",
                                          "0044 0532 0130 00",
                                          "15.04.",
                                          "2020",
                                          "01-01",
                                          "/04/",
                                          "Euro",
                                          "usd",
                                          "CHF",
                                          "Prozent",
                                          ";",
                                          "@",
                                          "[",
                                          "`",
                                          "{"};
    Random random(22);
    for (int n = 0; n < 6000; ++n) {
        std::string line;
        const std::uint32_t pieces = random.Below(14);
        for (std::uint32_t k = 0; k < pieces; ++k)
            line += kPieces[random.Below(static_cast<std::uint32_t>(std::size(kPieces)))];
        ExpectSameOnSpans(line, 24);
    }
}

TEST(HintQuickTests, LabelsAtEveryOffsetOfLongLines)
{
    for (const char* label : {"Summe", "sALDO", "zu zahlen", "Kontostand",
                              "\xc3\xbc"
                              "bertrag",
                              "\xdc"
                              "bertrag",
                              "\xdc"
                              "bertragung",
                              "Endbetrag", "Gesamt", "TOTAL", "Uebertrag", "Summ", "su"})
        for (std::size_t offset = 0; offset < 40; ++offset)
            for (const std::size_t after : {0u, 1u, 2u, 15u, 16u, 17u}) {
                const std::string line = std::string(offset, 'x') + label + std::string(after, '.');
                ASSERT_EQ(detail::HasSumLabel(line), detail::HasSumLabelByWords(line)) << line;
                ExpectSumLabelAsByWords(line);
                ASSERT_EQ(detail::HasSumLabel(line),
                          std::string(label) != "Summ" && std::string(label) != "su" &&
                              std::string(label) !=
                                  "\xdc"
                                  "bertragung")
                    << line;
            }
}

// Each label in every case of its ASCII letters, in UTF-8 and Latin-1 umlauts, at the
// start and end of lines as long as one and two blocks of the quick tests and around
// them, among bytes that pass the quick tests' first look but are no label (the
// labels' bytes with bit 5 flipped outside the letters, Latin-1 capitals, halves of
// the UTF-8 umlauts); and the same lines with the label one byte short.
TEST(HintQuickTests, LabelsInEveryCaseAtLineStartsAndEnds)
{
    static const std::string kLabels[] = {"summe",
                                          "gesamt",
                                          "total",
                                          "saldo",
                                          "kontostand",
                                          "uebertrag",
                                          "endbetrag",
                                          "zu zahlen",
                                          "\xc3\x9c"
                                          "bertrag",
                                          "\xc3\xbc"
                                          "bertrag",
                                          "\xdc"
                                          "bertrag",
                                          "\xfc"
                                          "bertrag"};
    static const std::string kFillers[] = {"x", "\xe3\xbc", "\xc3", "\xdc", "S\x15", "3,50 ", "\xf3\x15", "\x07"};
    for (const std::string& label : kLabels) {
        std::vector<std::size_t> letters;
        for (std::size_t k = 0; k < label.size(); ++k)
            if (label[k] >= 'a' && label[k] <= 'z')
                letters.push_back(k);
        const std::size_t cases = std::size_t{1} << letters.size();
        for (std::size_t c = 0; c < cases; ++c) {
            std::string word = label;
            for (std::size_t k = 0; k < letters.size(); ++k)
                if ((c >> k) & 1)
                    word[letters[k]] = static_cast<char>(word[letters[k]] - 'a' + 'A');
            // Every case at the start, at the end and alone; the lengths around the
            // blocks for one case in 64 (and the first and last case).
            const bool lengths = c % 64 == 0 || c + 1 == cases;
            for (const std::size_t size : {std::size_t{0}, std::size_t{16}, std::size_t{17}, std::size_t{31},
                                           std::size_t{33}, std::size_t{40}}) {
                if (size > 0 && !lengths)
                    break;
                for (const std::string& filler : kFillers) {
                    std::string pad;
                    while (pad.size() + word.size() < size)
                        pad += filler;
                    pad.resize(size > word.size() ? size - word.size() : 0);
                    for (const std::string& line : {word, pad + word, word + pad, pad + word.substr(0, word.size() - 1),
                                                    word.substr(1) + pad, pad + word + " 12,50"}) {
                        ExpectSumLabelAsByWords(line);
                    }
                    ASSERT_TRUE(detail::HasSumLabel(pad + word)) << pad + word;
                    ASSERT_TRUE(detail::HasSumLabel(word + " " + pad)) << word + " " + pad;
                }
            }
        }
    }
}

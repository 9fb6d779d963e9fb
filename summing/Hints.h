// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hints: why the number taken from a line is likely not the amount the user means (a
// date, an IBAN, a balance column, ...). They never change a value or the total, and
// are worked out only where they are shown: the adding run never computes them.

#include "summing/Fields.h"
#include "summing/LineScan.h"
#include "summing/NumberFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallora {

// One bit per hint word, in the order the words are listed.
enum HintBit : std::uint16_t {
    kHintDate = 1 << 0,          // datum: 15.04.2020, 2024-01-01, 03/15/2024
    kHintTime = 1 << 1,          // uhrzeit: 14:30
    kHintIban = 1 << 2,          // iban: the number is part of an IBAN
    kHintDigitRun = 1 << 3,      // ziffernfolge: a long digit run without any mark
    kHintSumLine = 1 << 4,       // summenzeile: labelled as a sum, or the sum of the lines above
    kHintHeader = 1 << 5,        // kopfzeile: above a table's title line, or outside its rows
    kHintMinusApart = 1 << 6,    // minus-getrennt: "- 4,80"
    kHintOtherNotation = 1 << 7, // andere-schreibweise: "12.50" with the comma as decimal mark
    kHintMinusAfter = 1 << 8,    // minus-dahinter: "12,50-"
    kHintParentheses = 1 << 9,   // klammern: "(45,00)"
    kHintPercent = 1 << 10,      // prozent: "19 %"
    kHintColumn = 1 << 11,       // spalte:TITEL: a table row whose number is not in the amount column
};

struct LineHints {
    std::uint16_t bits = 0;
    std::string column; // the amount column's title, with kHintColumn

    bool Empty() const noexcept { return bits == 0; }
};

// The hint words, comma-separated ("datum,iban", "spalte:Betrag"); empty for none.
std::string HintWords(const LineHints& hints);
// The same appended to out.
void AppendHintWords(const LineHints& hints, std::string& out);

// What the hints of one text know of it, found from its first lines.
struct HintTable {
    char delimiter = 0;                      // 0: no table
    std::size_t titleLine = 0;               // index of the title line
    std::size_t fieldCount = 0;              // fields of the title line
    std::optional<std::size_t> amountColumn; // the field whose title names an amount
    std::string amountTitle;
};

// What a line's hints are, from the line alone: the hint bits that need no other
// line, and what the hints that need the lines around it take from it.
struct LocalHints {
    enum Flag : std::uint8_t {
        kBlank = 1 << 0,     // blank or empty: ends a group of lines that a sum line closes
        kRead = 1 << 1,      // the line gave a value and has a number text: it can have hints
        kSumLabel = 1 << 2,  // its label says it is a sum
        kNoWords = 1 << 3,   // no words besides its number but a currency (set only where
                             // the value is not 0 and kSumLabel is not set)
        kColumnRow = 1 << 4, // a row of the table whose number is not in the amount column
    };
    std::uint16_t bits = 0; // the hint bits of the line alone
    std::uint8_t flags = 0;
};

// What Join carries from one line to the next: the line's index in its text and the
// group of lines since the last blank or sum line. A caller that joins lines apart
// from the reader (a listing made in pieces) holds its own.
struct HintState {
    std::uint64_t line = 0;       // the index of the next line
    std::uint64_t groupLines = 0; // lines in the group
    double groupSum = 0.0;        // their sum, added as the total adds
};

// The hints of the lines of one text, line after line in order. Each text (each
// input) has its own. Next is Join(Local(...)): Local looks at one line and may run
// on any thread, for any line, in any order (the reader is not changed); Join then
// takes the lines in order.
class HintReader {
public:
    // probed: the text's first lines (ProbeLines). fields: the field reading the user
    // chose, or null; then the table and its title line are that reading's.
    HintReader(const NumberFormat& format, const ProbedLines& probed, const FieldReader* fields = nullptr,
               std::optional<std::size_t> titleLine = std::nullopt);

    // The hints of the next line (line as read, cut at kMaxLineBytes), given the
    // record the run made for it and its result (value, when the line gave one).
    LineHints Next(std::string_view line, const LineRecord& record, std::optional<double> value);

    // The part of Next that looks at the line alone (as Next takes it).
    LocalHints Local(std::string_view line, const LineRecord& record, std::optional<double> value) const
    {
        return Local(line, record, value.has_value(), value.value_or(0.0));
    }
    // The same with the value apart (gave: the line gave one): no optional to put
    // together in memory for every line.
    LocalHints Local(std::string_view line, const LineRecord& record, bool gave, double value) const;
    // The same by the rules in full (detail's full forms, one look for each rule),
    // which Local is tested against.
    LocalHints LocalByRules(std::string_view line, const LineRecord& record, std::optional<double> value) const;
    // The rest of Next for the next line in order, from what Local found of it.
    LineHints Join(const LocalHints& local, std::optional<double> value);
    // The same with the state held by the caller, which it takes on by one line: the
    // hint bits alone (with kHintColumn, the column is Table().amountTitle).
    std::uint16_t JoinBits(const LocalHints& local, std::optional<double> value, HintState& state) const noexcept
    {
        return JoinBits(local, value.has_value(), value.value_or(0.0), state);
    }
    std::uint16_t JoinBits(const LocalHints& local, bool gave, double value, HintState& state) const noexcept
    {
        return JoinBits(local, gave, value, state, DoubleAddHolds());
    }
    // doubleAdd: DoubleAddHolds() on this thread, read once for many lines.
    std::uint16_t JoinBits(const LocalHints& local, bool gave, double value, HintState& state,
                           bool doubleAdd) const noexcept;
    // Whether the group's sum may take the double addition where that is the total's
    // step (scan::SpeculativeAddHolds on this thread).
    static bool DoubleAddHolds() noexcept;

    // Whether the line that Local found this of ends the group before the next line
    // whatever the state before it: a blank line, or a line that gave a value and whose
    // label says it is a sum. From there on the state does not depend on the lines
    // before.
    static bool EndsGroup(const LocalHints& local, bool gaveValue) noexcept
    {
        return (local.flags & LocalHints::kBlank) ||
            (gaveValue && (local.flags & LocalHints::kRead) && (local.flags & LocalHints::kSumLabel));
    }

    const HintTable& Table() const noexcept { return table_; }
    bool AmountsHaveDecimalMarks() const noexcept { return decimalAmounts_; }

private:
    NumberFormat format_;
    const FieldReader* fields_;
    HintTable table_;
    bool decimalAmounts_ = false;
    // Join's state on a cache line of its own: Join writes it for every line while
    // Local, on other threads, reads the members above.
    alignas(64) HintState state_;
};

namespace detail {

// The rules behind some hints, each with a quick test first and in full (the full
// forms are what the quick ones are tested against).
// A sum label ("Summe", "Gesamt", "Übertrag", ...) somewhere in line.
bool HasSumLabel(std::string_view line) noexcept;
bool HasSumLabelByWords(std::string_view line) noexcept;
// HasSumLabel's two quick forms, each tested against HasSumLabelByWords: the pair test
// (SSE2 compares, or a table byte by byte), and with SSSE3 the pair test by lookups of
// the bytes' halves, which HasSumLabel takes where the processor has SSSE3. ByNibbles
// only where Ssse3Holds().
bool HasSumLabelByPairs(std::string_view line) noexcept;
bool HasSumLabelByNibbles(std::string_view line) noexcept;
bool Ssse3Holds() noexcept;
// Whether the number at [start, end) of line is part of an IBAN.
bool InIban(std::string_view line, std::size_t start, std::size_t end);
// The same, told whether a byte of [start, end) in line is a capital (A-Z).
bool InIbanOf(std::string_view line, std::size_t start, std::size_t end, bool capitalInNumber);
bool InIbanFromLineStart(std::string_view line, std::size_t start, std::size_t end);
// Whether the number at [start, end) of line is part of a date.
bool DateAround(std::string_view line, std::size_t start, std::size_t end);
bool DateAroundByToken(std::string_view line, std::size_t start, std::size_t end);

} // namespace detail

} // namespace tallora

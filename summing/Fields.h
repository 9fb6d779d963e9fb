// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fields of a table line: the split at a delimiter byte (quote-aware), the choice of
// fields by numbers, ranges and titles, the delimiter and title line found from the
// first lines of a text, and the value of a line read from its chosen fields.
//
// A chosen field's text is read by the same line rule as a whole line; several
// fields are each read on their own and their values added in the order given (a
// field written with a leading minus subtracted) with the total's addition.

#include "summing/LineList.h"
#include "summing/LineRecord.h"
#include "summing/NumberFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tallora {

// The bytes [begin, end) of one field of a line, quotes included. A field that
// begins with '"' runs to its closing quote (a doubled quote inside stands for one
// quote and does not close it), may hold the delimiter, and runs on to the next
// delimiter after its closing quote; without a closing quote it runs to the end of
// the line.
struct FieldSpan {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    friend bool operator==(const FieldSpan&, const FieldSpan&) = default;
};

// The fields of line (at least one: an empty line is one empty field), at most
// maxFields of them (the rest of the line is not looked at). spans is cleared first.
void SplitFields(std::string_view line, char delimiter, std::vector<FieldSpan>& spans,
                 std::size_t maxFields = SIZE_MAX);

// The text of a field: quotes removed, a doubled quote kept once, bytes after the
// closing quote kept. A view into line where the text stands there unchanged (no
// doubled quote, nothing after the closing quote), else built in buffer.
std::string_view FieldText(std::string_view line, FieldSpan span, std::string& buffer);

// Where the byte at offset i of FieldText(line, span) stands in line.
std::size_t FieldTextOffsetInLine(std::string_view line, FieldSpan span, std::size_t i);

// A field list that cannot be used ("0", "4-2", ""): the message is one German line.
class FieldListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One item of a field list: field numbers first..last (from 1), or a title.
struct FieldItem {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::string title; // not empty: the field with this title
    bool subtract = false;

    friend bool operator==(const FieldItem&, const FieldItem&) = default;
};

struct FieldList {
    std::vector<FieldItem> items;

    bool HasTitles() const noexcept;
};

// "5", "3,4", "2-4", "Betrag", "\"Soll, EUR\"", "Haben,-Soll": items separated by
// commas; a leading '-' subtracts the item; a title may be quoted to hold a comma.
// Throws FieldListError.
FieldList ParseFieldList(std::string_view text);

// A chosen field: its index (from 0) and whether it is subtracted.
struct ChosenField {
    std::uint32_t index = 0;
    bool subtract = false;

    friend bool operator==(const ChosenField&, const ChosenField&) = default;
};

// Lines looked at to find the delimiter and the title line.
inline constexpr std::size_t kTableProbeLines = 50;

// The delimiter among ';', TAB, '|' and ',' that splits the first non-empty lines
// (up to kTableProbeLines) most consistently into two or more fields; ties go in that
// order. The comma is taken only where no other splits, and, with the comma as
// decimal mark, only where the whole lines do not read as numbers. None: no table.
std::optional<char> DetectDelimiter(const std::vector<std::string_view>& lines, const NumberFormat& format);

// Whether two titles are the same: compared without quotes and surrounding blanks,
// ASCII letters without regard to case.
bool SameTitle(std::string_view fieldText, std::string_view title);

// The title line: the first of lines (up to kTableProbeLines) whose fields hold every
// title of the list. None when there is none.
std::optional<std::size_t> FindTitleLine(const std::vector<std::string_view>& lines, char delimiter,
                                         const FieldList& list);

// The chosen fields in the order of the list (ranges expanded), titles looked up in
// the title line (needed when the list has titles). Throws FieldListError naming a
// title that the line does not hold.
std::vector<ChosenField> ResolveFields(const FieldList& list, std::string_view titleLine, char delimiter);

// The first lines of loaded text (as ForEachLoadedLineToNul reads them, cut at
// kMaxLineBytes), at most count of them, and the text offset behind each line's break.
struct ProbedLines {
    std::vector<std::string_view> lines;
    std::vector<std::size_t> ends;
};
ProbedLines ProbeLines(std::string_view text, std::size_t count = kTableProbeLines);

// A text that has no table to read fields from, or no field of the title asked for.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How one text is read by fields: the delimiter (given, or found), the title line
// (when the list names titles) and the fields chosen.
struct TableSetup {
    char delimiter = ';';
    std::optional<std::size_t> titleLine; // index among the text's lines
    std::size_t headerBytes = 0;          // text offset behind the title line's break (0: none)
    std::vector<ChosenField> fields;
};

// Sets up the reading of text by list. name names the text in messages. Throws
// TableError: no delimiter found ("keine Tabelle"), or a title in none of the first
// kTableProbeLines lines. A text without a non-empty line needs no delimiter.
TableSetup SetUpTable(std::string_view text, const FieldList& list, std::optional<char> delimiter,
                      const NumberFormat& format, std::string_view name);

// Scratch memory of FieldReader::Read, one per thread.
struct FieldScratch {
    std::vector<FieldSpan> spans;
    std::vector<FieldSpan> texts; // the quick way: each field's text in the line, quotes off
    std::string text;
    std::string number;
    // After a Read that gave Ok from one chosen field, not subtracted: that field's
    // number text, whose conversion the value is (as a whole line's value is its
    // number text's); empty otherwise. Valid until the next Read.
    std::string_view numberText;
};

// What one chosen field of a line gave.
struct FieldReading {
    FieldSpan span;              // in the line (begin == end == 0 and missing for a field the line lacks)
    bool missing = false;        // the line has fewer fields
    std::string numberText;      // read by the line rule from the field's text
    std::size_t numberStart = 0; // offset in the line of the number's first byte
    std::size_t numberEnd = 0;   // offset behind its last taken byte (== numberStart when none)
    bool subtract = false;
};

// Reads lines by their chosen fields. Immutable once made: threads share one.
class FieldReader {
public:
    FieldReader(const NumberFormat& format, char delimiter, std::vector<ChosenField> fields);

    // A reader for the lines above and at the title line: every line is Header.
    static FieldReader ForHeader(const NumberFormat& format);

    // The value of line (read as its first kMaxLineBytes bytes) and what became of it:
    // Ok (value set), NoNumber (no chosen field holds a number), Invalid or Overflow
    // (a field's number text does not convert, or the sum of the fields overflows),
    // FieldMissing, Header. The record's span is that of the first field's number.
    // Without a record, the quick way (see Fields.cpp), which gives what ReadGeneral
    // gives, the value to the bit and the number text byte for byte.
    LineStatus Read(std::string_view line, double& value, FieldScratch& scratch, LineRecord* record = nullptr) const;

    // The same by the general way alone: every field split up to the last chosen one,
    // each chosen field's text (built where it has quotes to drop) read by the
    // general line rule. The reference the quick way is tested against.
    LineStatus ReadGeneral(std::string_view line, double& value, FieldScratch& scratch,
                           LineRecord* record = nullptr) const;

    // Each chosen field of line, for listings and marks.
    std::vector<FieldReading> Explain(std::string_view line) const;

    char Delimiter() const noexcept { return delimiter_; }
    const std::vector<ChosenField>& Fields() const noexcept { return fields_; }
    const NumberFormat& Format() const noexcept { return format_; }
    bool IsHeader() const noexcept { return header_; }
    // Whether a line's value is that of one chosen field, not subtracted, that the quick
    // way splits (a delimiter other than '"') and reads with the fused scan (a separator
    // that ShortWaySeparator accepts): the case the wide field loop serves (FieldsWide.h).
    bool OneFusedField() const noexcept
    {
        return !header_ && quick_ && fused_ && fields_.size() == 1 && !fields_[0].subtract;
    }

private:
    LineStatus ReadQuick(std::string_view line, double& value, FieldScratch& scratch) const;

    NumberFormat format_;
    char delimiter_;
    std::vector<ChosenField> fields_;
    std::size_t needed_ = 0; // fields to split: the highest chosen index + 1
    bool header_ = false;
    bool quick_ = false; // the quick split serves this delimiter (not '"')
    bool fused_ = false; // the separator reads usual texts on the short way
    const unsigned char* byteClass_ = nullptr;
};

namespace detail {

// Bit i: the parity of the set bits 0 to i of x. Of a line's quote bits, the bytes
// inside quotes (an opening quote and what follows it, up to its closing quote): what
// the quick and the wide field splits read the field ends from.
inline std::uint64_t PrefixParity(std::uint64_t x) noexcept
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

} // namespace detail

} // namespace tallora

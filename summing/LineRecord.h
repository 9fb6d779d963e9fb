// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What became of each source line in an adding run.

#include <cstdint>

namespace tallora {

// What became of one source line in an adding run.
enum class LineStatus : std::uint8_t {
    Ok,        // its number text converted and the value was added
    NoNumber,  // the line (as read, cut at kMaxLineBytes) holds no digit and no decimal
               // mark, so its number text is empty: result "0"
    Invalid,   // the number text does not convert ("1,5,7", ",,"): result "0"
    Overflow,  // the value is beyond the double range, or adding it would take the
               // total beyond it: result "0"
    Truncated, // the line is longer than kMaxLineBytes and a digit stands past that
               // byte, so the line's last number was not read; the result line is what
               // the first kMaxLineBytes bytes gave. Wins over the other states.

    // Read by fields (FieldReader): the line has fewer fields than a chosen one.
    FieldMissing,
    // Read by fields: the title line of the table or a line above it.
    Header,
};
// "," alone and "-," convert to 0 and are Ok.

// Where the number text of a line came from, and what became of the line. 6 bytes,
// so that a record for each of 10M lines costs 60 MB.
struct LineRecord {
    std::uint16_t start = 0;  // offset in the line of the number's first byte (its sign,
                              // first digit or mark)
    std::uint16_t length = 0; // bytes from start up to and including the last byte the
                              // scan took (the last digit or decimal mark); 0 when the
                              // number text is empty. ExtractNumberText of
                              // line.substr(start, length) is the line's number text.
    LineStatus status = LineStatus::NoNumber;

    friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

} // namespace tallora

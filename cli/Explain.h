// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The explain listing: for every line, tab-separated, its number (from 1), its
// result, the number text read and the status word, and the line's hint words
// where it has any.

#include "summing/Fields.h"
#include "summing/Hints.h"
#include "summing/LineScan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallora::cli {

// The status words of the explain listing.
std::string_view StatusWord(LineStatus status);

// Builds the listing from the lines of a block, the run's result lines (each
// followed by LF) and the run's records of the same lines.
class Explainer {
public:
    Explainer(NumberFormat format, std::string_view eol) : format_(format), eol_(eol) {}

    // The next lines are those of a new input, whose text has not ended yet.
    void NewText() { ended_ = false; }

    // A new input begins; firstText is its first text (its first lines give the
    // hints what they know of the text), fields its reading by fields (null: whole
    // lines).
    void BeginInput(std::string_view firstText, const FieldReader* fields);

    // Lines from now on are read by fields (null: whole lines).
    void ReadFields(const FieldReader* fields) noexcept { fields_ = fields; }

    // Appends one listing line to out for every line of text (whole lines), taking
    // their result lines from the front of results and their records from records.
    // The run gives one record and one result line for every line; anything else is
    // a fault of ours, thrown as std::logic_error rather than listed wrongly.
    void Take(std::string_view text, std::string_view results, const std::vector<LineRecord>& records,
              std::string& out);

private:
    // The value a line gave, if it gave one.
    std::optional<double> LineValue(std::string_view line, const LineRecord& record);
    // The number texts of the chosen fields, separated by ';' where there are
    // several, a subtracted one written as -(text).
    void AppendFieldNumbers(std::string_view line, std::string& out) const;

    NumberFormat format_;
    std::string eol_;
    std::uint64_t line_ = 0;
    bool ended_ = false; // a NUL ended the current input's text
    const FieldReader* fields_ = nullptr;
    std::optional<HintReader> hints_;
    FieldScratch scratch_;
};

} // namespace tallora::cli

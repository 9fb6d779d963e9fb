#pragma once
// The explain listing: for every line, tab-separated, its number (from 1), its
// result, the number text read and the status word.

#include "summing/LineScan.h"

#include <cstdint>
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

    // Appends one listing line to out for every line of text (whole lines), taking
    // their result lines from the front of results and their records from records.
    // The run gives one record and one result line for every line; anything else is
    // a fault of ours, thrown as std::logic_error rather than listed wrongly.
    void Take(std::string_view text, std::string_view results, const std::vector<LineRecord>& records,
              std::string& out);

private:
    NumberFormat format_;
    std::string eol_;
    std::uint64_t line_ = 0;
    bool ended_ = false; // a NUL ended the current input's text
};

} // namespace tallora::cli

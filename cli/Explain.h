// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The explain listing: for every line, tab-separated, its number (from 1), its
// result, the number text read and the status word, and the line's hint words
// where it has any.

#include "summing/Fields.h"
#include "summing/Hints.h"
#include "summing/LineScan.h"
#include "summing/SumRun.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallora::cli {

// The status words of the explain listing.
std::string_view StatusWord(LineStatus status);

// Builds the listing in two steps. The run notes every line as it converts it
// (Note, on the workers): the number text read and what the line's hints see of it
// alone. Take then joins the notes in line order with the run's result lines and
// records: the line numbers, the status words and what the hints need of the lines
// around a line.
class Explainer {
public:
    Explainer(NumberFormat format, std::string_view eol) : format_(format), eol_(eol) {}

    // Lets the run note its lines into notes for this listing.
    void KeepNotesOf(SumRun& run, LineNotes& notes) const noexcept { run.KeepNotes(&Explainer::Note, this, &notes); }

    // A new input begins; firstText is its first text (its first lines give the
    // hints what they know of the text), fields its reading by fields (null: whole
    // lines). Only between calls of the run.
    void BeginInput(std::string_view firstText, const FieldReader* fields);

    // Lines from now on are read by fields (null: whole lines). Only between calls
    // of the run.
    void ReadFields(const FieldReader* fields) noexcept { fields_ = fields; }

    // Appends one listing line to out for every line the run did since the last
    // Take, taking their records from records and their notes (the result lines
    // among them) from notes. The run gives one of each for every line; anything
    // else is a fault of ours, thrown as std::logic_error rather than listed wrongly.
    void Take(const std::vector<LineRecord>& records, const LineNotes& notes, std::string& out);

private:
    // The run's NoteLine: the line's number text, and its hints as far as they
    // are the line's own. Reads the explainer only.
    static void Note(const void* self, std::string_view line, const LineRecord& record, double value,
                     std::string_view result, LineNotes& notes);
    // The number texts of the chosen fields, separated by ';' where there are
    // several, a subtracted one written as -(text).
    void AppendFieldNumbers(std::string_view line, std::string& out) const;

    NumberFormat format_;
    std::string eol_;
    // Read by Note on the workers while Take runs.
    const FieldReader* fields_ = nullptr;
    std::optional<HintReader> hints_;
    // The line number, in decimal digits, counted up by one.
    class Counter {
    public:
        void Next() noexcept
        {
            std::size_t i = sizeof digits_;
            while (i > first_ && digits_[i - 1] == '9')
                digits_[--i] = '0';
            if (i > first_)
                ++digits_[i - 1];
            else
                digits_[--first_] = '1';
        }
        std::string_view Digits() const noexcept { return {digits_ + first_, sizeof digits_ - first_}; }

    private:
        char digits_[24] = {};
        std::size_t first_ = sizeof digits_;
    };
    // Take's count on a cache line of its own, away from what Note reads.
    alignas(64) Counter count_;
};

} // namespace tallora::cli

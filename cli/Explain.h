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
// (Note, on the workers): its result, the number text read, the status word and what
// the line's hints see of it alone. The rows are then made from the notes in line
// order (MakeRows): the line numbers, and what the hints need of the lines before a
// line (the line's index, the group of lines since a blank or sum line). On several
// threads the workers make them, each for its job, from the carry the job before hands
// on (Carry: the count of lines and the hints' state after it); Take then only joins
// the jobs' rows. Where a line's addition failed (its result reads "0" and it gives no
// hints), the run hands over the notes instead and Take makes the rows. Both ways run
// MakeRows over the same notes from the same carry, so their bytes are the same.
class Explainer {
public:
    Explainer(NumberFormat format, std::string_view eol) : format_(format), eol_(eol) {}

    // Lets the run note its lines into notes for this listing, and make its rows.
    void KeepNotesOf(SumRun& run, LineNotes& notes) noexcept
    {
        notes_ = &notes;
        run.KeepNotes({&Explainer::Note, &Explainer::Carry, &Explainer::Rows, this}, &notes);
    }

    // A new input begins; firstText is its first text (its first lines give the
    // hints what they know of the text), fields its reading by fields (null: whole
    // lines). Only between calls of the run.
    void BeginInput(std::string_view firstText, const FieldReader* fields);

    // Lines from now on are read by fields (null: whole lines). Only between calls
    // of the run.
    void ReadFields(const FieldReader* fields) noexcept { fields_ = fields; }

    // False: the rows get no hint words (the fifth field stays empty), for measuring
    // what the hints cost. Before the first input.
    void ShowHints(bool show) noexcept { showHints_ = show; }

    // Appends one listing line to out for every line the run did since the last
    // Take, from the notes the run handed over: the rows made already (taken out of
    // notes.rows), then rows made here from the notes of the lines still without
    // (notes.text and notes.lines, which stay for the caller to clear), taking
    // notes.carry on by them. A note that does not fit its bytes is a fault of ours,
    // thrown as std::logic_error rather than listed wrongly.
    void Take(LineNotes& notes, std::string& out);

private:
    // The run's NoteMaker: the line's note (result, number text, status word, and its
    // hints as far as they are the line's own); the carry over a job's lines; the
    // rows of a job. Read the explainer only.
    static void Note(const void* self, std::string_view line, const LineRecord& record, std::string_view numberText,
                     double value, std::string_view result, LineNotes& notes);
    static void Carry(const void* self, const LineNotes& job, NoteCarry& carry) noexcept;
    static void Rows(const void* self, LineNotes& job, const NoteCarry& before);
    // Appends the rows of the noted lines (notes and their bytes in text) to out,
    // taking carry on by them.
    void MakeRows(const std::vector<LineNote>& lines, std::string_view text, NoteCarry& carry, std::string& out) const;
    // The number texts of the chosen fields, separated by ';' where there are
    // several, a subtracted one written as -(text).
    void AppendFieldNumbers(std::string_view line, std::string& out) const;

    NumberFormat format_;
    std::string eol_;
    bool showHints_ = true;
    LineNotes* notes_ = nullptr;
    // Read by Note on the workers while Take runs.
    const FieldReader* fields_ = nullptr;
    std::optional<HintReader> hints_;
};

} // namespace tallora::cli

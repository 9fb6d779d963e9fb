// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Explain.h"

#include "summing/LineList.h"
#include "summing/NumberScan.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tallora::cli {
namespace {

constexpr const char* kListingMismatch = "Interner Fehler: Zeilen, Ergebnisse und Befunde passen nicht zusammen";

} // namespace

std::string_view StatusWord(LineStatus status)
{
    switch (status) {
    case LineStatus::Ok: return "ok";
    case LineStatus::NoNumber: return "keine-zahl";
    case LineStatus::Invalid: return "ungueltig";
    case LineStatus::Overflow: return "ueberlauf";
    case LineStatus::Truncated: return "abgeschnitten";
    case LineStatus::FieldMissing: return "feld-fehlt";
    case LineStatus::Header: return "kopfzeile";
    }
    return "?";
}

void Explainer::Note(const void* self, std::string_view line, const LineRecord& record, double value,
                     std::string_view result, LineNotes& notes)
{
    // The row but its number and its hint words: the result, the number text read
    // and the status word, each followed by TAB.
    const Explainer& e = *static_cast<const Explainer*>(self);
    const std::size_t before = notes.text.size();
    notes.text.append(result);
    notes.text.push_back('\t');
    if (e.fields_) {
        e.AppendFieldNumbers(line, notes.text);
    } else if (record.length > 0) {
        const std::string_view cut = line.substr(0, std::min(line.size(), kMaxLineBytes));
        const std::string_view number = cut.substr(std::min<std::size_t>(record.start, cut.size()), record.length);
        char text[kMaxLineBytes];
        notes.text.append(ScanNumberTextBack(number, e.format_, text + number.size()));
    }
    notes.text.push_back('\t');
    notes.text.append(StatusWord(record.status));
    notes.text.push_back('\t');
    LineNote note;
    note.value = value;
    note.length = static_cast<std::uint32_t>(notes.text.size() - before);
    if (e.hints_) {
        // Whether the line gave a value is the record's word until its addition,
        // which Take learns of from the note.
        const bool gave = record.status == LineStatus::Ok && value == value;
        const LocalHints local = e.hints_->Local(line, record, gave ? std::optional<double>(value) : std::nullopt);
        note.bits = local.bits;
        note.flags = local.flags;
    }
    notes.lines.push_back(note);
}

void Explainer::Take(const std::vector<LineRecord>& records, const LineNotes& notes, std::string& out)
{
    if (notes.lines.size() != records.size())
        throw std::logic_error(kListingMismatch);
    // Room for every row but its hint words: the rows' noted bytes, a line number of
    // at most 20 digits, a TAB and the line break.
    out.reserve(out.size() + notes.text.size() + records.size() * (22 + eol_.size()));
    const std::string_view text = notes.text;
    std::size_t noted = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const LineRecord& record = records[i];
        const LineNote& note = notes.lines[i];
        if (note.length > text.size() - noted)
            throw std::logic_error(kListingMismatch);
        const std::string_view row = text.substr(noted, note.length);
        noted += note.length;
        count_.Next();
        out.append(count_.Digits());
        out.push_back('\t');
        if (!note.failed) [[likely]] {
            out.append(row);
        } else {
            // The addition failed: the result reads "0", and the record says why.
            const std::size_t numberAt = row.find('\t') + 1;
            const std::size_t numberEnd = row.find('\t', numberAt);
            if (numberAt == 0 || numberEnd == std::string_view::npos)
                throw std::logic_error(kListingMismatch);
            out.append("0\t");
            out.append(row.substr(numberAt, numberEnd + 1 - numberAt));
            out.append(StatusWord(record.status));
            out.push_back('\t');
        }
        if (hints_) {
            // The hint words, the fifth field (empty where the line has none). The
            // line gave a value if its addition went through too.
            const std::optional<double> value =
                record.status == LineStatus::Ok ? std::optional<double>(note.value) : std::nullopt;
            const LineHints hints = hints_->Join(LocalHints{note.bits, note.flags}, value);
            if (!hints.Empty()) [[unlikely]]
                AppendHintWords(hints, out);
        }
        out.append(eol_);
    }
    if (noted != text.size())
        throw std::logic_error(kListingMismatch);
}

void Explainer::BeginInput(std::string_view firstText, const FieldReader* fields)
{
    hints_.emplace(format_, ProbeLines(firstText), fields);
}

void Explainer::AppendFieldNumbers(std::string_view line, std::string& out) const
{
    const std::vector<FieldReading> readings = fields_->Explain(line);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i > 0)
            out.push_back(';');
        const FieldReading& r = readings[i];
        if (r.subtract && !r.numberText.empty())
            out.append("-(").append(r.numberText).append(")");
        else
            out.append(r.numberText);
    }
}

} // namespace tallora::cli

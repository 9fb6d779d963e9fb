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

void Explainer::Take(std::string_view text, std::string_view results, const std::vector<LineRecord>& records,
                     std::string& out)
{
    std::size_t at = 0, next = 0;
    // The text ends at its first NUL, as the run reads it: a mapped file hands the
    // bytes behind it over too (a zero-padded or sparse file, zero pages behind a
    // shortened end), and they are no lines.
    const bool endedHere = ForEachLoadedLineToNul(ended_ ? std::string_view() : text, [&](std::string_view line) {
        if (next >= records.size())
            throw std::logic_error(kListingMismatch);
        const LineRecord& record = records[next++];
        const std::size_t end = results.find('\n', at);
        if (end == std::string_view::npos)
            throw std::logic_error(kListingMismatch);
        char number[24];
        const auto written = std::to_chars(number, number + sizeof number, ++line_);
        out.append(number, written.ptr);
        out.push_back('\t');
        out.append(results.substr(at, end - at));
        out.push_back('\t');
        if (fields_)
            AppendFieldNumbers(line, out);
        else if (record.length > 0)
            out.append(ExtractNumberText(line.substr(record.start, record.length), format_));
        out.push_back('\t');
        out.append(StatusWord(record.status));
        out.push_back('\t');
        if (hints_) {
            // The hint words, the fifth field (empty where the line has none).
            const LineHints hints = hints_->Next(line, record, LineValue(line, record));
            if (!hints.Empty())
                out.append(HintWords(hints));
        }
        out.append(eol_);
        at = end + 1;
    });
    ended_ = ended_ || endedHere;
    if (next != records.size() || at != results.size())
        throw std::logic_error(kListingMismatch);
}

void Explainer::BeginInput(std::string_view firstText, const FieldReader* fields)
{
    hints_.emplace(format_, ProbeLines(firstText), fields);
}

std::optional<double> Explainer::LineValue(std::string_view line, const LineRecord& record)
{
    double value = 0;
    if (record.status != LineStatus::Ok)
        return std::nullopt;
    if (fields_) {
        if (fields_->Read(line, value, scratch_) != LineStatus::Ok)
            return std::nullopt;
        return value;
    }
    const std::string_view number = line.substr(record.start, record.length);
    scratch_.number.resize(std::max(scratch_.number.size(), kMaxLineBytes));
    const std::string_view text = ScanNumberTextBack(number, format_, scratch_.number.data() + number.size());
    if (TryParseNumberText(text, format_.separator, value) != NumberStatus::Ok)
        return std::nullopt;
    return value;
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

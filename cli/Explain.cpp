#include "cli/Explain.h"

#include "summing/LineList.h"
#include "summing/NumberText.h"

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
        if (record.length > 0)
            out.append(ExtractNumberText(line.substr(record.start, record.length), format_));
        out.push_back('\t');
        out.append(StatusWord(record.status));
        out.append(eol_);
        at = end + 1;
    });
    ended_ = ended_ || endedHere;
    if (next != records.size() || at != results.size())
        throw std::logic_error(kListingMismatch);
}
} // namespace tallora::cli

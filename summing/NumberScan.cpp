// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/NumberScan.h"

#include "summing/LineConverter.h"
#include "summing/NumberText.h"

namespace tallora {

// Offers the backward scan in two ways: into the caller's buffer, with offsets on request, or into
// a string the function owns.
std::string_view ScanNumberTextBack(std::string_view line, const NumberFormat& format, char* bufferEnd,
                                    std::size_t* start, std::size_t* end) noexcept
{
    // Only start is tested, so a caller passing start must pass a non-null end as well.
    if (!start)
        return scan::ScanNumberText(line, format, bufferEnd);
    scan::ScanSpan span;
    const std::string_view text = scan::ScanNumberText<true>(line, format, bufferEnd, &span);
    *start = text.empty() ? 0 : span.start;
    *end = text.empty() ? 0 : span.end;
    return text;
}

std::string ExtractNumberText(std::string_view line, NumberFormat format)
{
    std::string text(line.size(), '\0');
    const std::string_view built = scan::ScanNumberText(line, format, text.data() + text.size());
    // The text ends at the buffer's end, so the unused bytes lie in front: 4 bytes built from a
    // 10-byte line erase the first 6.
    text.erase(0, text.size() - built.size());
    return text;
}

// Reads the process separator on each call, so SetDecimalSeparator affects later calls.
std::string ExtractNumberText(std::string_view line, DecimalMark mark)
{
    return ExtractNumberText(line, NumberFormat{mark, DecimalSeparator()});
}

} // namespace tallora

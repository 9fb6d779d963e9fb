#include "summing/NumberScan.h"

#include "summing/LineConverter.h"
#include "summing/NumberFormat.h"
#include "summing/NumberText.h"

namespace tallora {

std::string_view ScanNumberTextBack(std::string_view line, const NumberFormat& format, char* bufferEnd,
                                    std::size_t* start, std::size_t* end) noexcept
{
    const bool pointIsComma = format.decimalMark == DecimalMark::Point;
    if (!start)
        return scan::ScanNumberText(line, pointIsComma, format.separator, bufferEnd);
    scan::ScanSpan span;
    const std::string_view text = scan::ScanNumberText<true>(line, pointIsComma, format.separator, bufferEnd, &span);
    *start = text.empty() ? 0 : span.start;
    *end = text.empty() ? 0 : span.end;
    return text;
}

std::string ExtractNumberText(std::string_view line, bool pointIsComma, char separator)
{
    std::string text(line.size(), '\0');
    const std::string_view built = scan::ScanNumberText(line, pointIsComma, separator, text.data() + text.size());
    text.erase(0, text.size() - built.size());
    return text;
}

std::string ExtractNumberText(std::string_view line, bool pointIsComma)
{
    return ExtractNumberText(line, pointIsComma, DecimalSeparator());
}

} // namespace tallora

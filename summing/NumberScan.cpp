#include "summing/NumberScan.h"

#include "summing/LineConverter.h"
#include "summing/NumberText.h"

namespace tallora {

std::string ExtractNumberText(std::string_view line, NumberFormat format)
{
    std::string text(line.size(), '\0');
    const std::string_view built = scan::ScanNumberText(line, format, text.data() + text.size());
    text.erase(0, text.size() - built.size());
    return text;
}

std::string ExtractNumberText(std::string_view line, DecimalMark mark)
{
    return ExtractNumberText(line, NumberFormat{mark, DecimalSeparator()});
}

} // namespace tallora

#include "summing/NumberScan.h"

#include "summing/LineConverter.h"
#include "summing/NumberText.h"

namespace tallora {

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

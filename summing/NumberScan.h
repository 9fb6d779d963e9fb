#pragma once
// The number text of a source line: its last number, as the adding run reads it.

#include "summing/NumberFormat.h"

#include <string>
#include <string_view>

namespace tallora {

// The number text of one source line (possibly empty), built with the current
// locale decimal separator (or the one given).
std::string ExtractNumberText(std::string_view line, DecimalMark mark);
std::string ExtractNumberText(std::string_view line, NumberFormat format);

} // namespace tallora

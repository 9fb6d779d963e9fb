// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The number text of a source line: its last number, as the adding run reads it.

#include "summing/NumberFormat.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tallora {

// Builds the number text of line by the line rule backwards into the bytes before
// bufferEnd (room for line.size() bytes) and returns it. When start is not null,
// *start and *end are the offsets in line of the number's first byte and of the
// byte behind the last taken one (both 0 when nothing was taken).
std::string_view ScanNumberTextBack(std::string_view line, const NumberFormat& format, char* bufferEnd,
                                    std::size_t* start = nullptr, std::size_t* end = nullptr) noexcept;

// The number text of one source line (possibly empty), built with the current
// locale decimal separator (or the one given).
std::string ExtractNumberText(std::string_view line, DecimalMark mark);
std::string ExtractNumberText(std::string_view line, NumberFormat format);

} // namespace tallora

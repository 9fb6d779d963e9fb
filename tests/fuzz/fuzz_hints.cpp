// SPDX-License-Identifier: GPL-3.0-or-later
// The quick tests of the hint rules against the rules in full, on any bytes: the
// first two bytes choose the number's span, the rest is the line.

#include "summing/Hints.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view line(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (tallora::detail::HasSumLabel(line) != tallora::detail::HasSumLabelByWords(line))
        std::abort();
    const std::size_t start = line.empty() ? 0 : data[0] % (line.size() + 1);
    const std::size_t end = start + data[1] % (line.size() - start + 1);
    if (tallora::detail::InIban(line, start, end) != tallora::detail::InIbanFromLineStart(line, start, end))
        std::abort();
    if (tallora::detail::DateAround(line, start, end) != tallora::detail::DateAroundByToken(line, start, end))
        std::abort();
    return 0;
}

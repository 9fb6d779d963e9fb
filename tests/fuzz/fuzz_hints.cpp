// SPDX-License-Identifier: GPL-3.0-or-later
// The quick tests of the hint rules against the rules in full, on any bytes: the
// first two bytes choose the number's span, the rest is the line. The line's local
// part of the hints (Local) against LocalByRules, with a reader made from the line
// itself as the first lines of a text (its table, its amounts).

#include "summing/Hints.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view line(reinterpret_cast<const char*>(data) + 2, size - 2);
    const bool label = tallora::detail::HasSumLabelByWords(line);
    if (tallora::detail::HasSumLabel(line) != label || tallora::detail::HasSumLabelByPairs(line) != label ||
        (tallora::detail::Ssse3Holds() && tallora::detail::HasSumLabelByNibbles(line) != label))
        std::abort();
    const std::size_t start = line.empty() ? 0 : data[0] % (line.size() + 1);
    const std::size_t end = start + data[1] % (line.size() - start + 1);
    const bool iban = tallora::detail::InIbanFromLineStart(line, start, end);
    bool capital = false;
    for (std::size_t i = start; i < end; ++i)
        capital = capital || (line[i] >= 'A' && line[i] <= 'Z');
    if (tallora::detail::InIban(line, start, end) != iban ||
        tallora::detail::InIbanOf(line, start, end, capital) != iban)
        std::abort();
    if (tallora::detail::DateAround(line, start, end) != tallora::detail::DateAroundByToken(line, start, end))
        std::abort();
    if (end > start && end <= 0xffff) {
        const tallora::LineRecord record{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end - start),
                                         tallora::LineStatus::Ok};
        for (const tallora::DecimalMark mark : {tallora::DecimalMark::Comma, tallora::DecimalMark::Point}) {
            const tallora::HintReader reader(tallora::NumberFormat{mark, ','}, tallora::ProbeLines(line));
            for (const double value : {1.5, 0.0}) {
                const tallora::LocalHints quick = reader.Local(line, record, value);
                const tallora::LocalHints full = reader.LocalByRules(line, record, value);
                if (quick.bits != full.bits || quick.flags != full.flags)
                    std::abort();
            }
        }
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the numbers of a text are written: which mark of the source is its decimal mark,
// and the decimal separator of number texts and of the written results.

#include <cstdint>

namespace tallora {

// The source text's decimal mark; the other of the two groups thousands.
enum class DecimalMark : std::uint8_t {
    Comma, // -34.413,44 (the check box clear, the default)
    Point, // -34,413.44 (the check box set, tallora-sum --point)
};

struct NumberFormat {
    DecimalMark decimalMark = DecimalMark::Comma;
    // The locale decimal separator: put into number texts for every decimal mark of
    // the source, and written in the results.
    char separator = ',';

    constexpr char DecimalChar() const noexcept { return decimalMark == DecimalMark::Point ? '.' : ','; }
    constexpr char GroupingChar() const noexcept { return decimalMark == DecimalMark::Point ? ',' : '.'; }

    friend constexpr bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

} // namespace tallora

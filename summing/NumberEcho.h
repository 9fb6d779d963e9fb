// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The written form of a converted number text, taken from the text itself where it
// is provably what FormatNumber writes for the text's value.

#include "summing/NumberTextDetail.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tallora::scan {

// Copies n <= 24 bytes with word moves that read and write only those bytes (the
// overlapping moves give the same bytes as one copy): inline, with none of a library
// call's cost for the few bytes of a number.
inline void CopyShort(char* to, const char* from, std::size_t n) noexcept
{
    if (n >= 8) {
        std::uint64_t a, b, c;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + (n >= 16 ? 8 : n - 8), 8);
        std::memcpy(&c, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + (n >= 16 ? 8 : n - 8), &b, 8);
        std::memcpy(to + n - 8, &c, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// Whether EchoNumberTextTo may be used with this separator: not a digit, a sign or a
// blank, which the text's form below could not tell from the number's own bytes or
// which the conversion reads otherwise (it skips blanks and takes a leading sign).
constexpr bool EchoSeparatorAllowed(char separator) noexcept
{
    return !(separator >= '0' && separator <= '9') && separator != '+' && separator != '-' && separator != ' ';
}

// For a number text of the form [sign] digits [separator digits], with at most 19
// digits in all, at most 15 significant ones (from the first digit that is not 0
// to the last), and a value of 10^-4 or more below 10^15 (or zero), writes what
// FormatNumber writes for its value (the text's leading zeros and the fraction's
// trailing zeros dropped, "0" before a separator with nothing in front, no "+",
// "-" only for a value that is not zero, no separator without digits after it)
// and returns its length; returns 0 for every other text, which the caller writes
// the general way. The buffer holds at least kMaxFormattedNumberLength bytes; the
// separator is one that EchoSeparatorAllowed allows.
//
// Why these are FormatNumber's bytes. Let V > 0 be the exact value of the digits,
// 10^(F-1) <= V < 10^F with -3 <= F <= 15, and D its significant digits (at most 15).
// - The conversion: up to 19 digits are one exact integer N below 2^64, divided once
//   by the exact power 10^f (f <= 19 fraction digits), rounded to extended, then to
//   double: |x - V| <= V (2^-64 + 2^-53 (1 + 2^-64)) < 1.111 10^-16 V. V < 10^F
//   with at most 15 significant digits means V <= 10^F (1 - 10^-15), so
//   10^(F-1) (1 - 1.2 10^-16) < |x| < 10^F.
// - FormatNumber's exponent E satisfies 10^(E-1) <= |x| < 10^(E+1), so E is F,
//   F - 1 or F - 2; its scale 18 - E lies in 3..23, a single multiplication by an
//   exact power, rounded to extended (2^-64), then to an integer (1/2); each
//   division by 10 while y >= 10^18 (at most twice) adds 2^-64 relative and 1/2
//   absolute in its own scale. With W = V 10^(18-E') for the E' the steps end with,
//   W <= 10^18, the final y (10^17 <= y < 10^18) is within
//   10^18 (1.111 10^-16 + 3 2^-64) + 0.5 + 0.05 + 0.005 < 113 of W.
// - W is D followed by zeros, a multiple of 1000 (D has at most 15 digits, and
//   W >= 10^17 - 113). Rounding half up at the 16th digit takes y / 1000 to the
//   nearest integer for a remainder below 500 or above it: |y - W| < 500 gives
//   exactly W / 1000. That is D followed by zeros, or 10^15 when W = 10^18, whose
//   carry gives the single digit 1 and E' + 1: in both cases the digits D with
//   exponent F, which is the fixed layout (-3 <= F <= 15) as written below.
// A value of zero (no digit but 0) is written "0" whatever its sign.
inline std::size_t EchoNumberTextTo(char* buffer, std::string_view text, char separator) noexcept
{
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const char* intFrom = p;
    while (p != end && isDigit(*p))
        ++p;
    const char* const intEnd = p;
    const char* fracFrom = p;
    const char* fracEnd = p;
    if (p != end && *p == separator) {
        fracFrom = ++p;
        while (p != end && isDigit(*p))
            ++p;
        fracEnd = p;
    } else if (intFrom == intEnd) {
        return 0; // no digit and no separator: not a number text that converts
    }
    if (p != end || (intEnd - intFrom) + (fracEnd - fracFrom) > 19)
        return 0;
    while (intFrom != intEnd && *intFrom == '0')
        ++intFrom;
    while (fracEnd != fracFrom && fracEnd[-1] == '0')
        --fracEnd;
    const auto intLength = static_cast<std::size_t>(intEnd - intFrom);
    const auto fracLength = static_cast<std::size_t>(fracEnd - fracFrom);
    char* out = buffer;
    if (intLength != 0) {
        // F = intLength; significant digits: all of them when the fraction has any,
        // else at most intLength
        if (intLength + fracLength > 15)
            return 0;
        if (negative)
            *out++ = '-';
        CopyShort(out, intFrom, intLength);
        out += intLength;
        if (fracLength != 0) {
            *out++ = separator;
            CopyShort(out, fracFrom, fracLength);
            out += fracLength;
        }
        return static_cast<std::size_t>(out - buffer);
    }
    if (fracLength == 0) {
        *out = '0';
        return 1;
    }
    // F = -(zeros after the separator)
    std::size_t zeros = 0;
    while (fracFrom[zeros] == '0')
        ++zeros;
    if (zeros > 3 || fracLength - zeros > 15)
        return 0;
    if (negative)
        *out++ = '-';
    *out++ = '0';
    *out++ = separator;
    CopyShort(out, fracFrom, fracLength);
    out += fracLength;
    return static_cast<std::size_t>(out - buffer);
}

} // namespace tallora::scan

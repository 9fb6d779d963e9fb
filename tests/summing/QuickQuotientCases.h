// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numerators whose quotient by 10^f lies next to a midpoint between two doubles, for
// the tests and the fuzzer of the quick quotient (detail::QuickShortNumber).
#include <cstdint>
#include <string>

namespace tallora::testing {

// The inverse of the odd a modulo 2^64 (Newton's iteration, each step doubles the
// correct low bits).
inline std::uint64_t InverseModTwo64(std::uint64_t a)
{
    std::uint64_t x = a; // correct to 3 bits for odd a
    for (int i = 0; i < 5; ++i)
        x *= 2 - a * x;
    return x;
}

inline std::uint64_t PowerOfFive(int f)
{
    std::uint64_t p = 1;
    for (int i = 0; i < f; ++i)
        p *= 5;
    return p;
}

// N with N / 10^f = m - c / (2^s 10^f) for a midpoint m = K 2^(e-53) of the binade
// [2^e, 2^(e+1)) (K odd, 2^53 < K < 2^54) and s = 53 - e - f, so that m 10^f - N is
// c / 2^s: c = 1 or -1 is the closest an N can come to m, larger odd c further off.
// pick chooses K among the candidates. Returns 0 where no such N below 2^53 exists
// (s outside 1 to 52, or the quotient's binade not reached).
inline std::uint64_t NearMidpoint(int f, int e, std::int64_t c, std::uint64_t pick)
{
    const int s = 53 - e - f;
    if (f < 1 || f > 22 || s < 1 || s > 52)
        return 0;
    const std::uint64_t mask = (std::uint64_t{1} << s) - 1;
    const std::uint64_t five = PowerOfFive(f);
    // K 5^f = c (mod 2^s)
    const std::uint64_t k0 = (static_cast<std::uint64_t>(c) * InverseModTwo64(five)) & mask;
    const std::uint64_t span = std::uint64_t{1} << (53 - s); // candidates K = k0 + t 2^s in (2^53, 2^54)
    const std::uint64_t k = (std::uint64_t{1} << 53) + k0 + ((pick % span) << s);
    if (k <= (std::uint64_t{1} << 53) || k >= (std::uint64_t{1} << 54) || (k & 1) == 0)
        return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(k) * five;
    const unsigned __int128 shifted = product - static_cast<unsigned __int128>(static_cast<__int128>(c));
    if ((shifted & mask) != 0)
        return 0;
    const unsigned __int128 n = shifted >> s;
    if (n == 0 || n >= (static_cast<unsigned __int128>(1) << 53))
        return 0;
    return static_cast<std::uint64_t>(n);
}

// The number text of n / 10^f with separator sep: at least one digit before it.
inline std::string QuotientText(std::uint64_t n, int f, char sep, bool negative)
{
    std::string digits = std::to_string(n);
    if (digits.size() <= static_cast<std::size_t>(f))
        digits.insert(0, static_cast<std::size_t>(f) + 1 - digits.size(), '0');
    if (f > 0)
        digits.insert(digits.size() - static_cast<std::size_t>(f), 1, sep);
    return negative ? "-" + digits : digits;
}

} // namespace tallora::testing

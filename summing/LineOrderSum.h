// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The additions of the adding run in line order.

#include "summing/Extended.h"
#include "summing/NumberTextDetail.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The speculative addition needs double arithmetic evaluated in double (SSE2 on
// x86-64, not the x87 unit's wider registers).
#if FLT_EVAL_METHOD == 0
#define TALLORA_HAVE_SPECULATIVE_ADD 1
#else
#define TALLORA_HAVE_SPECULATIVE_ADD 0
#endif

namespace tallora::scan {

// Adds the values in line order (kFailed: nothing to add) and lists the lines whose
// addition fails. The same step as TryAddToSum: the exact sum rounded to extended,
// then to double. On all cores this chain of additions is what the other threads
// wait for, so each step is one double addition on the chain (see
// NeedsExtendedStep), and the extended step is redone only where the two can differ.
void AddInLineOrder(double& total, const std::vector<double>& values, std::vector<std::size_t>& failed);

// The same with every step in extended arithmetic: on the x87 unit one loop of its
// own (the total stays in an x87 register, each value is added straight from memory,
// the sum is rounded to double by a store and loaded back, the exponent bits tell a
// failed line (NaN) and an overflow off the chain); the software type elsewhere.
// AddInLineOrder falls back to it when the double unit does not round to nearest.
void AddInLineOrderExtended(double& total, const std::vector<double>& values, std::vector<std::size_t>& failed);

// Both on the n values at v (line numbers in failed count from v).
void AddInLineOrder(double& total, const double* v, std::size_t n, std::vector<std::size_t>& failed);
void AddInLineOrderExtended(double& total, const double* v, std::size_t n, std::vector<std::size_t>& failed);

// True when double additions on this thread round to nearest, ties to even, with
// gradual underflow (no flush-to-zero, no denormals-are-zero): what the speculative
// addition relies on.
bool SpeculativeAddHolds() noexcept;

#if TALLORA_HAVE_SPECULATIVE_ADD
// Whether the double sum s = RN(t + v) may differ from the extended step of the
// number model (the exact sum rounded to extended, then to double, failing on
// overflow), for finite t and any v. False means s is that step's result, exactly.
//
// Why. Let x = t + v exactly, s = RN53(x), d = RN53(RN64(x)) (RN53, RN64: rounding
// to nearest even into double and into extended).
// (1) d != s only where RN64(x) is a midpoint m of two adjacent doubles and x != m.
//     RN53 and RN64 are monotone and every midpoint is an extended number (54
//     bits), so RN64 maps it to itself. If RN64(x) lies strictly between two
//     adjacent midpoints, x does too (x <= m1 would give RN64(x) <= m1, likewise
//     above m2), and both roundings give the one double between them; if
//     RN64(x) = x, nothing is rounded twice. The top midpoint 2^1024 - 2^970,
//     from where rounding overflows, counts as a midpoint here: overflow too can
//     differ only there.
// (2) In that case |x - m| <= ulp64/2 = 2^(j-64), where 2^j <= m < 2^(j+1) (x lies
//     in the same binade: the power of two nearest to m is farther away than an
//     extended ulp). s is a double next to m, s = m +- 2^(j-53), so the error
//     e = x - s satisfies |e| >= 2^(j-53) - 2^(j-64) = 2^(j-54) (2 - 2^-10).
//     Moreover s is the odd one of the two doubles beside m (d, the tie's result,
//     is the even one and differs from s), so s is no power of two: 2^j < |s| <
//     2^(j+1), and the exponent of s is j. (The largest double is odd: an
//     overflow that only the extended step makes has s = the largest double.)
//     Below 2^-1022 nothing of this happens: x is then a multiple of 2^-1074, a
//     double, and e = 0.
// (3) e is computed exactly by TwoSum (six additions, exact in binary with rounding
//     to nearest, gradual underflow included, as long as no step overflows). If s
//     is infinite or NaN, s - (s - t) is NaN and so is e; any other step that
//     overflowed would leave e infinite or NaN: flagged by (4) in every case.
// (4) The test compares |e| 2^54 with 2^J (2 - 2^-10), 2^J the power of two of |s|
//     (its exponent bits), both as bit patterns: for non-negative doubles their
//     order is the order of the values. Adding 54 << 52 to the bits of |e|
//     multiplies a normal |e| by 2^54 exactly and never makes a subnormal one
//     smaller; the sums stay below 2^64, and patterns beyond the largest double
//     keep counting up in the same order. A NaN e lies above every threshold
//     (flagged). Every |s| below 2^-969 (zero included) is flagged, e = 0 or not.
// So an unflagged step has no overflow and d = s. The flagged band, besides
// overflow and NaN, is |e| >= ulp/2 (1 - 2^-11): about one step in 2048 of random
// roundings, plus zero sums and sums near the bottom of the range.
inline bool NeedsExtendedStep(double t, double v, double s) noexcept
{
    const double bv = s - t;
    const double e = (t - (s - bv)) + (v - bv);
    std::uint64_t sBits, eBits;
    std::memcpy(&sBits, &s, 8);
    std::memcpy(&eBits, &e, 8);
    constexpr std::uint64_t kMagnitude = 0x7FFFFFFFFFFFFFFFu;
    constexpr std::uint64_t kExponent = 0x7FF0000000000000u;
    const std::uint64_t threshold = (sBits & kExponent) | (std::uint64_t{0x3FF} << 42);
    return (eBits & kMagnitude) + (std::uint64_t{54} << 52) >= threshold;
}

// detail::AddToSumWith<Extended>(total, value) with the total in and out by value:
// the new total (the old one where the sum overflows) and whether it was added. Out
// of line and by value, so that a loop that takes it now and then need not hand the
// extended step the address of its running total.
struct ExtendedSum {
    double total;
    bool added;
};
ExtendedSum AddInExtended(double total, double value) noexcept;
// The same on a running total in a variable of the caller's (inline: the variable's
// address goes no further).
inline bool AddExtended(double& total, double value) noexcept
{
    const ExtendedSum sum = AddInExtended(total, value);
    total = sum.total;
    return sum.added;
}

// One step of the running total as TryAddToSum does it (false on overflow, total
// untouched), for a value that converted (not NaN), on a thread where
// SpeculativeAddHolds().
inline bool AddSpeculative(double& total, double value) noexcept
{
    const double s = total + value;
    if (!NeedsExtendedStep(total, value, s)) [[likely]] {
        total = s;
        return true;
    }
    return AddExtended(total, value);
}
#endif

// One step of the running total (false on overflow, total untouched) for a value
// that converted: speculative where SpeculativeAddHolds() said so, else extended.
inline bool AddStep(double& total, double value, [[maybe_unused]] bool speculative) noexcept
{
#if TALLORA_HAVE_SPECULATIVE_ADD
    if (speculative)
        return AddSpeculative(total, value);
    return AddExtended(total, value); // out of line: see AddInExtended
#else
    return detail::AddToSumWith<Extended>(total, value);
#endif
}

} // namespace tallora::scan

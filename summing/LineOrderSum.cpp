// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/LineOrderSum.h"

#include "summing/Extended.h"
#include "summing/NumberText.h"

#include <cfenv>
#include <cstdint>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tallora::scan {

bool SpeculativeAddHolds() noexcept
{
#if !TALLORA_HAVE_SPECULATIVE_ADD
    return false;
#elif defined(__SSE2__)
    // MXCSR: rounding control (bits 13-14) nearest, flush-to-zero (bit 15) and
    // denormals-are-zero (bit 6) off.
    return (_mm_getcsr() & 0xE040u) == 0;
#else
    // The rounding mode; flush-to-zero, where the unit has it, is off unless a
    // program turns it on, which nothing here does.
    return std::fegetround() == FE_TONEAREST;
#endif
}

void AddInLineOrderExtended(double& total, const std::vector<double>& values, std::vector<std::size_t>& failed)
{
    EnsureExtendedPrecision(); // as TryAddToSum checks it for its thread
    failed.clear();
    const double* const v = values.data();
    const std::size_t n = values.size();
#if TALLORA_USES_HARD_EXTENDED && defined(__x86_64__)
    std::size_t i = 0;
    while (i < n) {
        // Adds v[i], v[i + 1], ... until a line fails (NaN value or overflow); i then
        // names that line.
        std::uint64_t stored, bits;
        __asm__ volatile("fldl %[t]\n\t" // the total stays in st(0) for the whole loop
                         "1:\n\t"
                         "cmpq %[n], %[i]\n\t"
                         "jae 3f\n\t"
                         "movq (%[v],%[i],8), %[s]\n\t"
                         "addq %[s], %[s]\n\t"   // drop the sign: above the infinity bits is a NaN,
                         "cmpq %[inf], %[s]\n\t" // a line that failed to convert
                         "ja 3f\n\t"
                         "fld %%st(0)\n\t"
                         "faddl (%[v],%[i],8)\n\t" // the exact double into extended, rounded to nearest
                         "fstpl %[sum]\n\t"        // rounded to double
                         "movq %[sum], %[s]\n\t"
                         "addq %[s], %[s]\n\t"
                         "cmpq %[inf], %[s]\n\t"
                         "jae 3f\n\t" // overflow: the total stays as it was
                         "fstp %%st(0)\n\t"
                         "fldl %[sum]\n\t"
                         "incq %[i]\n\t"
                         "jmp 1b\n"
                         "3:\n\t"
                         "fstpl %[t]\n"
                         : [i] "+r"(i), [t] "+m"(total), [sum] "=m"(stored), [s] "=&r"(bits)
                         : [v] "r"(v), [n] "r"(n), [inf] "r"(std::uint64_t{0xFFE0000000000000u})
                         : "cc", "memory", "st");
        if (i < n) {
            if (v[i] == v[i])
                failed.push_back(i);
            ++i;
        }
    }
#else
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] == v[i] && !detail::AddToSumWith<Extended>(total, v[i]))
            failed.push_back(i);
#endif
}

void AddInLineOrder(double& total, const std::vector<double>& values, std::vector<std::size_t>& failed)
{
#if TALLORA_HAVE_SPECULATIVE_ADD
    if (!SpeculativeAddHolds()) {
        AddInLineOrderExtended(total, values, failed);
        return;
    }
    EnsureExtendedPrecision(); // for the steps redone in extended
    failed.clear();
    const double* const v = values.data();
    const std::size_t n = values.size();
    // The chain is one double addition a line; the check of each step (NaN, overflow,
    // the band where the extended step may round otherwise) depends on it but is not
    // on it, and its branch is almost never taken.
    double t = total;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = t + v[i];
        if (!NeedsExtendedStep(t, v[i], s)) [[likely]] {
            t = s;
            continue;
        }
        if (v[i] == v[i] && !detail::AddToSumWith<Extended>(t, v[i]))
            failed.push_back(i);
    }
    total = t;
#else
    AddInLineOrderExtended(total, values, failed);
#endif
}

} // namespace tallora::scan

// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/LineOrderSum.h"

#include "summing/Extended.h"
#include "summing/NumberText.h"

#include "summing/WideScan.h"

#include <cfenv>
#include <cstdint>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if TALLORA_HAVE_SPECULATIVE_ADD && TALLORA_WIDE_SCAN_BUILT
#include <immintrin.h>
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

#if TALLORA_HAVE_SPECULATIVE_ADD
ExtendedSum AddInExtended(double total, double value) noexcept
{
    const bool added = detail::AddToSumWith<Extended>(total, value); // total untouched where not
    return {total, added};
}
#endif

void AddInLineOrderExtended(double& total, const std::vector<double>& values, std::vector<std::size_t>& failed)
{
    AddInLineOrderExtended(total, values.data(), values.size(), failed);
}

void AddInLineOrderExtended(double& total, const double* v, std::size_t n, std::vector<std::size_t>& failed)
{
    EnsureExtendedPrecision(); // as TryAddToSum checks it for its thread
    failed.clear();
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

#if TALLORA_HAVE_SPECULATIVE_ADD
namespace {

// The speculative loop of AddInLineOrder from line from on, with the running total t
// (the extended step redone where NeedsExtendedStep says so); adds to failed.
double AddSpeculativeFrom(double t, const double* v, std::size_t from, std::size_t n, std::vector<std::size_t>& failed)
{
    for (std::size_t i = from; i < n; ++i) {
        const double s = t + v[i];
        if (!NeedsExtendedStep(t, v[i], s)) [[likely]] {
            t = s;
            continue;
        }
        if (v[i] == v[i] && !detail::AddToSumWith<Extended>(t, v[i]))
            failed.push_back(i);
    }
    return t;
}

#if TALLORA_WIDE_SCAN_BUILT
// The same in chunks, on a CPU with the wide scan's registers: the chain of double
// additions first, each line's value or, for a line that did not convert (NaN), -0.0,
// then NeedsExtendedStep for eight steps at a time beside it; where a step of the
// chunk is flagged, AddSpeculativeFrom takes the chunk over from that step.
//
// Why the same total and the same failed lines. t + (-0.0) is t for every finite t
// (+0.0 + -0.0 is +0.0 when rounding to nearest), which is what skipping the line
// leaves, and -0.0 is a finite value, so NeedsExtendedStep's proof covers the step:
// unflagged, its double sum is the extended step's, t itself. So as long as no step
// is flagged, every sum of the chain is the running total the loop would have (by
// induction from the chunk's start), and no line failed. At the first flagged step j
// the chain's sum in front of it is that total, and AddSpeculativeFrom goes on from
// there with the lines' own values, exactly as the loop does from j (the chain's
// later sums are not used). The flags are the scalar test's: the same operations on
// the same doubles (subtractions and additions, no contraction into FMA in
// intrinsics), the exponent and magnitude bits compared as unsigned integers.
TALLORA_WIDE_TARGET double AddWideChunks(double t, const double* v, std::size_t n, std::vector<std::size_t>& failed)
{
    constexpr std::size_t kChunk = 256;
    alignas(64) double sums[kChunk + 8]; // sums[0]: the total in front of the chunk
    alignas(64) double added[kChunk];
    const __m512d negativeZero = _mm512_set1_pd(-0.0);
    const __m512i magnitude = _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF);
    const __m512i exponent = _mm512_set1_epi64(0x7FF0000000000000);
    const __m512i band = _mm512_set1_epi64(std::int64_t{0x3FF} << 42);
    const __m512i scale = _mm512_set1_epi64(std::int64_t{54} << 52);
    std::size_t at = 0;
    while (n - at >= kChunk) {
        const double* const c = v + at;
        for (std::size_t i = 0; i < kChunk; i += 8) {
            const __m512d x = _mm512_loadu_pd(c + i);
            _mm512_store_pd(added + i, _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, x, _CMP_ORD_Q), negativeZero, x));
        }
        sums[0] = t;
        double s = t;
        for (std::size_t i = 0; i < kChunk; ++i) {
            s += added[i];
            sums[i + 1] = s;
        }
        std::uint32_t first = kChunk; // the first flagged step
        for (std::size_t i = 0; i < kChunk; i += 8) {
            const __m512d before = _mm512_loadu_pd(sums + i);
            const __m512d sum = _mm512_loadu_pd(sums + i + 1);
            const __m512d value = _mm512_load_pd(added + i);
            const __m512d bv = _mm512_sub_pd(sum, before);
            const __m512d e = _mm512_add_pd(_mm512_sub_pd(before, _mm512_sub_pd(sum, bv)), _mm512_sub_pd(value, bv));
            const __m512i threshold = _mm512_or_si512(_mm512_and_si512(_mm512_castpd_si512(sum), exponent), band);
            const __m512i scaled = _mm512_add_epi64(_mm512_and_si512(_mm512_castpd_si512(e), magnitude), scale);
            const __mmask8 flagged = _mm512_cmpge_epu64_mask(scaled, threshold);
            if (flagged != 0) [[unlikely]] {
                first = static_cast<std::uint32_t>(i + _tzcnt_u32(flagged));
                break;
            }
        }
        if (first == kChunk) [[likely]] {
            t = sums[kChunk];
        } else {
            // the lines' failed indices count from v
            const std::size_t base = failed.size();
            t = AddSpeculativeFrom(sums[first], c, first, kChunk, failed);
            for (std::size_t k = base; k < failed.size(); ++k)
                failed[k] += at;
        }
        at += kChunk;
    }
    const std::size_t base = failed.size();
    t = AddSpeculativeFrom(t, v + at, 0, n - at, failed);
    for (std::size_t k = base; k < failed.size(); ++k)
        failed[k] += at;
    return t;
}
#endif

} // namespace
#endif

void AddInLineOrder(double& total, const std::vector<double>& values, std::vector<std::size_t>& failed)
{
    AddInLineOrder(total, values.data(), values.size(), failed);
}

void AddInLineOrder(double& total, const double* v, std::size_t n, std::vector<std::size_t>& failed)
{
#if TALLORA_HAVE_SPECULATIVE_ADD
    if (!SpeculativeAddHolds()) {
        AddInLineOrderExtended(total, v, n, failed);
        return;
    }
    EnsureExtendedPrecision(); // for the steps redone in extended
    failed.clear();
    // The chain is one double addition a line; the check of each step (NaN, overflow,
    // the band where the extended step may round otherwise) depends on it but is not
    // on it, and its branch is almost never taken.
#if TALLORA_WIDE_SCAN_BUILT
    if (WideScanOn()) {
        total = AddWideChunks(total, v, n, failed);
        return;
    }
#endif
    total = AddSpeculativeFrom(total, v, 0, n, failed);
#else
    AddInLineOrderExtended(total, v, n, failed);
#endif
}

} // namespace tallora::scan

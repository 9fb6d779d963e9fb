// SPDX-License-Identifier: GPL-3.0-or-later
// The fused scan and the line-break search with 64-byte vector registers (AVX-512),
// for CPUs that have them; every other CPU keeps the portable code of
// LineConverter.h and LineList.cpp.

#include "summing/WideScan.h"

#include "summing/WideScanDetail.h"

#include <atomic>
#include <cstdint>

#if TALLORA_WIDE_SCAN_BUILT
#include <cpuid.h>
#endif

namespace tallora::scan {

#if TALLORA_WIDE_SCAN_BUILT

namespace {

// LZCNT needs its own check because a CPU without it runs the same encoding as BSR, without a
// fault, and gives the bit's index instead of the zeros above it. For a highest bit 5, WideCore's
// 63 - lzcnt is 63 - 58 = 5; with BSR it would be 63 - 5 = 58.
bool CpuHasLzcnt() noexcept
{
    // CPUID 0x80000001, ECX bit 5 (ABM: LZCNT)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && ((ecx >> 5) & 1u) != 0;
}

bool CpuHasWideScan() noexcept
{
    // Needed because kWideScan is set during static initialisation, possibly before the compiler's
    // runtime has filled in its CPU data.
    __builtin_cpu_init();
    // Keep this list equal to TALLORA_WIDE_FEATURES: a feature named only there could be used on a
    // CPU that lacks it.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("fma") && CpuHasLzcnt();
}

} // namespace

const bool kWideScan = CpuHasWideScan();

bool WideFusedValue(std::string_view line, const WideScanChars& chars, char* textBuffer, std::string_view& text,
                    double& value, char* echo, std::size_t* echoed) noexcept
{
    return wide::WideFused<true>(line, chars, textBuffer, &text, value, echo, echoed);
}

bool WideFusedValueSpan(std::string_view line, const WideScanChars& chars, char* textBuffer, std::string_view& text,
                        double& value, ScanSpan& span, char* echo, std::size_t* echoed) noexcept
{
    return wide::WideFused<true>(line, chars, textBuffer, &text, value, echo, echoed, &span);
}

bool WideFusedValueOnly(std::string_view line, const WideScanChars& chars, double& value) noexcept
{
    // A real view, not null: for a line its window does not decide, Narrow passes *text on to
    // FusedValue even without text.
    std::string_view unused;
    return wide::WideFused<false>(line, chars, nullptr, &unused, value, nullptr, nullptr);
}

const char* WideLineBreakOrNul(const char* p, const char* end) noexcept
{
    return wide::WideFindLineBreakOrNul(p, end);
}

#else

const bool kWideScan = false;

bool WideFusedValue(std::string_view, const WideScanChars&, char*, std::string_view&, double&, char*,
                    std::size_t*) noexcept
{
    return false;
}

bool WideFusedValueSpan(std::string_view, const WideScanChars&, char*, std::string_view&, double&, ScanSpan&, char*,
                        std::size_t*) noexcept
{
    return false;
}

bool WideFusedValueOnly(std::string_view, const WideScanChars&, double&) noexcept
{
    return false;
}

const char* WideLineBreakOrNul(const char*, const char* end) noexcept
{
    return end;
}

#endif

namespace {
// Relaxed order is enough, since the flag publishes no other data.
std::atomic<bool> gWideOn{true}; // switched by UseWideScan only
} // namespace

bool WideScanOn() noexcept
{
    // Both must hold, so UseWideScan(true) cannot turn the wide way on where the CPU lacks it.
    return kWideScan && gWideOn.load(std::memory_order_relaxed);
}

bool UseWideScan(bool on) noexcept
{
    // The effective state, not the raw flag: without CPU support this is false even while gWideOn
    // is true.
    const bool before = WideScanOn();
    gWideOn.store(on, std::memory_order_relaxed);
    return before;
}

} // namespace tallora::scan

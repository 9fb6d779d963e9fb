// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fused scan and the line-break search on 64-byte vector registers, chosen at run
// time where the CPU has them (kWideScan); they give the portable code's results.

#include <cstddef>
#include <string_view>

// Built for x86-64 with GCC or clang. (The address sanitizer checks a masked load's
// bytes lane by lane, or, with GCC, not at all: its masked-off bytes report nothing.)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALLORA_WIDE_SCAN_BUILT 1
#else
#define TALLORA_WIDE_SCAN_BUILT 0
#endif

#if TALLORA_WIDE_SCAN_BUILT
// Functions built for the CPUs that kWideScan accepts.
// The steps of the per-line work go into the loops that call them, whatever their size.
#define TALLORA_WIDE_INLINE inline __attribute__((always_inline))
#define TALLORA_WIDE_FEATURES "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt,fma"
#define TALLORA_WIDE_TARGET __attribute__((target(TALLORA_WIDE_FEATURES)))
// The same for a lambda inside such a function (written after its parameter list),
// inlined into it.
#define TALLORA_WIDE_TARGET_LAMBDA __attribute__((always_inline, target(TALLORA_WIDE_FEATURES)))
#endif

namespace tallora::scan {

// True when this CPU runs the functions below (AVX-512 F, BW, VL, VBMI, VBMI2, BMI1,
// BMI2, LZCNT, POPCNT, FMA, with the system saving the registers). Set during static
// initialisation; false before.
extern const bool kWideScan;

// Whether the scan takes the wide way: kWideScan, unless switched off. Converters read
// it when they are made, the line-break search on every call.
bool WideScanOn() noexcept;

// For tests, which compare both ways on one machine: switches the wide way off (false)
// or back on where the CPU has it (true); returns what was set before. Call it only
// while no run is in progress.
bool UseWideScan(bool on) noexcept;

// The classes of a line's bytes for the wide scan, from its format.
struct WideScanChars {
    const unsigned char* byteClass; // the scan table, for lines the window does not hold
    char decimal;                   // the source's decimal mark
    char grouping;                  // the source's grouping mark
    char separator;                 // written for every decimal mark; ShortWaySeparator
};

// FusedValue(line, ...) with its text built at textBuffer (kMaxLineBytes bytes), on a
// CPU with kWideScan: the same result, value and text; besides, true for a line
// without a digit or a decimal mark, with the general way's value for it (kFailed)
// and its empty text. Where it returns true and echo
// is not null, also sets echoed to what EchoNumberTextTo(echo, text, separator)
// returns and writes those bytes at echo (kMaxFormattedNumberLength bytes; the bytes
// behind the echo may be overwritten).
bool WideFusedValue(std::string_view line, const WideScanChars& chars, char* textBuffer, std::string_view& text,
                    double& value, char* echo = nullptr, std::size_t* echoed = nullptr) noexcept;
// The same without the text.
bool WideFusedValueOnly(std::string_view line, const WideScanChars& chars, double& value) noexcept;
// WideFusedValue with where in the line the number stands: where it returns true,
// FusedValueSpan's value, text and span (and the echo as above); false for a line
// without a digit too, which FusedValueSpan leaves to the general way as well.
struct ScanSpan;
bool WideFusedValueSpan(std::string_view line, const WideScanChars& chars, char* textBuffer, std::string_view& text,
                        double& value, ScanSpan& span, char* echo = nullptr, std::size_t* echoed = nullptr) noexcept;

// FindLineBreakOrNul, on a CPU with kWideScan.
const char* WideLineBreakOrNul(const char* p, const char* end) noexcept;

} // namespace tallora::scan

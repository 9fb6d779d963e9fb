// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wide scan's steps, inline, for the files that build loops of their own from
// them (built for the wide target: call them only where kWideScan holds, from
// functions built with TALLORA_WIDE_TARGET).

#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/NumberEcho.h"
#include "summing/NumberText.h"
#include "summing/NumberTextDetail.h"
#include "summing/ResultWriter.h"
#include "summing/WideScan.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if TALLORA_WIDE_SCAN_BUILT
#include <immintrin.h>
// GCC's _mm512_castsi512_si256 takes its upper half from _mm256_undefined_si256, which
// its flow analysis reports as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tallora::scan::wide {

// The bytes of a line's last 64 as one register, byte 63 the line's last byte; the
// bytes in front of a shorter line read as 0. The masked load touches no byte
// outside the line (AVX-512 suppresses faults in masked-off bytes), so a line at the
// very start of a mapping, right behind an unreadable page, is read safely.
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE __m512i LineWindow(const char* data, std::size_t size) noexcept
{
    const unsigned inWindow = size < 64 ? static_cast<unsigned>(size) : 64u;
    const __mmask64 load = ~_bzhi_u64(~std::uint64_t{0}, 64 - inWindow); // the top inWindow bytes
    // data + size - 64 may lie before the line: as an address only, never read there
    const auto from = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(data) + size - 64);
    return _mm512_maskz_loadu_epi8(load, from);
}

// FusedValue's result for the line from its window, as masks: bit i stands for byte
// i of the window. Why the same, step by step (FusedValue walks from the end):
// - Its first loop stops at the last digit, counting decimal marks on the way: last
//   is the highest digit bit, `after` the marks above it. No digit in a line that
//   lies whole in the window (bytes in front read as 0, which is no digit): false,
//   as there, and the general way decides, but for a line without a decimal mark
//   either, which is decided here (see there). A longer line whose window holds no
//   digit: FusedValue decides.
// - Its second loop goes down through digits and both marks until another byte (or
//   the line's start): below holds the bytes under last that are none of these, its
//   highest bit b is where the loop stops; the window's 0 bytes in front of a short
//   line stop it at the line's start, as the loop's end does, and they are no sign.
//   When the window holds none (b = -1) in a longer line, the number may go on in
//   front of the window: FusedValue decides.
// - The loop returns false on the 20th digit and on a second mark (counting those
//   after the last digit). Both only return false, so whichever it meets first, the
//   result is false exactly when the span (b, last] holds more than 19 digits or the
//   span and `after` more than one mark, which the counts below test.
// - The fraction: the digits found before the mark, i.e. the digits above it; a
//   mark after the last digit leaves it 0, as there.
// - The sign: the byte at b, when it is '-' ("+" changes nothing).
// - The digits' integer: the sum of d * 10^n for the digit with n digits after it in
//   the span. compress puts the span's digits in text order into the low bytes, the
//   rotation by count moves them to the top of a 32-byte frame (the digit with n
//   digits after it at byte 31 - n, zeros in front), and the multiply-adds form
//   2-, 4- and 8-digit groups of that frame: d0 * 10 + d1 <= 99, * 100 + ... < 10^4,
//   * 10^4 + ... < 10^8, each in its lane without overflow. The frame's bytes 0 to
//   12 are 0 (count <= 19), so its bytes 8 to 15, 16 to 23 and 24 to 31 give the
//   integer as o1 10^16 + o2 10^8 + o3, exact below 10^19 < 2^64.
// - The text: ScanNumberText's bytes in text order are the sign at b (when one is),
//   the span's digits and marks, and the mark after the last digit; every mark
//   written as the separator. The same mask compresses them.
// - The value: QuickShortNumber with the FMA residual (what TryValueOfDigits takes
//   on a CPU with FMA, which this one has), else TryValueOfDigits itself.
// FusedValue for a line the window does not decide, with its echo where asked for.
template <bool kText>
inline bool Narrow(std::string_view line, const WideScanChars& chars, char* textBuffer, std::string_view* text,
                   double& value, char* echo, std::size_t* echoed) noexcept
{
    if constexpr (kText) {
        if (!FusedValue<true>(line, chars.byteClass, chars.separator, textBuffer + kMaxLineBytes, *text, value))
            return false;
        if (echo)
            *echoed = EchoNumberTextTo(echo, *text, chars.separator);
        return true;
    } else {
        return FusedValue<false>(line, chars.byteClass, chars.separator, nullptr, *text, value);
    }
}

// QuickQuotientHolds(q, r, d) without its branches, for a q >= 0 from a division of
// digits by a power of ten (the ones taken: r == 0, a quotient divisible by the power
// or not, goes either way on a few lines in a hundred, and is mispredicted on those).
// The same boolean: QuickQuotientHolds is r == 0, or else neither a power of two nor
// |r| >= d t; here r == 0 or (not a power of two and |r| < d t). Where r == 0 both
// are true; elsewhere both are the second term, with the same q, t and comparison.
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE bool WideQuotientHolds(double q, double r, double d) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, &q, 8);
    const std::uint64_t tBits = ((bits & 0x7FF0000000000000u) - (std::uint64_t{54} << 52)) | 0x000FF80000000000u;
    double t;
    std::memcpy(&t, &tBits, 8);
    const bool inBand = std::fabs(r) < d * t;
    const bool powerOfTwo = (bits & 0x000FFFFFFFFFFFFFu) == 0;
    return static_cast<bool>(static_cast<unsigned>(r == 0) | (static_cast<unsigned>(!powerOfTwo) & inBand));
}

// QuickShortNumber with the FMA residual, built for this target so that the residual
// is one instruction (fnmadd: n - q d rounded once, the same as fma(-q, d, n)): the same
// steps, in the same order, and so the same decision and value. The decision is
// WideQuotientHolds, the same boolean as QuickQuotientHolds; the sign goes in without
// a branch (signBit: 2^63 for a negative number, else 0): q >= 0 (digits and the
// power are), so its sign bit is clear, and setting it is the negation (-0 for a
// zero, as -q gives).
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE bool WideQuickQuotient(std::uint64_t digits, int fraction,
                                                               std::uint64_t signBit, double& value) noexcept
{
    if constexpr (!detail::kQuickQuotientBuilt)
        return false;
    if (digits >= (std::uint64_t{1} << 53) || fraction > detail::kQuickPowerMax)
        return false;
    const double num = static_cast<double>(digits); // exact
    double q = num;
    if (fraction != 0) {
        const double d = detail::kQuickPowers[fraction].value;
        q = num / d;
        const double r = _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(q), _mm_set_sd(d), _mm_set_sd(num)));
        if (!WideQuotientHolds(q, r, d)) [[unlikely]]
            return false;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &q, 8);
    bits |= signBit;
    std::memcpy(&value, &bits, 8);
    return true;
}

// FusedValue's result for the line from its window, as masks: bit i stands for byte
// i of the window. Why the same, step by step (FusedValue walks from the end):
// - Its first loop stops at the last digit, counting decimal marks on the way: last
//   is the highest digit bit, `after` the marks above it. No digit in a line that
//   lies whole in the window (bytes in front read as 0, which is no digit): false,
//   as there, and the general way decides, but for a line without a decimal mark
//   either, which is decided here (see there). A longer line whose window holds no
//   digit: FusedValue decides.
// - Its second loop goes down through digits and both marks until another byte (or
//   the line's start): below holds the bytes under last that are none of these, its
//   highest bit b is where the loop stops; the window's 0 bytes in front of a short
//   line stop it at the line's start, as the loop's end does, and they are no sign.
//   When the window holds none (b = -1) in a longer line, the number may go on in
//   front of the window: FusedValue decides.
// - The loop returns false on the 20th digit and on a second mark (counting those
//   after the last digit). Both only return false, so whichever it meets first, the
//   result is false exactly when the span (b, last] holds more than 19 digits or the
//   span and `after` more than one mark, which the counts below test.
// - The fraction: the digits found before the mark, i.e. the digits above it; a
//   mark after the last digit leaves it 0, as there.
// - The sign: the byte at b, when it is '-' ("+" changes nothing).
// - The digits' integer: the sum of d * 10^n for the digit with n digits after it in
//   the span. compress puts the span's digits in text order into the low bytes, the
//   rotation by count moves them to the top of a 32-byte frame (the digit with n
//   digits after it at byte 31 - n, zeros in front), and the multiply-adds form
//   2-, 4- and 8-digit groups of that frame: d0 * 10 + d1 <= 99, * 100 + ... < 10^4,
//   * 10^4 + ... < 10^8, each in its lane without overflow. The frame's bytes 0 to
//   12 are 0 (count <= 19), so its bytes 8 to 15, 16 to 23 and 24 to 31 give the
//   integer as o1 10^16 + o2 10^8 + o3, exact below 10^19 < 2^64.
// - The text: ScanNumberText's bytes in text order are the sign at b (when one is),
//   the span's digits and marks, and the mark after the last digit; every mark
//   written as the separator. The same mask compresses them.
// - The value: WideQuickQuotient (what TryValueOfDigits takes on a CPU with FMA,
//   which this one has), else TryValueOfDigits itself.
//
// With echo, also what EchoNumberTextTo(echo, text, separator) writes and returns
// (echoed; at least kMaxFormattedNumberLength bytes at echo). Why the same bytes: the
// text is [sign] digits [separator digits] (at most 19 digits, a separator that
// EchoSeparatorAllowed allows, as ShortWaySeparator implies), and each of its parts is
// one mask of window bytes in the same order: the sign the byte at b; the integer
// digits the span's digits below its mark (all of them without a mark in the span:
// a mark after the last digit leaves the fraction empty, as a text ending in the
// separator does); the fraction digits those above the mark. EchoNumberTextTo drops
// the integer digits in front of its first digit that is not '0' (intKeep) and the
// fraction digits behind its last one (fracKeep), and writes: for a non-empty
// integer with at most 15 digits kept in all, [-] integer [separator fraction, if
// any kept]; for an empty one with an empty fraction "0"; else, with at most 3 '0'
// digits in front of the fraction's first significant one and at most 15 digits
// from there, [-] "0" separator fraction. The prefix ("-", "0", "-0" or nothing) is
// stored first, then the kept bytes (the mark as the separator) behind it, in text
// order; every other case gives 0 (the caller formats the value).
// w is the line's window (LineWindow), whole says the line lies in it whole.
template <bool kText>
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE bool
WideCore(__m512i w, bool whole, std::string_view line, const WideScanChars& chars, char* textBuffer,
         std::string_view* text, double& value, char* echo, std::size_t* echoed) noexcept
{
    const std::uint64_t digit = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(w, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const std::uint64_t mark = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8(chars.decimal));
    const std::uint64_t group = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8(chars.grouping));
    if (digit == 0) [[unlikely]] {
        if (!whole)
            return Narrow<kText>(line, chars, textBuffer, text, value, echo, echoed);
        if (mark != 0)
            return false;
        // No digit and no decimal mark: ScanNumberText takes nothing, and the empty
        // text does not convert (TryParseNumberText: Invalid), so the value is kFailed.
        value = kFailed;
        if constexpr (kText)
            *text = {};
        if (echo)
            *echoed = 0;
        return true;
    }
    const unsigned last = 63u - static_cast<unsigned>(_lzcnt_u64(digit));
    const std::uint64_t after = (mark >> last) >> 1;
    const std::uint64_t below = _bzhi_u64(~(digit | mark | group), last);
    if (below == 0 && !whole) [[unlikely]]
        return Narrow<kText>(line, chars, textBuffer, text, value, echo, echoed);
    // b + 1: the span's lowest bit (0 when the span reaches the window's start)
    const unsigned from = below != 0 ? 64u - static_cast<unsigned>(_lzcnt_u64(below)) : 0u;
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::uint64_t span = _bzhi_u64(kAll, last + 1) & ~_bzhi_u64(kAll, from);
    const std::uint64_t digits = digit & span;
    const std::uint64_t marksIn = mark & span;
    const auto count = static_cast<unsigned>(_mm_popcnt_u64(digits));
    if (count > 19 || _mm_popcnt_u64(marksIn) + _mm_popcnt_u64(after) > 1)
        return false;
    const int fraction = marksIn != 0 ? static_cast<int>(_mm_popcnt_u64(digits >> _tzcnt_u64(marksIn))) : 0;
    const std::uint64_t atB = from != 0 ? std::uint64_t{1} << (from - 1) : 0; // the byte at b
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8('-'));
    // the sign as the value's sign bit (2^63 or 0), made from the masks as a 64-bit
    // word: a bool spilled as a byte and read back into the word stalls the value
    // (a wider load than the store it reads, measured on the workers' loop)
    const std::uint64_t signBit = _pext_u64(minus, atB) << 63;
    const bool negative = signBit != 0;

    const __m256i packed = _mm512_castsi512_si256(_mm512_maskz_compress_epi8(digits, w));
    const __m256i iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                          22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i rotate = _mm256_add_epi8(iota, _mm256_set1_epi8(static_cast<char>(count)));
    const __mmask32 top = ~_bzhi_u32(~0u, 32 - count); // the frame's top count bytes
    const __m256i frame = _mm256_maskz_permutexvar_epi8(top, rotate, _mm256_sub_epi8(packed, _mm256_set1_epi8('0')));
    const __m256i pairs = _mm256_maddubs_epi16(frame, _mm256_set1_epi16(0x010A));  // (10, 1)
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064)); // (100, 1)
    const __m256i octs =
        _mm256_madd_epi16(_mm256_packus_epi32(quads, quads), _mm256_set1_epi32(0x00012710)); // (10^4, 1)
    const auto o1 = static_cast<std::uint32_t>(_mm256_extract_epi32(octs, 1));
    const auto o2 = static_cast<std::uint32_t>(_mm256_extract_epi32(octs, 4));
    const auto o3 = static_cast<std::uint32_t>(_mm256_extract_epi32(octs, 5));
    const std::uint64_t integer = o1 * std::uint64_t{10000000000000000u} + o2 * std::uint64_t{100000000u} + o3;

    const __m512i written = _mm512_mask_mov_epi8(w, mark, _mm512_set1_epi8(chars.separator));
    if constexpr (kText) {
        const std::uint64_t sign = minus | _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8('+'));
        const std::uint64_t taken = digits | marksIn | (mark & ~_bzhi_u64(kAll, last + 1)) | (sign & atB);
        _mm512_storeu_si512(textBuffer, _mm512_maskz_compress_epi8(taken, written));
        *text = {textBuffer, static_cast<std::size_t>(_mm_popcnt_u64(taken))};
    }
    {
        if (echo) {
            // The kept digits as one range of the span: P is the mark's place (for a
            // span without one, the place above its last digit, so that all digits are
            // integer digits); lo and hi are the first and the last significant digit.
            // The integer's kept digits are those from lo up to P when lo < P (its
            // first significant digit is lo then), none otherwise; the fraction's those
            // from P up to hi when hi > P (its last significant digit is hi then),
            // none otherwise: together the digits from min(lo, P) to max(hi, P).
            const std::uint64_t significant = digits & ~_mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8('0'));
            if (significant == 0) {
                echo[0] = '0'; // the value is zero: "0" whatever the sign
                *echoed = 1;
            } else {
                const unsigned mp = marksIn != 0 ? static_cast<unsigned>(_tzcnt_u64(marksIn)) : last + 1;
                const auto lo = static_cast<unsigned>(_tzcnt_u64(significant));
                const unsigned hi = 63u - static_cast<unsigned>(_lzcnt_u64(significant));
                const std::uint64_t belowMark = _bzhi_u64(kAll, mp);
                const std::uint64_t keptDigits =
                    digits & _bzhi_u64(kAll, (hi > mp ? hi : mp) + 1) & ~_bzhi_u64(kAll, lo < mp ? lo : mp);
                const auto intLength = static_cast<unsigned>(_mm_popcnt_u64(keptDigits & belowMark));
                const auto fracLength = static_cast<unsigned>(_mm_popcnt_u64(keptDigits & ~belowMark));
                bool fits;
                if (intLength != 0) {
                    fits = intLength + fracLength <= 15;
                } else {
                    // the fraction's '0' digits in front of its first significant one, lo
                    const auto zeros = static_cast<unsigned>(_mm_popcnt_u64(digits & ~belowMark & _bzhi_u64(kAll, lo)));
                    fits = zeros <= 3 && fracLength - zeros <= 15;
                }
                if (fits) {
                    const std::size_t prefix = std::size_t{negative} + std::size_t{intLength == 0};
                    echo[0] = negative ? '-' : '0';
                    echo[1] = '0';
                    const std::uint64_t kept = keptDigits | (fracLength != 0 ? marksIn : 0);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(echo + prefix),
                                        _mm512_castsi512_si256(_mm512_maskz_compress_epi8(kept, written)));
                    *echoed = prefix + static_cast<std::size_t>(_mm_popcnt_u64(kept));
                } else {
                    *echoed = 0;
                }
            }
        }
    }
    if (WideQuickQuotient(integer, fraction, signBit, value)) [[likely]]
        return true;
    return TryValueOfDigits(integer, fraction, negative, value) == NumberStatus::Ok;
}

template <bool kText>
TALLORA_WIDE_TARGET inline bool WideFused(std::string_view line, const WideScanChars& chars, char* textBuffer,
                                          std::string_view* text, double& value, char* echo,
                                          std::size_t* echoed) noexcept
{
    return WideCore<kText>(LineWindow(line.data(), line.size()), line.size() <= 64, line, chars, textBuffer, text,
                           value, echo, echoed);
}

// FindLineBreakOrNul.
TALLORA_WIDE_TARGET inline const char* WideFindLineBreakOrNul(const char* p, const char* end) noexcept
{
    // 64 bytes at a time, the last piece by a masked load (nothing past end is read).
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    for (;;) {
        const auto left = static_cast<std::size_t>(end - p);
        const __mmask64 in = left < 64 ? _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left)) : ~__mmask64{0};
        const __m512i block = _mm512_maskz_loadu_epi8(in, p);
        // a NUL, CR or LF inside; the bytes past end read as NUL and are masked off
        const std::uint64_t hit = (_mm512_testn_epi8_mask(block, block) | _mm512_cmpeq_epi8_mask(block, cr) |
                                   _mm512_cmpeq_epi8_mask(block, lf)) &
            in;
        if (hit != 0)
            return p + _tzcnt_u64(hit);
        if (left <= 64)
            return end;
        p += 64;
    }
}

// The lines of loaded text as LoadedSource walks them (see SumRun.cpp: from the line
// start at first on, each line to its CR, LF or NUL, or the text's end; a NUL ends
// the text, a line of nothing in front of it is no line; the walk stops in front of
// the first line that starts at or after later), each converted as
// LineConverter::ConvertEcho converts it. step(value) takes the line's value and says
// whether its result line is the value (else it is "0"); with kEcho the result lines
// go to writer as LineWriter::Echoed and Failed write them (the echo where
// ConvertEcho gives one, else the value formatted), each followed by the writer's
// line break. Without kEcho, writer may be null and nothing is written (the values
// as LineConverter::ConvertValue gives them). Sets end to the offset behind the last
// line (behind the NUL), lines to the number of lines, and returns whether a NUL ended
// the text. The converter is wide (LineConverter::Wide).
//
// Why the same lines and values. The breaks (CR, LF, NUL) are found from 64-byte
// blocks, each loaded at the start of a line (the bytes past the text's end read as
// 0 and are masked off): ends holds the breaks of the block at or after the current
// line's start, so its lowest bit is the first CR, LF or NUL at or after it within
// the block, FindLineBreakOrNul's result when there is one. When there is none, the
// next block is loaded at the line's start; without a break in it either, the line
// goes on past it, and FindLineBreakOrNul's search goes on behind it (or the text
// ends within the block, where the line ends too). Behind a break the next line
// starts where SkipLineBreak says, and the bits below it leave ends. Each line of at
// most 64 bytes gets its window from LineWindow, the one WideFused gives WideCore;
// longer lines take ConvertEcho (ConvertValue) itself. A line whose break is in the
// block (ends != 0) lies in it whole, from bit p - block to the break's bit: WideCore
// gets the block's bytes with every other byte set to 0 instead, the same result as
// from its window. Why: the window holds the same line bytes in the same order, at
// bits shifted up by the same amount, with 0 in front of them; WideCore's results are
// counts (popcounts), byte selections (compress) and comparisons of bit places, all
// unchanged by a common shift, except where the line's ends come in. Above the line:
// only 0 bytes in both. Below it: the window's 0 bytes in front of the line (or, for
// a line of 64 bytes, the window's start) and here the 0 bytes in front of bit
// p - block (or the block's start): 0 is no digit, decimal or grouping mark (those
// are '.' or ',') and no sign, and a line holds no 0 byte (a NUL breaks it). So the
// span stops at the line's start in both, and the byte at b is no sign in both. The result lines are written
// at a cursor kept here, with the room that LineWriter::Next makes for each line.
// How far ahead of a block the loop asks for the text's bytes (a prefetch: no read,
// no fault, whatever the address, so it changes no result). Measured on one thread:
// 128 to 256 bytes took 5-6% off the run, further ahead less or nothing.
constexpr int kPrefetchAhead = 256;
template <bool kEcho, class Step>
TALLORA_WIDE_TARGET inline bool WideLoadedLines(std::string_view text, std::size_t first, std::size_t later,
                                                LineConverter& converter, LineWriter* writer, Step&& step,
                                                std::size_t& end, std::size_t& lines)
{
    const WideScanChars chars = converter.WideChars();
    const bool echoAllowed = converter.EchoAllowed();
    const char* const base = text.data();
    const char* const e = base + text.size();
    const char* const stop = base + later;
    const char* p = base + first;
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    const char* block = p;                       // where the block of ends was loaded
    __m512i blockBytes = _mm512_setzero_si512(); // its bytes (past the text's end 0)
    std::uint64_t ends = 0;                      // its breaks at or after p
    std::uint64_t nuls = 0;                      // which of them are NUL bytes
    std::size_t count = 0;
    // the write cursor and the end of the room behind it
    char* out = nullptr;
    char* room = nullptr;
    std::size_t eolSize = 0;
    char eol0 = 0, eol1 = 0;
    if constexpr (kEcho) {
        const std::string_view eol = writer->Eol();
        eolSize = eol.size();
        eol0 = eolSize > 0 ? eol[0] : '\0';
        eol1 = eolSize > 1 ? eol[1] : '\0';
        out = writer->Next();
        room = writer->RoomEnd();
    }
    const std::size_t lineRoom = kMaxFormattedNumberLength + eolSize;
    auto finish = [&](std::size_t at, bool ended) {
        end = at;
        lines = count;
        if constexpr (kEcho)
            writer->SetEnd(out);
        return ended;
    };
    for (;;) {
        const char* brk;
        bool atNul;
        if (ends == 0) {
            block = p;
            const auto left = static_cast<std::size_t>(e - p);
            __m512i bytes;
            std::uint64_t in = ~std::uint64_t{0};
            if (left >= 64) [[likely]] {
                _mm_prefetch(p + kPrefetchAhead, _MM_HINT_T0);
                bytes = _mm512_loadu_si512(p);
            } else {
                in = _bzhi_u64(in, static_cast<unsigned>(left));
                bytes = _mm512_maskz_loadu_epi8(in, p);
            }
            nuls = _mm512_testn_epi8_mask(bytes, bytes) & in;
            ends = nuls | _mm512_cmpeq_epi8_mask(bytes, cr) | _mm512_cmpeq_epi8_mask(bytes, lf);
            blockBytes = bytes;
        }
        std::uint64_t inBlock = 0; // the line's bytes in the block, when it lies there whole
        if (ends != 0) [[likely]] {
            const auto at = static_cast<unsigned>(_tzcnt_u64(ends));
            brk = block + at;
            atNul = ((nuls >> at) & 1) != 0;
            inBlock =
                _bzhi_u64(~std::uint64_t{0}, at) & ~_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(p - block));
        } else {
            brk = e - p <= 64 ? e : WideFindLineBreakOrNul(p + 64, e);
            atNul = brk != e && *brk == '\0';
        }
        const auto length = static_cast<std::size_t>(brk - p);
        if (!atNul || length > 0) {
            ++count;
            const std::string_view line(p, length);
            if constexpr (kEcho) {
                if (static_cast<std::size_t>(room - out) < lineRoom) [[unlikely]] {
                    writer->SetEnd(out);
                    out = writer->Next();
                    room = writer->RoomEnd();
                }
            }
            std::size_t echoed = 0;
            double value;
            if (length <= 64) {
                // The line's window, or the block's bytes with all but the line's set to 0
                // when it lies in the block (no second load): the same result, see above.
                const __m512i w = ends != 0 ? _mm512_maskz_mov_epi8(inBlock, blockBytes) : LineWindow(p, length);
                if (!WideCore<false>(w, true, line, chars, nullptr, nullptr, value, out, kEcho ? &echoed : nullptr)) {
                    value = converter.ConvertGeneral(line);
                    if constexpr (kEcho)
                        echoed = value == value && echoAllowed
                            ? EchoNumberTextTo(out, converter.Text(), chars.separator)
                            : 0;
                }
            } else if constexpr (kEcho) {
                value = converter.ConvertEcho(line, out, echoed);
            } else {
                value = converter.ConvertValue(line);
            }
            const bool written = step(value);
            if constexpr (kEcho) {
                // what Echoed and Failed write
                if (!written) {
                    *out++ = '0';
                } else if (echoed != 0) [[likely]] {
                    out += echoed;
                } else {
                    out += FormatNumberTo(out, value, chars.separator);
                }
                if (eolSize <= 2) [[likely]] {
                    out[0] = eol0;
                    out[1] = eol1;
                    out += eolSize;
                } else {
                    writer->EndLine(out);
                    out = writer->Next();
                    room = writer->RoomEnd();
                }
            }
        }
        if (atNul)
            return finish(static_cast<std::size_t>(brk - base) + 1, true);
        if (brk == e)
            return finish(text.size(), false);
        p = SkipLineBreak(brk, e);
        if (p >= stop)
            return finish(static_cast<std::size_t>(p - base), false);
        const auto done = static_cast<std::size_t>(p - block); // the block's bytes in front of p
        ends = done < 64 ? ends & ~_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(done)) : 0;
    }
}

} // namespace tallora::scan::wide

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

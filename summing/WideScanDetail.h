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

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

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
// FusedValue for a line the window does not decide, with its echo where asked for;
// with span (and kText), FusedValueSpan, which gives the same value and text.
template <bool kText>
inline bool Narrow(std::string_view line, const WideScanChars& chars, char* textBuffer, std::string_view* text,
                   double& value, char* echo, std::size_t* echoed, ScanSpan* span = nullptr) noexcept
{
    // (the value through a variable of this function's own, so that no call takes the
    // address of the caller's: it stays in a register there)
    double own;
    if constexpr (kText) {
        if (span
                ? !FusedValueSpan(line, chars.byteClass, chars.separator, textBuffer + kMaxLineBytes, *text, own, *span)
                : !FusedValue<true>(line, chars.byteClass, chars.separator, textBuffer + kMaxLineBytes, *text, own))
            return false;
        if (echo)
            *echoed = EchoNumberTextTo(echo, *text, chars.separator);
    } else {
        if (!FusedValue<false>(line, chars.byteClass, chars.separator, nullptr, *text, own))
            return false;
    }
    value = own;
    return true;
}

// WideQuotientHolds' thresholds, for the powers d = 10^k of kQuickPowers: the bits
// of RN(d (2 - 2^-9)) less those of 2^(1023 + 54) (wrapping), see there.
inline constexpr std::uint64_t WideBandBits(double d) noexcept
{
    return std::bit_cast<std::uint64_t>(d * (2 - 0x1p-9)) - (std::uint64_t{1023 + 54} << 52);
}
inline constexpr std::uint64_t kWideBands[detail::kQuickPowerMax + 1] = {
    WideBandBits(1e0),  WideBandBits(1e1),  WideBandBits(1e2),  WideBandBits(1e3),  WideBandBits(1e4),
    WideBandBits(1e5),  WideBandBits(1e6),  WideBandBits(1e7),  WideBandBits(1e8),  WideBandBits(1e9),
    WideBandBits(1e10), WideBandBits(1e11), WideBandBits(1e12), WideBandBits(1e13), WideBandBits(1e14),
    WideBandBits(1e15), WideBandBits(1e16), WideBandBits(1e17), WideBandBits(1e18), WideBandBits(1e19),
    WideBandBits(1e20), WideBandBits(1e21), WideBandBits(1e22)};

// QuickQuotientHolds(q, r, d) for d = kQuickPowers[power].value, without branches
// and with integer steps only, for a q >= 0 from a division of digits by d with
// r = n - q d exactly (the ones taken: r == 0, a quotient divisible by the power or
// not, goes either way on a few lines in a hundred, and is mispredicted on those).
// The same boolean: QuickQuotientHolds is r == 0, or else neither a power of two nor
// |r| >= RN(d t); here r == 0 or (not a power of two and bits(|r|) < threshold).
// Where r == 0 both are true (the threshold is positive: see below). Elsewhere the
// threshold is bits(RN(d t)): t = 2^(E-54) (2 - 2^-9) for q's exponent E, so
// d t = d (2 - 2^-9) 2^(E-54), and scaling by a power of two commutes with rounding
// while nothing is subnormal or overflows (d t is about q d 2^-53, about n 2^-53,
// between 2^-53 and 1 for 1 <= n < 2^53), so RN(d t) = RN(d (2 - 2^-9)) 2^(E-54),
// whose bits are those of RN(d (2 - 2^-9)) plus (E - 54) << 52; q's exponent field
// is (E + 1023) << 52, so the threshold is that field plus kWideBands[power]. For
// doubles >= 0 (|r|, RN(d t): finite) the order of the bits is that of the values,
// so bits(|r|) < threshold exactly where |r| < RN(d t): the same comparison.
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE bool WideQuotientHolds(double q, double r, int power) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(q);
    const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(r) & 0x7FFFFFFFFFFFFFFFu;
    const std::uint64_t threshold = (bits & 0x7FF0000000000000u) + kWideBands[power];
    const bool inBand = magnitude < threshold;
    const bool powerOfTwo = (bits & 0x000FFFFFFFFFFFFFu) == 0;
    return static_cast<bool>(static_cast<unsigned>(magnitude == 0) | (static_cast<unsigned>(!powerOfTwo) & inBand));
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
        if (!WideQuotientHolds(q, r, fraction)) [[unlikely]]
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
// - The value, for at most 15 digits: compress puts the span's digit values in text
//   order into the low bytes (zeros above them), the shift by one byte puts a 0 in
//   front, and the multiply-adds form 2-, 4- and 8-digit groups of those 16 bytes as
//   above, so that the two 8-byte groups g0, g1 give x = g0 10^8 + g1 = n 10^(15 -
//   count), n the digits' integer: below 10^15 < 2^53, so exact as one fused
//   multiply-add (its one rounding of an integer below 2^53). x / 10^(15 - count +
//   fraction) is n / 10^fraction, the same quotient v, and the power is 0 to 15
//   (fraction <= count): the proof at QuickQuotientHolds holds for the numerator x and
//   this power as for n and 10^fraction (an integer below 2^53 over an exact power of
//   ten, the residual exact by one fused multiply-add; for the power 0 the residual is
//   0). So where WideQuotientHolds accepts, q is RN53(RN64(v)), which TryValueOfDigits
//   gives for n and fraction, and the sign goes in as in WideQuickQuotient. Otherwise
//   (more digits, or refused): the integer n itself (the 32-byte frame above), then
//   WideQuickQuotient (what TryValueOfDigits takes on a CPU with FMA, which this one
//   has), else TryValueOfDigits itself.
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
//
// With place (and kText), also where in the line the number stands, as FusedValueSpan
// says it (whose value and text are FusedValue's): its end is behind the decimal mark
// after the last digit where there is one (the one bit of `after`), else behind the
// last digit; its start is b where a sign stands there, else b + 1 (from). Window byte
// i is byte i + line.size() - 64 of the line; the span lies in the line (a short
// line's bytes in front read as 0, which is neither a sign nor a digit). A line
// without a digit gives false here, as FusedValueSpan does: the general way records it.
// w is the line's window (LineWindow), whole says the line lies in it whole.
template <bool kText>
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE bool
WideCore(__m512i w, bool whole, std::string_view line, const WideScanChars& chars, char* textBuffer,
         std::string_view* text, double& value, char* echo, std::size_t* echoed, ScanSpan* place = nullptr) noexcept
{
    const __m512i values = _mm512_sub_epi8(w, _mm512_set1_epi8('0')); // a digit's value in its byte
    const std::uint64_t digit = _mm512_cmplt_epu8_mask(values, _mm512_set1_epi8(10));
    const std::uint64_t mark = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8(chars.decimal));
    const std::uint64_t group = _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8(chars.grouping));
    if (digit == 0) [[unlikely]] {
        if (!whole)
            return Narrow<kText>(line, chars, textBuffer, text, value, echo, echoed, place);
        if (mark != 0 || place)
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
        return Narrow<kText>(line, chars, textBuffer, text, value, echo, echoed, place);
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

    const __m512i written = _mm512_mask_mov_epi8(w, mark, _mm512_set1_epi8(chars.separator));
    if constexpr (kText) {
        const std::uint64_t sign = minus | _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8('+'));
        const std::uint64_t taken = digits | marksIn | (mark & ~_bzhi_u64(kAll, last + 1)) | (sign & atB);
        _mm512_storeu_si512(textBuffer, _mm512_maskz_compress_epi8(taken, written));
        *text = {textBuffer, static_cast<std::size_t>(_mm_popcnt_u64(taken))};
        if (place) {
            const std::size_t shift = line.size() - 64; // wraps for a short line; the sums below do not
            place->start = ((sign & atB) != 0 ? from - 1 : from) + shift;
            place->end = (after != 0 ? last + 2 + static_cast<unsigned>(_tzcnt_u64(after)) : last + 1) + shift;
        }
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
    if constexpr (detail::kQuickQuotientBuilt) {
        if (count <= 15) [[likely]] {
            // The value from the digits in a frame of 15 places (see above): x = n 10^(15 -
            // count), divided by 10^(15 - count + fraction), 0 to 15 (fraction <= count).
            const __m128i frame =
                _mm_bslli_si128(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(digits, values)), 1);
            const __m128i pairs = _mm_maddubs_epi16(frame, _mm_set1_epi16(0x010A));  // (10, 1)
            const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064)); // (100, 1)
            const __m128i octs =
                _mm_madd_epi16(_mm_packus_epi32(quads, quads), _mm_set1_epi32(0x00012710)); // (10^4, 1)
            const __m128d halves = _mm_cvtepi32_pd(octs);
            const __m128d x = _mm_fmadd_sd(halves, _mm_set_sd(1e8), _mm_unpackhi_pd(halves, halves)); // exact
            const int power = 15 - static_cast<int>(count) + fraction;
            const __m128d d = _mm_set_sd(detail::kQuickPowers[power].value);
            const __m128d q = _mm_div_sd(x, d);
            const __m128d r = _mm_fnmadd_sd(q, d, x);
            if (WideQuotientHolds(_mm_cvtsd_f64(q), _mm_cvtsd_f64(r), power)) [[likely]] {
                value =
                    _mm_cvtsd_f64(_mm_or_pd(q, _mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<long long>(signBit)))));
                return true;
            }
        }
    }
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
    if (WideQuickQuotient(integer, fraction, signBit, value))
        return true;
    double own; // (see Narrow)
    if (TryValueOfDigits(integer, fraction, negative, own) != NumberStatus::Ok)
        return false;
    value = own;
    return true;
}

template <bool kText>
TALLORA_WIDE_TARGET inline bool WideFused(std::string_view line, const WideScanChars& chars, char* textBuffer,
                                          std::string_view* text, double& value, char* echo, std::size_t* echoed,
                                          ScanSpan* span = nullptr) noexcept
{
    return WideCore<kText>(LineWindow(line.data(), line.size()), line.size() <= 64, line, chars, textBuffer, text,
                           value, echo, echoed, span);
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

// The result lines' cursor of WideLoadedLines and what it needs for each line, as one
// local object of the walk (nothing outside the walk sees its address, so that its
// fields may stay in registers).
template <bool kEcho> struct LoadedLinesOut {
    LineConverter& converter;
    WideScanChars chars;
    bool echoAllowed;
    LineWriter* writer;
    char* out = nullptr;  // the write cursor
    char* room = nullptr; // the end of the room behind it
    std::size_t eolSize = 0;
    char eol0 = 0, eol1 = 0;
    std::size_t lineRoom = 0; // the room one result line needs
    std::size_t count = 0;    // the lines so far
};

// One line of WideLoadedLines: converted as LineConverter::ConvertEcho converts it
// (ConvertValue without kEcho), its value given to step, and, with kEcho, its result
// line written. window() gives the line's window (LineWindow(p, length), or what gives
// WideCore the same result, see WideLoadedLines), called only where length <= 64.
template <bool kEcho, class Step, class Window>
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE void WideLoadedLine(LoadedLinesOut<kEcho>& o, Step& step, const char* p,
                                                            std::size_t length, Window window)
{
    ++o.count;
    const std::string_view line(p, length);
    if constexpr (kEcho) {
        if (static_cast<std::size_t>(o.room - o.out) < o.lineRoom) [[unlikely]] {
            o.writer->SetEnd(o.out);
            o.out = o.writer->Next();
            o.room = o.writer->RoomEnd();
        }
    }
    std::size_t echoed = 0;
    double value;
    if (length <= 64) {
        if (!WideCore<false>(window(), true, line, o.chars, nullptr, nullptr, value, kEcho ? o.out : nullptr,
                             kEcho ? &echoed : nullptr)) {
            value = o.converter.ConvertGeneral(line);
            if constexpr (kEcho)
                echoed = value == value && o.echoAllowed
                    ? EchoNumberTextTo(o.out, o.converter.Text(), o.chars.separator)
                    : 0;
        }
    } else if constexpr (kEcho) {
        std::size_t own; // (see Narrow)
        value = o.converter.ConvertEcho(line, o.out, own);
        echoed = own;
    } else {
        value = o.converter.ConvertValue(line);
    }
    const bool written = step(value);
    if constexpr (kEcho) {
        // what Echoed and Failed write
        if (!written) {
            *o.out++ = '0';
        } else if (echoed != 0) [[likely]] {
            o.out += echoed;
        } else {
            o.out += FormatNumberTo(o.out, value, o.chars.separator);
        }
        if (o.eolSize <= 2) [[likely]] {
            o.out[0] = o.eol0;
            o.out[1] = o.eol1;
            o.out += o.eolSize;
        } else {
            o.writer->EndLine(o.out);
            o.out = o.writer->Next();
            o.room = o.writer->RoomEnd();
        }
    }
}

// How far ahead of a block the loop asks for the text's bytes (a prefetch: no read,
// no fault, whatever the address, so it changes no result). Measured on one thread:
// 128 to 256 bytes took 5-6% off the run, further ahead less or nothing.
constexpr int kPrefetchAhead = 256;

// The breaks of a stretch of text without NUL bytes, block by block: the walk's
// first part (see WideLoadedLines). Up to kBreakBlocks blocks of 64 bytes from
// `from` on are read, each only where it lies in front of limit and its 64 bytes and
// the byte behind them in front of e (both checked here); a block with a NUL byte
// ends the stretch in front of it. Writes at breaks the offsets from `from` of the
// stretch's CR and LF bytes in text order, leaving out every LF right behind a CR
// (carry: whether the byte in front of `from` is a CR, updated for the next
// stretch), returns their number and sets scanned to the bytes read (a whole number
// of blocks, fewer than kBreakBlocks where the stretch ended early). Room: in front
// of block b at most 64 b offsets are written, so its two stores of 32 words end by
// 64 (b + 1) <= kBreakBlocks * 64.
constexpr std::size_t kBreakBlocks = 16;
constexpr std::size_t kBreakRoom = kBreakBlocks * 64 + 32;
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE std::size_t WideBreaks(const char* from, const char* limit, const char* e,
                                                               std::uint16_t* breaks, std::uint64_t& carry,
                                                               std::size_t& scanned) noexcept
{
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i iota = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                          12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::size_t n = 0;
    std::size_t b = 0;
    for (; b < kBreakBlocks; ++b) {
        const char* const block = from + 64 * b;
        if (block >= limit || e - block <= 64)
            break;
        _mm_prefetch(block + kPrefetchAhead, _MM_HINT_T0);
        const __m512i bytes = _mm512_loadu_si512(block);
        if (_mm512_testn_epi8_mask(bytes, bytes) != 0) [[unlikely]]
            break;
        const std::uint64_t crs = _mm512_cmpeq_epi8_mask(bytes, cr);
        const std::uint64_t lfs = _mm512_cmpeq_epi8_mask(bytes, lf);
        std::uint64_t found = (crs | lfs) & ~(lfs & ((crs << 1) | carry));
        carry = crs >> 63;
        // The offsets of the breaks in text order: the block's offsets (at + 0 to 63, as
        // 16-bit words in two halves) compressed by the break bits of each half, stored
        // whole (the words past the half's breaks are overwritten or unused).
        const __m512i at = _mm512_set1_epi16(static_cast<short>(64 * b));
        const __m512i atHigh = _mm512_set1_epi16(static_cast<short>(64 * b + 32));
        const auto low = static_cast<__mmask32>(found);
        const auto high = static_cast<__mmask32>(found >> 32);
        _mm512_storeu_si512(breaks + n, _mm512_maskz_compress_epi16(low, _mm512_add_epi16(iota, at)));
        n += static_cast<std::size_t>(_mm_popcnt_u32(low));
        _mm512_storeu_si512(breaks + n, _mm512_maskz_compress_epi16(high, _mm512_add_epi16(iota, atHigh)));
        n += static_cast<std::size_t>(_mm_popcnt_u32(high));
    }
    scanned = 64 * b;
    return n;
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
// the text. The converter is wide (LineConverter::Wide). A step that can be copied and
// assigned is worked on as a copy of this function's own and assigned back at the
// end (also when the walk stops early, by an exception), so that its state (a running
// total) is no memory that every written byte might change.
//
// The walk has two parts. The first takes the text in stretches of blocks without a
// NUL byte, each block with the byte behind it in front of the text's end (WideBreaks),
// and has the lines whose breaks it found; the second, from the first line start that
// the first part leaves, is the walk below, to the job's end. Both parts end their
// lines where FindLineBreakOrNul says and start the next where SkipLineBreak says.
// Why the first part's breaks are those. Every line start p of the walk is either
// first or the place behind a break as SkipLineBreak gives it; WideBreaks lists every
// CR and LF of its stretch but the LFs right behind a CR (the CR in the same block,
// in the block before, or in front of the stretch: carry). No such LF is where a line
// starts: behind a CR, SkipLineBreak takes the LF with it, and first is no such
// place either (NextLineStart: behind a CR only where no LF follows). So the first
// CR or LF at or after p is listed (an unlisted LF has a CR in front of it, at or
// after p, which comes first), no NUL lies in the stretch, and the listed breaks
// between the last line's break and p are none (the only byte there is the LF that
// SkipLineBreak took along): the next listed break is the line's break. Behind it
// the byte lies in the text (the stretch's blocks have the byte behind them in front
// of e), so SkipLineBreak is brk + 2 exactly where the two bytes are CR LF, else
// brk + 1. The lines' windows are LineWindow's.
//
// In the second part the breaks (CR, LF, NUL) are found from 64-byte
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
// span stops at the line's start in both, and the byte at b is no sign in both. The
// result lines are written at a cursor kept here, with the room that LineWriter::Next
// makes for each line.
template <bool kEcho, class Step>
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE bool WideLoadedWalk(std::string_view text, std::size_t first, std::size_t later,
                                                            LineConverter& converter, LineWriter* writer, Step& step,
                                                            std::size_t& end, std::size_t& lines)
{
    LoadedLinesOut<kEcho> o{converter, converter.WideChars(), converter.EchoAllowed(), writer};
    const char* const base = text.data();
    const char* const e = base + text.size();
    const char* const stop = base + later;
    const char* p = base + first;
    if constexpr (kEcho) {
        const std::string_view eol = writer->Eol();
        o.eolSize = eol.size();
        o.eol0 = o.eolSize > 0 ? eol[0] : '\0';
        o.eol1 = o.eolSize > 1 ? eol[1] : '\0';
        o.out = writer->Next();
        o.room = writer->RoomEnd();
    }
    o.lineRoom = kMaxFormattedNumberLength + o.eolSize;
    auto finish = [&](std::size_t at, bool ended) {
        end = at;
        lines = o.count;
        if constexpr (kEcho)
            writer->SetEnd(o.out);
        return ended;
    };

    // The first part: the lines whose breaks WideBreaks finds.
    {
        alignas(64) std::uint16_t breaks[kBreakRoom];
        std::uint64_t carry = 0; // p = first is no LF behind a CR (see above)
        const char* from = p;
        for (;;) {
            std::size_t scanned;
            const std::size_t n = WideBreaks(from, stop, e, breaks, carry, scanned);
            for (std::size_t k = 0; k < n; ++k) {
                const char* const brk = from + breaks[k];
                const auto length = static_cast<std::size_t>(brk - p);
                WideLoadedLine<kEcho>(o, step, p, length,
                                      [p, length]() TALLORA_WIDE_TARGET_LAMBDA { return LineWindow(p, length); });
                std::uint16_t two; // the break and the byte behind it (brk + 1 < e), x86 order
                std::memcpy(&two, brk, 2);
                p = brk + 1 + (two == 0x0A0D ? 1 : 0); // CR LF
                if (p >= stop)
                    return finish(static_cast<std::size_t>(p - base), false);
            }
            if (scanned < kBreakBlocks * 64)
                break;
            from += scanned;
        }
    }

    // The second part, from the line start p on.
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    const char* block = p;                       // where the block of ends was loaded
    __m512i blockBytes = _mm512_setzero_si512(); // its bytes (past the text's end 0)
    std::uint64_t ends = 0;                      // its breaks at or after p
    std::uint64_t nuls = 0;                      // which of them are NUL bytes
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
            // The line's window, or the block's bytes with all but the line's set to 0
            // when it lies in the block (no second load): the same result, see above.
            WideLoadedLine<kEcho>(o, step, p, length, [&]() TALLORA_WIDE_TARGET_LAMBDA {
                return ends != 0 ? _mm512_maskz_mov_epi8(inBlock, blockBytes) : LineWindow(p, length);
            });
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

template <bool kEcho, class Step>
TALLORA_WIDE_TARGET inline bool WideLoadedLines(std::string_view text, std::size_t first, std::size_t later,
                                                LineConverter& converter, LineWriter* writer, Step&& step,
                                                std::size_t& end, std::size_t& lines)
{
    using StepType = std::remove_cvref_t<Step>;
    if constexpr (std::is_copy_constructible_v<StepType> && std::is_copy_assignable_v<StepType>) {
        StepType own = step;
        struct GiveBack {
            StepType& own;
            Step& step;
            ~GiveBack() { step = own; }
        } giveBack{own, step};
        return WideLoadedWalk<kEcho>(text, first, later, converter, writer, own, end, lines);
    } else {
        return WideLoadedWalk<kEcho>(text, first, later, converter, writer, step, end, lines);
    }
}

} // namespace tallora::scan::wide

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

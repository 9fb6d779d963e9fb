// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The algorithms of the number model, written once for any extended type (HardExtended,
// SoftExtended), so that tests and fuzzers can run them on both and compare bits.
// NumberText.cpp instantiates them with Extended.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "summing/PowerTables.h"

namespace tallora {

enum class NumberStatus { Ok, Invalid, Overflow };

namespace detail {

template <class T> struct PowerArrays {
    T unit[powers::kUnitPowerCount];
    T step[powers::kStepPowerCount];
    T large[powers::kLargePowerCount];

    static PowerArrays Build() noexcept
    {
        PowerArrays a;
        for (int i = 0; i < powers::kUnitPowerCount; ++i)
            a.unit[i] = T::FromBits(powers::kUnitPowers[i]);
        for (int i = 0; i < powers::kStepPowerCount; ++i)
            a.step[i] = T::FromBits(powers::kStepPowers[i]);
        for (int i = 0; i < powers::kLargePowerCount; ++i)
            a.large[i] = T::FromBits(powers::kLargePowers[i]);
        return a;
    }
};

// Built on first use, so conversions from static initialisers of other files find the
// tables ready.
template <class T> const PowerArrays<T>& Powers() noexcept
{
    static const PowerArrays<T> arrays = PowerArrays<T>::Build();
    return arrays;
}

// x scaled by 10^p: divided (p < 0) or multiplied (p > 0) by the unit power 10^(m mod 32),
// then the step power 10^(32 ((m div 32) mod 16)), then the large power 10^(512 (m div 512)),
// each step rounded; m = |p|. For p <= -5120 the result is zero.
template <class T> T ScaleByPowerOfTenWith(T x, std::int64_t p) noexcept
{
    if (p == 0)
        return x;
    const PowerArrays<T>& t = Powers<T>();
    std::uint64_t m = p < 0 ? 0 - static_cast<std::uint64_t>(p) : static_cast<std::uint64_t>(p);
    if (p < 0) {
        if (m >= 5120) {
            const T zero = T::FromUint64(0);
            return x < zero ? -zero : zero;
        }
        if (m % 32 != 0)
            x = x / t.unit[m % 32];
        if ((m / 32) % 16 != 0)
            x = x / t.step[(m / 32) % 16];
        if (m / 512 != 0)
            x = x / t.large[m / 512];
        return x;
    }
    // The number model never scales up by 10^5120 or more (exponent parts stop below
    // 5000); should it happen, the excess goes in first in steps of 10^4608.
    while (m >= 5120) {
        x = x * t.large[9];
        m -= 4608;
    }
    if (m % 32 != 0)
        x = x * t.unit[m % 32];
    if ((m / 32) % 16 != 0)
        x = x * t.step[(m / 32) % 16];
    if (m / 512 != 0)
        x = x * t.large[m / 512];
    return x;
}

// The last steps of every conversion: the sign, then the rounding to double, which
// fails beyond the double range.
template <class T> NumberStatus SignedToDouble(T x, bool negative, double& value) noexcept
{
    if (negative)
        x = -x;
    double d;
    if (!x.ToDouble(d))
        return NumberStatus::Overflow;
    value = d;
    return NumberStatus::Ok;
}

// The text rules and the value of a number text, for every text; on success stores the
// double in value. ParseNumberTextWith takes a shorter way for the usual texts.
template <class T> NumberStatus ParseNumberTextGeneral(std::string_view text, char separator, double& value) noexcept
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && *p == ' ')
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }

    // Up to 19 digits the accumulator is an exact integer below 2^64; the uint64 holds it
    // until the next step could leave that range, then the extended steps take over.
    constexpr std::uint64_t kLimit = 1844674407370955161u; // floor((2^64 - 1) / 10)
    std::uint64_t small = 0;
    bool inExtended = false;
    T acc{};
    const T ten = T::FromUint64(10);
    bool tookAny = false;
    std::int64_t fractionDigits = 0;
    auto takeDigit = [&](unsigned d) {
        if (!inExtended) {
            if (small < kLimit || (small == kLimit && d <= 5)) {
                small = small * 10 + d;
                return;
            }
            acc = T::FromUint64(small);
            inExtended = true;
        }
        acc = acc * ten;
        acc = acc + T::FromUint64(d);
    };
    for (unsigned d; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) {
        takeDigit(d);
        tookAny = true;
    }
    if (p != end && *p == separator) {
        ++p;
        tookAny = true;
        for (unsigned d; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) {
            takeDigit(d);
            ++fractionDigits;
        }
    }
    if (!tookAny)
        return NumberStatus::Invalid;

    std::int64_t exponent = 0;
    if (p != end && (*p == 'E' || *p == 'e')) {
        ++p;
        bool exponentNegative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            exponentNegative = *p == '-';
            ++p;
        }
        for (unsigned d; p != end && exponent < 500 && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
            exponent = exponent * 10 + d;
        if (exponentNegative)
            exponent = -exponent;
    }
    while (p != end && *p == ' ')
        ++p;
    if (p != end)
        return NumberStatus::Invalid;

    if (!inExtended)
        acc = T::FromUint64(small);
    else if (!acc.IsFinite())
        return NumberStatus::Invalid; // accumulator overflow

    const std::int64_t power = exponent - fractionDigits;
    T x;
    if (power == 0)
        x = acc;
    else if (power > -32 && power < 0)
        x = acc / Powers<T>().unit[-power]; // ScaleByPowerOfTen's first step only
    else
        x = power <= -5120 ? T::FromUint64(0) : ScaleByPowerOfTenWith(acc, power);
    return SignedToDouble(x, negative, value);
}

// Separators for which the short way reads a text as the general rules do. The general
// rules skip blanks before and after the number, which the short way does not look for:
// with a blank separator, "1" with a separator in front (from ",1") is 1 by the rules
// and 0.1 by the short way, and the separator alone (from ",") is invalid by the rules
// and 0 by the short way. Comparing both ways on every text of a few bytes, for every
// separator, shows the blank as the only separator that reads differently; digits,
// signs and control bytes take the general way too, so that no separator that could
// be taken for a part of the number depends on the order the short way tests in.
inline constexpr bool ShortWaySeparator(char separator) noexcept
{
    const auto c = static_cast<unsigned char>(separator);
    return c > ' ' && c != 0x7F && c != '+' && c != '-' && (c < '0' || c > '9');
}

// The value of a usual number text from its parts: the integer of its digits in text
// order (at most 19 of them, so below 2^64 and exactly the accumulator of the general
// rules), how many of them stand after the separator, and the sign. 19 digits stay
// below 2^64; fewer than 32 of them after the separator make the scaling one division
// (ScaleByPowerOfTen's first step). The short way below and the line converter's
// fused scan both end here, so that they share these very steps.
template <class T>
NumberStatus ValueOfDigitsWith(std::uint64_t small, std::int64_t fractionDigits, bool negative, double& value) noexcept
{
    T x = T::FromUint64(small);
    if (fractionDigits != 0)
        x = x / Powers<T>().unit[fractionDigits];
    return SignedToDouble(x, negative, value);
}

// The parts of a usual text (an optional sign, at most 19 digits, no blanks, no
// exponent part): the digits as one integer (below 10^19 < 2^64, so exact), the number
// of digits after the separator and the sign.
struct ShortNumber {
    std::uint64_t digits;
    std::int64_t fractionDigits;
    bool negative;
};

// Reads a usual text into its parts; false for every other text and for every text
// under a separator that ShortWaySeparator refuses: those go the general way.
inline bool ScanShortNumber(std::string_view text, char separator, ShortNumber& out) noexcept
{
    if (!ShortWaySeparator(separator)) [[unlikely]]
        return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const digitsFrom = p;
    std::uint64_t small = 0;
    int digits = 0;
    std::int64_t fractionDigits = 0;
    for (unsigned d; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p, ++digits)
        small = small * 10 + d;
    bool tookAny = p != digitsFrom;
    if (p != end && *p == separator) {
        ++p;
        tookAny = true;
        const char* const fractionFrom = p;
        for (unsigned d; p != end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p, ++digits)
            small = small * 10 + d;
        fractionDigits = p - fractionFrom;
    }
    // Anything else left (blanks, an exponent part, a second separator) or more digits
    // than fit: the general way decides.
    if (p != end || digits > 19 || !tookAny)
        return false;
    out = ShortNumber{small, fractionDigits, negative};
    return true;
}

// The value of a usual text from its parts (ValueOfDigitsWith).
template <class T> NumberStatus ScaleShortNumber(const ShortNumber& n, double& value) noexcept
{
    return ValueOfDigitsWith<T>(n.digits, n.fractionDigits, n.negative, value);
}

// The text rules and the value of a number text; on success stores the double in value.
// The usual text is gathered in an integer register and converted by ScaleShortNumber;
// every other text goes the general way.
template <class T> NumberStatus ParseNumberTextWith(std::string_view text, char separator, double& value) noexcept
{
    ShortNumber n;
    if (!ScanShortNumber(text, separator, n))
        return ParseNumberTextGeneral<T>(text, separator, value);
    return ScaleShortNumber<T>(n, value);
}

// The quotient of a usual text in double arithmetic.
//
// ScaleShortNumber gives RN53(RN64(v)) for v = N / D, the digits N over D = 10^f
// (RN64: rounding to the 64-bit significand of extended, RN53: to double, both to
// nearest, ties to even; the sign is applied exactly in between). For N < 2^53 and
// 1 <= f <= 22 both N and D are doubles, so the double division gives q = RN53(v)
// directly. The two differ only in a narrow band, which QuickQuotientHolds detects
// from the exact residual r = N - q D:
//
// * r is a double. With ulp(q) = 2^k and 2^d <= D < 2^(d+1): |v - q| < 2^k, so
//   |r| < 2^(d+1+k), and r is a whole multiple of 2^(d-52+k) (N is an integer, q D a
//   multiple of 2^k 2^(d-52), and 2^(d-52+k) <= 1 since q D is about N < 2^53 while
//   q D >= 2^(k+52+d)). So r has at most 53 significant bits, and fma(-q, D, N), or
//   N - q D from an exact product (TwoProduct), is r without rounding.
// * r = 0: v = q is a double, both ways give q.
// * Otherwise let 2^e <= q < 2^(e+1), q not a power of two. Its neighbouring midpoints
//   m = q -+ 2^(e-53) lie in the same binade. The test accepts only |r| < t with
//   t = RN53(D 2^(e-53) (1 - 2^-10)); as 2^(e-53) (1 - 2^-10) is a double (e >= -74),
//   t <= D 2^(e-53) (1 - 2^-10) (1 + 2^-52) < D 2^(e-53) (1 - 2^-11). So an accepted v
//   has |v - q| = |r| / D < 2^(e-53) (1 - 2^-11): v lies strictly between m- and m+,
//   RN53(v) = q, and v is more than 2^(e-64) (half an extended unit at m) from both
//   midpoints. Midpoints and q are values of the 64-bit format and RN64 is monotone,
//   so w = RN64(v) lies in [m-, m+] and is neither midpoint: RN53(w) = q as well.
// * q a power of two: the midpoint below lies in the binade below, with half the unit,
//   so the bound above does not hold for it; every such q with r != 0 is refused.
// * No overflow (v < 2^53) and no underflow (q >= 10^-22, |r| >= 2^(d-52+k) >= 2^-175,
//   t >= 2^-128, the TwoProduct halves likewise) anywhere, so flush-to-zero and
//   denormals-are-zero change nothing.
// The refused quotients (about one in 1000 of the inexact ones: |r| / D spreads over
// [0, 2^(e-53)]) take ScaleShortNumber.
// With the FMA residual none of this needs rounding to nearest: under any rounding
// direction q is a neighbour of v (|v - q| < 2^k, used above), the exact r and the
// exact comparison stay exact, t is within one unit (the 2^-52 above), and the test
// itself establishes RN53(v) = q. TwoProduct's split and product need rounding to
// nearest, which QuickQuotientArithmetic checks. Double arithmetic must work on the
// double format itself (no x87 excess precision): kQuickQuotientBuilt.
inline constexpr bool kQuickQuotientBuilt =
#if defined(__x86_64__) && defined(__SSE2_MATH__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    true;
#else
    false;
#endif

// The powers 10^1 to 10^22, exact as doubles, and their halves for TwoProduct.
struct QuickPower {
    double value, high, low;
};
inline constexpr int kQuickPowerMax = 22;

inline constexpr QuickPower MakeQuickPower(double d) noexcept
{
    // Veltkamp's split by 2^27 + 1: high holds the upper 26 bits, low the rest, both
    // exact, high + low = d (done in constant evaluation: the same double arithmetic).
    const double c = 134217729.0 * d;
    const double high = c - (c - d);
    return QuickPower{d, high, d - high};
}

inline constexpr QuickPower kQuickPowers[kQuickPowerMax + 1] = {
    MakeQuickPower(1e0),  MakeQuickPower(1e1),  MakeQuickPower(1e2),  MakeQuickPower(1e3),  MakeQuickPower(1e4),
    MakeQuickPower(1e5),  MakeQuickPower(1e6),  MakeQuickPower(1e7),  MakeQuickPower(1e8),  MakeQuickPower(1e9),
    MakeQuickPower(1e10), MakeQuickPower(1e11), MakeQuickPower(1e12), MakeQuickPower(1e13), MakeQuickPower(1e14),
    MakeQuickPower(1e15), MakeQuickPower(1e16), MakeQuickPower(1e17), MakeQuickPower(1e18), MakeQuickPower(1e19),
    MakeQuickPower(1e20), MakeQuickPower(1e21), MakeQuickPower(1e22)};

// r = n - q d exactly, from Dekker's TwoProduct of q and d: q d = p + err with
// p = RN(q d); n - p is exact (Sterbenz: p is within a few units of n), and
// (n - p) - err is r, a double (see above), so the last subtraction is exact too.
struct TwoProductResidual {
    double operator()(double n, double q, const QuickPower& d) const noexcept
    {
        const double c = 134217729.0 * q;
        const double qh = c - (c - q);
        const double ql = q - qh;
        const double p = q * d.value;
        const double err = ((qh * d.high - p) + qh * d.low + ql * d.high) + ql * d.low;
        return (n - p) - err;
    }
};

// r = n - q d by one fused multiply-add: one rounding of the exact value, which is a
// double, so exact. One instruction inside a function built for FMA (TryParseNumberText
// dispatches to one where the CPU has it), else the library's fma, exact as well.
struct FmaResidual {
    double operator()(double n, double q, const QuickPower& d) const noexcept { return std::fma(-q, d.value, n); }
};

// The decision of the proof above: true if q, with the exact residual r of n / d, is
// also what the extended division and the rounding to double give.
inline bool QuickQuotientHolds(double q, double r, double d) noexcept
{
    if (r == 0)
        return true;
    std::uint64_t bits;
    std::memcpy(&bits, &q, 8);
    if ((bits & 0x000FFFFFFFFFFFFFu) == 0)
        return false; // a power of two (q > 0: n >= 1)
    // 2^(e-53) (1 - 2^-10) = 2^(e-54) (2 - 2^-9): q's exponent field minus 54, the
    // significand 1 and nine ones
    const std::uint64_t tBits = ((bits & 0x7FF0000000000000u) - (std::uint64_t{54} << 52)) | 0x000FF80000000000u;
    double t;
    std::memcpy(&t, &tBits, 8);
    return std::fabs(r) < d * t;
}

// The quick conversion of a usual text; false where ScaleShortNumber must decide.
// Residual is r = n - q d exactly, for the d of kQuickPowers.
template <class Residual> bool QuickShortNumber(const ShortNumber& n, double& value, Residual residual) noexcept
{
    if constexpr (!kQuickQuotientBuilt)
        return false;
    if (n.digits >= (std::uint64_t{1} << 53) || n.fractionDigits > kQuickPowerMax)
        return false;
    const double num = static_cast<double>(n.digits); // exact
    double q = num;
    if (n.fractionDigits != 0) {
        const QuickPower& d = kQuickPowers[n.fractionDigits];
        q = num / d.value;
        if (!QuickQuotientHolds(q, residual(num, q, d), d.value)) [[unlikely]]
            return false;
    }
    value = n.negative ? -q : q;
    return true;
}

// ParseNumberTextWith with the quick conversion in front of ScaleShortNumber; prepare()
// runs before any extended step. With TwoProductResidual the caller checks that the
// double arithmetic rounds to nearest (QuickQuotientArithmetic).
template <class T, class Residual, class Prepare>
NumberStatus ParseNumberTextQuickWith(std::string_view text, char separator, double& value, Residual residual,
                                      Prepare prepare) noexcept
{
    ShortNumber n;
    if (!ScanShortNumber(text, separator, n)) [[unlikely]] {
        prepare();
        return ParseNumberTextGeneral<T>(text, separator, value);
    }
    if (QuickShortNumber(n, value, residual)) [[likely]]
        return NumberStatus::Ok;
    prepare();
    return ScaleShortNumber<T>(n, value);
}

// The exact sum rounded to extended, then to double; false (total untouched) on overflow.
template <class T> bool AddToSumWith(double& total, double value) noexcept
{
    const T sum = T::FromDouble(total) + T::FromDouble(value);
    return sum.ToDouble(total);
}

// Room for any written number plus the fixed-size copies below (the longest text is
// 22 bytes: "-0,000" and 15 digits, or "-d,dddddddddddddd" and "E-324").
inline constexpr std::size_t kFormatBufferSize = 48;

// The eight decimal digits of n (< 10^8) as ASCII bytes in one word, the first digit in
// the lowest byte: both halves, then all quarters, then all digits are split at once.
// (v * 10486) >> 20 is v / 100 for v < 10^4, (v * 103) >> 10 is v / 10 for v < 100.
inline std::uint64_t EightDigits(std::uint32_t n) noexcept
{
    std::uint64_t x = (n / 10000u) | (std::uint64_t{n % 10000u} << 32);
    std::uint64_t h = ((x * 10486u) >> 20) & 0x0000007F0000007Fu;
    x = h | ((x - h * 100u) << 16);
    h = ((x * 103u) >> 10) & 0x000F000F000F000Fu;
    x = h | ((x - h * 10u) << 8);
    return x | 0x3030303030303030u;
}

// The 16 bytes (low, high) moved down by k bytes (0 <= k < 16); zeros come in on top.
inline void ShiftDown(std::uint64_t& low, std::uint64_t& high, int k) noexcept
{
    if (k >= 8) {
        low = high >> (8 * (k - 8));
        high = 0;
    } else if (k > 0) {
        low = (low >> (8 * k)) | (high << (64 - 8 * k));
        high >>= 8 * k;
    }
}

// Stores 16 bytes, byte i of (low, high) at out[i].
inline void StoreSixteen(char* out, std::uint64_t low, std::uint64_t high) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &low, 8);
        std::memcpy(out + 8, &high, 8);
    } else {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<char>(low >> (8 * i));
            out[8 + i] = static_cast<char>(high >> (8 * i));
        }
    }
}

// Stores the digit bytes from index k on (see FormatNumberWith).
inline void StoreDigitsFrom(char* out, std::uint64_t low, std::uint64_t high, int k) noexcept
{
    ShiftDown(low, high, k);
    StoreSixteen(out, low, high);
}

// Writes the number's text to buffer (at least kFormatBufferSize bytes); returns its length.
template <class T> std::size_t FormatNumberWith(char* buffer, double x, char separator) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, 8);
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t magnitudeBits = bits & 0x7FFFFFFFFFFFFFFFu;
    char* out = buffer;
    if (magnitudeBits >= 0x7FF0000000000000u) {
        if (magnitudeBits > 0x7FF0000000000000u) {
            std::memcpy(out, "NAN", 3);
            return 3;
        }
        if (negative)
            *out++ = '-';
        std::memcpy(out, "INF", 3);
        return static_cast<std::size_t>(out - buffer) + 3;
    }
    if (magnitudeBits == 0) {
        *out = '0';
        return 1;
    }
    double a;
    std::memcpy(&a, &magnitudeBits, 8);

    // Binary exponent e (2^e <= a < 2^(e+1)) and the decimal estimate E.
    const int biased = static_cast<int>(magnitudeBits >> 52);
    const int e = biased != 0 ? biased - 1023 : static_cast<int>(std::bit_width(magnitudeBits)) - 1 - 1074;
    int E = ((e * 19728) >> 16) + 1; // arithmetic shift: rounds towards minus infinity
    double threshold;
    std::memcpy(&threshold, &powers::kDoubleAtLeastPowerBits[E - 1 - powers::kThresholdMin], 8);
    if (a < threshold)
        --E;

    const PowerArrays<T>& t = Powers<T>();
    const int scale = 18 - E;
    T y = (scale > 0 && scale < 32) ? T::FromDouble(a) * t.unit[scale] // ScaleByPowerOfTen's first step only
                                    : ScaleByPowerOfTenWith(T::FromDouble(a), scale);
    y = y.RoundToIntegerNonNegative(); // y > 0: a is a magnitude
    while (y >= t.unit[18]) {
        y = (y / t.unit[1]).RoundToIntegerNonNegative();
        ++E;
    }
    const std::uint64_t n = y.ToUint64(); // 18 digits

    // 15 significant digits, half up on the 16th. The digits are kept as 16 ASCII
    // bytes in two words (low: a '0' in front, then digits 1 to 7; high: digits 8 to
    // 15) and written with whole-word stores, never read back from memory.
    std::uint64_t q = n / 1000;
    if (n % 1000 >= 500)
        ++q;
    constexpr std::uint64_t kZeros = 0x3030303030303030u;
    std::uint64_t low, high;
    int count;
    if (q >= 1000000000000000u) {
        low = kZeros | (std::uint64_t{1} << 8); // "01000000"
        high = kZeros;
        count = 1;
        ++E;
    } else {
        low = EightDigits(static_cast<std::uint32_t>(q / 100000000u));
        high = EightDigits(static_cast<std::uint32_t>(q % 100000000u));
        // trailing '0' digits: zero bytes of word ^ kZeros from the top (digit 1 is not 0)
        count =
            15 - ((high ^ kZeros) != 0 ? std::countl_zero(high ^ kZeros) / 8 : 8 + std::countl_zero(low ^ kZeros) / 8);
    }

    if (negative)
        *out++ = '-';
    if (E > 15 || E < -3) {
        *out++ = static_cast<char>(low >> 8); // the first digit
        if (count > 1) {
            *out++ = separator;
            StoreDigitsFrom(out, low, high, 2);
            out += count - 1;
        }
        *out++ = 'E';
        int shown = E - 1;
        if (shown < 0) {
            *out++ = '-';
            shown = -shown;
        }
        if (shown >= 100)
            *out++ = static_cast<char>('0' + shown / 100);
        if (shown >= 10)
            *out++ = static_cast<char>('0' + shown / 10 % 10);
        *out++ = static_cast<char>('0' + shown % 10);
    } else if (E <= 0) {
        *out++ = '0';
        *out++ = separator;
        std::memcpy(out, "000", 3);
        out += -E;
        StoreDigitsFrom(out, low, high, 1);
        out += count;
    } else {
        // the digits after the last significant one are '0': they fill up to E digits
        StoreDigitsFrom(out, low, high, 1);
        out += E;
        if (count > E) {
            *out++ = separator;
            StoreDigitsFrom(out, low, high, 1 + E);
            out += count - E;
        }
    }
    return static_cast<std::size_t>(out - buffer);
}

} // namespace detail
} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/SoftExtended.h"

#include <bit>
#include <cstring>
#include <utility>

namespace tallora {
namespace {

// Carries out 80-bit extended arithmetic with integer operations alone. Operands are unpacked into
// a sign, an unbiased exponent and a normalised 64-bit significand. NaN, infinity and zero are
// settled first, and the finite path then forms a 128-bit result (hi, lo). Add, Multiply and
// Divide pass that result to RoundAndPack, which rounds once, to nearest with ties to even. Bits
// too low to keep survive as a sticky bit, so a value just off a tie is not taken for one.
// Conversion to double is a second, separate rounding.
constexpr int kBias = 16383;
constexpr int kMaxBiased = 0x7FFF;
constexpr std::uint64_t kTop = 0x8000000000000000u;
constexpr std::uint64_t kDefaultNaN = 0xC000000000000000u;

enum class Kind { Zero, Finite, Infinite, NaN };

// A value taken apart: for Finite, value = sig * 2^(exp - 63) with bit 63 of sig set.
struct Parts {
    bool negative;
    Kind kind;
    int exp;
    std::uint64_t sig;
};

Parts Unpack(std::uint16_t se, std::uint64_t m)
{
    Parts p{(se & 0x8000u) != 0, Kind::Finite, 0, m};
    const int e = se & 0x7FFF;
    if (e == kMaxBiased) {
        // The shift drops the explicit integer bit, so the fraction bits alone tell infinity from
        // NaN.
        p.kind = (m << 1) == 0 ? Kind::Infinite : Kind::NaN;
        return p;
    }
    if (m == 0) {
        p.kind = Kind::Zero;
        return p;
    }
    // Subnormals (and unnormals) carry the exponent of the smallest normal.
    const int shift = std::countl_zero(m);
    p.sig = m << shift;
    // Normalising a subnormal lowers exp below the normal range: m = 1 gives shift 63 and exp =
    // -16382 - 63 = -16445, and the value is still 2^-16445.
    p.exp = (e == 0 ? 1 - kBias : e - kBias) - shift;
    return p;
}

SoftExtended Make(bool negative, int biased, std::uint64_t m)
{
    return SoftExtended::FromBits(static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | static_cast<unsigned>(biased)),
                                  m);
}
SoftExtended Infinity(bool negative)
{
    return Make(negative, kMaxBiased, kTop);
}
SoftExtended Zero(bool negative)
{
    return Make(negative, 0, 0);
}
// The result of invalid operations such as inf - inf, 0 * inf and 0 / 0. The sign bit is set, as
// in the x87 default NaN.
SoftExtended DefaultNaN()
{
    return Make(true, kMaxBiased, kDefaultNaN);
}
// Sets the integer bit and the top fraction bit, which makes a NaN quiet; its sign and the rest of
// its payload stay.
SoftExtended Quiet(std::uint16_t se, std::uint64_t m)
{
    return SoftExtended::FromBits(se, m | kDefaultNaN);
}

// Shifts the 128-bit (hi, lo) right by n; every bit shifted out is kept as a sticky
// bit in bit 0 of lo.
void ShiftRightSticky(std::uint64_t& hi, std::uint64_t& lo, int n)
{
    // Shifting a 64-bit word by 64 is undefined in C++, so n = 0 and n = 64 need branches of their
    // own.
    if (n <= 0)
        return;
    if (n < 64) {
        const bool sticky = (lo << (64 - n)) != 0;
        lo = (lo >> n) | (hi << (64 - n)) | (sticky ? 1u : 0u);
        hi >>= n;
    } else if (n == 64) {
        lo = hi | (lo != 0 ? 1u : 0u);
        hi = 0;
    } else if (n < 128) {
        const bool sticky = lo != 0 || (hi << (128 - n)) != 0;
        lo = (hi >> (n - 64)) | (sticky ? 1u : 0u);
        hi = 0;
    } else {
        lo = (hi | lo) != 0 ? 1u : 0u;
        hi = 0;
    }
}

// Rounds value = (hi + lo / 2^64) * 2^(exp - 63), bit 63 of hi set, to an extended.
SoftExtended RoundAndPack(bool negative, int exp, std::uint64_t hi, std::uint64_t lo)
{
    int biased = exp + kBias;
    if (biased >= kMaxBiased)
        return Infinity(negative);
    if (biased <= 0) {
        // Exponent field 0 has the same scale as field 1, hence 1 - biased: a biased exponent of 0
        // shifts by one place, -3 by four.
        ShiftRightSticky(hi, lo, 1 - biased);
        biased = 0;
    }
    // lo is the fraction below the last kept bit and kTop is exactly one half. A tie rounds up
    // only when hi is odd.
    if (lo > kTop || (lo == kTop && (hi & 1))) {
        ++hi;
        if (hi == 0) { // carried out of the significand
            hi = kTop;
            if (++biased >= kMaxBiased)
                return Infinity(negative);
        }
    }
    if (biased == 0 && (hi & kTop))
        biased = 1; // a subnormal rounded up to the smallest normal
    return Make(negative, biased, hi);
}

void Multiply64(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo)
{
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Three terms below 2^32 cannot overflow 64 bits; the upper half of middle is the carry into
    // hi.
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

// Valid only for two Finite parts: with bit 63 of both significands set, the exponent decides
// first.
bool MagnitudeLess(const Parts& a, const Parts& b)
{
    return a.exp < b.exp || (a.exp == b.exp && a.sig < b.sig);
}

} // namespace

SoftExtended SoftExtended::FromUint64(std::uint64_t n) noexcept
{
    if (n == 0)
        return Zero(false);
    const int shift = std::countl_zero(n);
    return Make(false, 63 - shift + kBias, n << shift);
}

SoftExtended SoftExtended::FromDouble(double d) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    const bool negative = (bits >> 63) != 0;
    const int e = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t f = bits & 0x000FFFFFFFFFFFFFu;
    if (e == 0x7FF)
        return f == 0 ? Infinity(negative) : Make(negative, kMaxBiased, kDefaultNaN | (f << 11));
    if (e == 0) {
        if (f == 0)
            return Zero(negative);
        // A subnormal double is f * 2^-1074, which is a normal extended: f = 1 gives exponent
        // -1074 and a significand of just the top bit.
        const int shift = std::countl_zero(f);
        return Make(negative, (63 - shift) - 1074 + kBias, f << shift);
    }
    return Make(negative, e - 1023 + kBias, kTop | (f << 11));
}

SoftExtended SoftExtended::Add(SoftExtended x, SoftExtended y) noexcept
{
    Parts a = Unpack(x.se_, x.mant_);
    Parts b = Unpack(y.se_, y.mant_);
    if (a.kind == Kind::NaN)
        return Quiet(x.se_, x.mant_);
    if (b.kind == Kind::NaN)
        return Quiet(y.se_, y.mant_);
    if (a.kind == Kind::Infinite) {
        if (b.kind == Kind::Infinite && a.negative != b.negative)
            return DefaultNaN();
        return x;
    }
    if (b.kind == Kind::Infinite)
        return y;
    if (a.kind == Kind::Zero)
        return b.kind == Kind::Zero ? Zero(a.negative && b.negative) : y;
    if (b.kind == Kind::Zero)
        return x;

    // With the larger magnitude in a, the alignment shift is not negative, the subtraction cannot
    // go below zero, and the result takes a's sign.
    if (MagnitudeLess(a, b))
        std::swap(a, b);
    std::uint64_t bhi = b.sig, blo = 0;
    ShiftRightSticky(bhi, blo, a.exp - b.exp);
    std::uint64_t hi, lo;
    int exp = a.exp;
    if (a.negative == b.negative) {
        lo = blo;
        hi = a.sig + bhi;
        if (hi < a.sig) { // carry: one more integer bit
            // The bit leaving hi enters the top of lo, and bit 0 of lo is kept so that the sticky
            // information survives.
            lo = (lo >> 1) | (lo & 1) | (hi << 63);
            hi = (hi >> 1) | kTop;
            ++exp;
        }
    } else {
        // A 128-bit subtraction with borrow. Alignment loses bits to the sticky bit only for
        // exponent gaps above 64; there the result moves left by at most one place, so the sticky
        // bit stays far below the rounding position.
        lo = 0 - blo;
        hi = a.sig - bhi - (blo != 0 ? 1u : 0u);
        if (hi == 0 && lo == 0)
            return Zero(false);
        const int shift = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
        // All of hi can cancel: 2^63 minus 2^64 - 1 one exponent lower leaves hi = 0 and lo =
        // 2^63, so shift is 64 and lo becomes the significand.
        if (shift >= 64) {
            hi = lo << (shift - 64);
            lo = 0;
        } else if (shift > 0) {
            hi = (hi << shift) | (lo >> (64 - shift));
            lo <<= shift;
        }
        exp -= shift;
    }
    return RoundAndPack(a.negative, exp, hi, lo);
}

SoftExtended SoftExtended::Multiply(SoftExtended x, SoftExtended y) noexcept
{
    const Parts a = Unpack(x.se_, x.mant_);
    const Parts b = Unpack(y.se_, y.mant_);
    const bool negative = a.negative != b.negative;
    if (a.kind == Kind::NaN)
        return Quiet(x.se_, x.mant_);
    if (b.kind == Kind::NaN)
        return Quiet(y.se_, y.mant_);
    if (a.kind == Kind::Infinite || b.kind == Kind::Infinite) {
        if (a.kind == Kind::Zero || b.kind == Kind::Zero)
            return DefaultNaN();
        return Infinity(negative);
    }
    if (a.kind == Kind::Zero || b.kind == Kind::Zero)
        return Zero(negative);
    std::uint64_t hi, lo;
    Multiply64(a.sig, b.sig, hi, lo);
    // The product of two normalised significands is at least 2^126, so one left shift is enough.
    // For 1 * 1, hi is 2^62; the shift makes it 2^63 and exp returns from 1 to 0.
    int exp = a.exp + b.exp + 1;
    if (!(hi & kTop)) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --exp;
    }
    return RoundAndPack(negative, exp, hi, lo);
}

SoftExtended SoftExtended::Divide(SoftExtended x, SoftExtended y) noexcept
{
    const Parts a = Unpack(x.se_, x.mant_);
    const Parts b = Unpack(y.se_, y.mant_);
    const bool negative = a.negative != b.negative;
    if (a.kind == Kind::NaN)
        return Quiet(x.se_, x.mant_);
    if (b.kind == Kind::NaN)
        return Quiet(y.se_, y.mant_);
    if (a.kind == Kind::Infinite)
        return b.kind == Kind::Infinite ? DefaultNaN() : Infinity(negative);
    if (b.kind == Kind::Infinite)
        return Zero(negative);
    if (b.kind == Kind::Zero)
        return a.kind == Kind::Zero ? DefaultNaN() : Infinity(negative);
    if (a.kind == Kind::Zero)
        return Zero(negative);

    // Restoring division, one quotient bit per step; the remainder is 65 bits wide
    // (carry, r). Starting with a remainder >= the divisor makes the first bit 1.
    bool carry = false;
    std::uint64_t r = a.sig;
    int exp = a.exp - b.exp;
    // Doubling the dividend keeps the quotient's top bit set: 1 / 3 starts at exponent 0 - 1 and
    // drops to -2, for 1.33... * 2^-2.
    if (a.sig < b.sig) {
        carry = (r >> 63) != 0;
        r <<= 1;
        --exp;
    }
    std::uint64_t q = 0;
    for (int i = 0; i < 64; ++i) {
        q <<= 1;
        if (carry || r >= b.sig) {
            // With carry set the subtraction wraps modulo 2^64, which gives the true difference
            // because the remainder is below twice the divisor.
            r -= b.sig;
            q |= 1;
        }
        carry = (r >> 63) != 0;
        r <<= 1;
    }
    std::uint64_t lo = 0;
    // The 65th quotient bit is the half bit for rounding; whatever remains becomes sticky. If
    // carry was set, the remainder exceeded the divisor, so something is left after the
    // subtraction too.
    if (carry || r >= b.sig) {
        r -= b.sig;
        lo = kTop;
    }
    if (r != 0 || carry)
        lo |= 1;
    return RoundAndPack(negative, exp, q, lo);
}

bool SoftExtended::Less(SoftExtended x, SoftExtended y) noexcept
{
    if (x.IsNaN() || y.IsNaN())
        return false;
    if (x.IsZero() && y.IsZero())
        return false;
    const bool xn = (x.se_ & 0x8000u) != 0, yn = (y.se_ & 0x8000u) != 0;
    if (xn != yn)
        return xn;
    const unsigned xe = x.se_ & 0x7FFFu, ye = y.se_ & 0x7FFFu;
    // The fields are compared as stored, without Unpack, so the order holds for normalised
    // encodings. Between two negatives the larger magnitude is the lesser value.
    const bool magnitudeLess = xe < ye || (xe == ye && x.mant_ < y.mant_);
    const bool magnitudeEqual = xe == ye && x.mant_ == y.mant_;
    return xn ? !magnitudeLess && !magnitudeEqual : magnitudeLess;
}

SoftExtended SoftExtended::RoundToInteger() const noexcept
{
    const Parts p = Unpack(se_, mant_);
    if (p.kind != Kind::Finite || p.exp >= 63)
        return *this;
    // Below one half in magnitude the result is a zero that keeps the sign. Exponent -1 goes on,
    // since 0.5 ties to 0 but 0.75 rounds to 1.
    if (p.exp < -1)
        return Zero(p.negative);
    const int fracBits = 63 - p.exp; // 1 ... 64
    std::uint64_t whole = fracBits == 64 ? 0 : p.sig >> fracBits;
    const std::uint64_t frac = fracBits == 64 ? p.sig : p.sig & ((std::uint64_t{1} << fracBits) - 1);
    const std::uint64_t half = std::uint64_t{1} << (fracBits - 1);
    if (frac > half || (frac == half && (whole & 1)))
        ++whole;
    if (whole == 0)
        return Zero(p.negative);
    SoftExtended r = FromUint64(whole);
    return p.negative ? -r : r;
}

// Truncates and ignores the sign. The magnitude must be below 2^64, or the shift count turns
// negative; FormatNumberWith calls it with a value below 10^18.
std::uint64_t SoftExtended::ToUint64() const noexcept
{
    const Parts p = Unpack(se_, mant_);
    if (p.kind != Kind::Finite || p.exp < 0)
        return 0;
    return p.sig >> (63 - p.exp);
}

// Writes out only on success, which AddToSumWith relies on to leave its total untouched on
// overflow.
bool SoftExtended::ToDouble(double& out) const noexcept
{
    const Parts p = Unpack(se_, mant_);
    std::uint64_t bits;
    if (p.kind == Kind::NaN || p.kind == Kind::Infinite)
        return false;
    if (p.kind == Kind::Zero) {
        bits = p.negative ? kTop : 0;
    } else {
        // A biased exponent below 1 means a subnormal double, which loses one more bit per step:
        // 2^-1074 has biased = -51, shifts by 63 and leaves hi = 1.
        int biased = p.exp + 1023;
        std::uint64_t hi = p.sig, lo = 0;
        // keep 53 bits, fewer below the normal range
        ShiftRightSticky(hi, lo, biased >= 1 ? 11 : 11 + (1 - biased));
        if (lo > kTop || (lo == kTop && (hi & 1)))
            ++hi;
        if (biased >= 1) {
            // Rounding up 53 one bits carries to 2^53, so the exponent must be adjusted before the
            // overflow test below.
            if (hi == (std::uint64_t{1} << 53)) {
                hi >>= 1;
                ++biased;
            }
            if (biased >= 0x7FF)
                return false;
            bits = (static_cast<std::uint64_t>(biased) << 52) | (hi & 0x000FFFFFFFFFFFFFu);
        } else {
            bits = hi; // 2^52 here is exactly the smallest normal's pattern
        }
        if (p.negative)
            bits |= kTop;
    }
    std::memcpy(&out, &bits, 8);
    return true;
}

} // namespace tallora

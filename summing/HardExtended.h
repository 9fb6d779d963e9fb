// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 80-bit extended arithmetic on the x87 unit: long double where it is the x87
// double-extended format (64-bit significand). Each operation is one x87 instruction
// that rounds to nearest, ties to even, as long as the control word selects 64-bit
// precision and round-to-nearest (EnsureExtendedPrecision).

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "summing/PowerTables.h"

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define TALLORA_HAVE_HARD_EXTENDED 1
#else
#define TALLORA_HAVE_HARD_EXTENDED 0
#endif

#if TALLORA_HAVE_HARD_EXTENDED

namespace tallora {

// Checks the calling thread's x87 control word and sets precision control to 64 bits
// and rounding to nearest if something changed them. Returns true if it was correct.
// Exception masks are left alone.
inline bool EnsureExtendedPrecision() noexcept
{
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw) : : "memory");
    constexpr std::uint16_t kPrecisionAndRounding = 0x0F00; // PC bits 8-9, RC bits 10-11
    constexpr std::uint16_t kWanted = 0x0300;               // PC = 64 bits, RC = nearest
    if ((cw & kPrecisionAndRounding) == kWanted)
        return true;
    cw = static_cast<std::uint16_t>((cw & ~kPrecisionAndRounding) | kWanted);
    __asm__ volatile("fldcw %0" : : "m"(cw) : "memory");
    return false;
}

class HardExtended {
public:
    HardExtended() = default;

    static HardExtended FromBits(std::uint16_t signExponent, std::uint64_t significand) noexcept
    {
        unsigned char bytes[sizeof(long double)] = {};
        std::memcpy(bytes, &significand, 8);
        std::memcpy(bytes + 8, &signExponent, 2);
        HardExtended r;
        std::memcpy(&r.v_, bytes, sizeof(long double));
        return r;
    }
    static HardExtended FromBits(const powers::ExtendedBits& b) noexcept
    {
        return FromBits(b.signExponent, b.significand);
    }
    static HardExtended FromUint64(std::uint64_t n) noexcept { return Wrap(static_cast<long double>(n)); }
    static HardExtended FromDouble(double d) noexcept { return Wrap(static_cast<long double>(d)); }

    std::uint64_t Significand() const noexcept
    {
        std::uint64_t m;
        std::memcpy(&m, &v_, 8);
        return m;
    }
    std::uint16_t SignExponent() const noexcept
    {
        std::uint16_t se;
        std::memcpy(&se, reinterpret_cast<const unsigned char*>(&v_) + 8, 2);
        return se;
    }

    friend HardExtended operator+(HardExtended a, HardExtended b) noexcept { return Wrap(a.v_ + b.v_); }
    friend HardExtended operator-(HardExtended a, HardExtended b) noexcept { return Wrap(a.v_ - b.v_); }
    friend HardExtended operator*(HardExtended a, HardExtended b) noexcept { return Wrap(a.v_ * b.v_); }
    friend HardExtended operator/(HardExtended a, HardExtended b) noexcept { return Wrap(a.v_ / b.v_); }
    HardExtended operator-() const noexcept { return Wrap(-v_); }
    friend bool operator<(HardExtended a, HardExtended b) noexcept { return a.v_ < b.v_; }
    friend bool operator>=(HardExtended a, HardExtended b) noexcept { return a.v_ >= b.v_; }

    // Nearest integer, ties to even; keeps the sign (-0.3 gives -0). Below 2^63, adding
    // 2^63 leaves a unit in the last place of 1, so the addition itself rounds to the
    // integer (ties to even) and the subtraction is exact: two additions instead of
    // the much slower frndint, with the same result.
    HardExtended RoundToInteger() const noexcept
    {
        constexpr long double kTwo63 = 9223372036854775808.0L;
        const bool negative = __builtin_signbit(v_);
        const long double a = negative ? -v_ : v_;
        if (!(a < kTwo63))
            return *this; // already an integer, or not finite
        const long double r = (a + kTwo63) - kTwo63;
        return Wrap(negative ? -r : r);
    }
    // The same for x >= 0 (or -0), without the sign test: on the x87 unit that test
    // goes through fxam and the status word, which costs more than the rounding.
    HardExtended RoundToIntegerNonNegative() const noexcept
    {
        constexpr long double kTwo63 = 9223372036854775808.0L;
        if (!(v_ < kTwo63))
            return *this; // already an integer, or not finite
        return Wrap((v_ + kTwo63) - kTwo63);
    }
    // For an integer value 0 <= x < 2^64. (A plain conversion would switch the x87 unit
    // to truncation and back; the value is an integer, so fistp stores it exactly.)
    std::uint64_t ToUint64() const noexcept
    {
        constexpr long double kTwo63 = 9223372036854775808.0L;
        long double v = v_;
        std::uint64_t offset = 0;
        if (v >= kTwo63) {
            v -= kTwo63;
            offset = std::uint64_t{1} << 63;
        }
        std::int64_t r;
        __asm__("fistpll %0" : "=m"(r) : "t"(v) : "st");
        return static_cast<std::uint64_t>(r) + offset;
    }

    bool IsFinite() const noexcept { return (SignExponent() & 0x7FFF) != 0x7FFF; }
    bool IsZero() const noexcept { return v_ == 0.0L; }

    // Rounds to the nearest double, ties to even, with gradual underflow. Returns false
    // (and leaves out alone) if the magnitude rounds to 2^1024 or beyond, or x is not finite.
    bool ToDouble(double& out) const noexcept
    {
        const double r = static_cast<double>(v_); // fstp: rounds under the x87 rounding mode
        std::uint64_t bits;
        std::memcpy(&bits, &r, 8);
        if ((bits & 0x7FF0000000000000u) == 0x7FF0000000000000u)
            return false;
        out = r;
        return true;
    }

    long double Native() const noexcept { return v_; }

private:
    static HardExtended Wrap(long double v) noexcept
    {
        HardExtended r;
        r.v_ = v;
        return r;
    }
    long double v_;
};

} // namespace tallora

#endif

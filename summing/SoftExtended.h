// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 80-bit extended arithmetic in portable C++: sign, 15-bit exponent (bias 16383) and a
// 64-bit significand with explicit integer bit, as the x87 unit stores it. Every
// operation rounds to nearest, ties to even, underflows gradually into the extended
// subnormals and overflows to infinity, like the x87 unit with precision control at
// 64 bits, rounding to nearest and all exceptions masked. An invalid operation
// (0 * inf, inf - inf, 0 / 0, inf / inf) gives the x87 default NaN; a NaN operand
// gives a quiet NaN. Only correctness matters here, not speed.

#include <cstdint>

#include "summing/PowerTables.h"

namespace tallora {

class SoftExtended {
public:
    SoftExtended() = default; // +0

    static SoftExtended FromBits(std::uint16_t signExponent, std::uint64_t significand) noexcept
    {
        SoftExtended r;
        r.se_ = signExponent;
        r.mant_ = significand;
        return r;
    }
    static SoftExtended FromBits(const powers::ExtendedBits& b) noexcept
    {
        return FromBits(b.signExponent, b.significand);
    }
    static SoftExtended FromUint64(std::uint64_t n) noexcept;
    static SoftExtended FromDouble(double d) noexcept;

    std::uint64_t Significand() const noexcept { return mant_; }
    std::uint16_t SignExponent() const noexcept { return se_; }

    friend SoftExtended operator+(SoftExtended a, SoftExtended b) noexcept { return Add(a, b); }
    friend SoftExtended operator-(SoftExtended a, SoftExtended b) noexcept { return Add(a, -b); }
    friend SoftExtended operator*(SoftExtended a, SoftExtended b) noexcept { return Multiply(a, b); }
    friend SoftExtended operator/(SoftExtended a, SoftExtended b) noexcept { return Divide(a, b); }
    SoftExtended operator-() const noexcept { return FromBits(static_cast<std::uint16_t>(se_ ^ 0x8000u), mant_); }
    friend bool operator<(SoftExtended a, SoftExtended b) noexcept { return Less(a, b); }
    friend bool operator>=(SoftExtended a, SoftExtended b) noexcept { return !a.IsNaN() && !b.IsNaN() && !Less(a, b); }

    // Nearest integer, ties to even; keeps the sign (-0.3 gives -0).
    SoftExtended RoundToInteger() const noexcept;
    // The same for x >= 0 (the hardware type saves its sign test there).
    SoftExtended RoundToIntegerNonNegative() const noexcept { return RoundToInteger(); }
    // For an integer value 0 <= x < 2^64.
    std::uint64_t ToUint64() const noexcept;

    bool IsFinite() const noexcept { return (se_ & 0x7FFF) != 0x7FFF; }
    bool IsNaN() const noexcept { return (se_ & 0x7FFF) == 0x7FFF && (mant_ << 1) != 0; }
    bool IsZero() const noexcept { return (se_ & 0x7FFF) == 0 && mant_ == 0; }

    // Rounds to the nearest double, ties to even, with gradual underflow. Returns false
    // (and leaves out alone) if the magnitude rounds to 2^1024 or beyond, or x is not finite.
    bool ToDouble(double& out) const noexcept;

private:
    static SoftExtended Add(SoftExtended a, SoftExtended b) noexcept;
    static SoftExtended Multiply(SoftExtended a, SoftExtended b) noexcept;
    static SoftExtended Divide(SoftExtended a, SoftExtended b) noexcept;
    static bool Less(SoftExtended a, SoftExtended b) noexcept;

    std::uint64_t mant_ = 0;
    std::uint16_t se_ = 0;
};

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
// Every power-of-ten constant checked against exact big-integer arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "summing/PowerTables.h"

namespace tallora {
namespace {

// Non-negative big integer, 32-bit limbs, least significant first.
class Big {
public:
    // Zero is held as an empty limb vector, and the top limb is never zero. The methods that could
    // leave zero limbs on top end with Trim to keep it so, because Compare relies on it.
    explicit Big(std::uint64_t v = 0)
    {
        while (v != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(v));
            v >>= 32;
        }
    }
    static Big PowerOfTen(int n)
    {
        Big b(1);
        for (int i = 0; i < n; ++i)
            b.Multiply(10);
        return b;
    }
    // The 64-bit step cannot overflow: (2^32 - 1)^2 plus a carry below 2^32 stays under 2^64. A
    // factor of 0 leaves only zero limbs, which Trim removes.
    Big& Multiply(std::uint32_t f)
    {
        std::uint64_t carry = 0;
        for (std::uint32_t& l : limbs_) {
            const std::uint64_t v = std::uint64_t{l} * f + carry;
            l = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0)
            limbs_.push_back(static_cast<std::uint32_t>(carry));
        Trim();
        return *this;
    }
    // Ripples the carry upwards and appends a limb when it runs off the end, so adding 1 to 2^32 -
    // 1 gives the limbs 0, 1. It also works on an empty (zero) value.
    Big& Add(std::uint32_t v)
    {
        std::uint64_t carry = v;
        for (std::size_t i = 0; carry != 0; ++i) {
            if (i == limbs_.size())
                limbs_.push_back(0);
            const std::uint64_t s = std::uint64_t{limbs_[i]} + carry;
            limbs_[i] = static_cast<std::uint32_t>(s);
            carry = s >> 32;
        }
        return *this;
    }
    Big& MultiplyBy(const Big& o)
    {
        std::vector<std::uint32_t> r(limbs_.size() + o.limbs_.size(), 0);
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < o.limbs_.size(); ++j) {
                // Product, earlier partial sum and carry reach at most (2^32 - 1)^2 + 2(2^32 - 1)
                // = 2^64 - 1, which just fits.
                const std::uint64_t v = std::uint64_t{limbs_[i]} * o.limbs_[j] + r[i + j] + carry;
                r[i + j] = static_cast<std::uint32_t>(v);
                carry = v >> 32;
            }
            // Earlier rows ended one limb lower, so this slot is still zero and the addition
            // cannot overflow.
            r[i + o.limbs_.size()] += static_cast<std::uint32_t>(carry);
        }
        limbs_ = std::move(r);
        Trim();
        return *this;
    }
    Big& ShiftLeft(int bits)
    {
        if (limbs_.empty() || bits == 0)
            return *this;
        // A shift by 40 moves one whole limb and 8 bits. As rest is at most 31, the shifted limb
        // fits in 64 bits and spreads over two neighbouring result limbs.
        const int words = bits / 32, rest = bits % 32;
        std::vector<std::uint32_t> r(limbs_.size() + words + 1, 0);
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const std::uint64_t v = std::uint64_t{limbs_[i]} << rest;
            r[i + words] |= static_cast<std::uint32_t>(v);
            r[i + words + 1] |= static_cast<std::uint32_t>(v >> 32);
        }
        limbs_ = std::move(r);
        Trim();
        return *this;
    }
    friend int Compare(const Big& a, const Big& b)
    {
        // With no zero limbs on top, the longer number is the larger one.
        if (a.limbs_.size() != b.limbs_.size())
            return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        for (std::size_t i = a.limbs_.size(); i-- > 0;)
            if (a.limbs_[i] != b.limbs_[i])
                return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        return 0;
    }

private:
    void Trim()
    {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }
    std::vector<std::uint32_t> limbs_;
};

// Compares v * 2^q with 10^n (any signs of q and n): -1, 0 or 1.
int CompareWithPowerOfTen(Big v, int q, int n)
{
    // Negative exponents move to the other side as positive ones, so both sides stay integers and
    // nothing is rounded. For v = 5, q = -1, n = 0 it compares 5 with 2 and returns 1.
    Big right(1);
    if (n >= 0)
        right = Big::PowerOfTen(n);
    else
        v.MultiplyBy(Big::PowerOfTen(-n));
    if (q >= 0)
        v.ShiftLeft(q);
    else
        right.ShiftLeft(-q);
    return Compare(v, right);
}

// The entry must be the extended value nearest to 10^n, ties to even.
void ExpectNearestExtended(const powers::ExtendedBits& e, int n)
{
    SCOPED_TRACE("10^" + std::to_string(n));
    ASSERT_EQ(e.signExponent & 0x8000u, 0u);
    const std::uint64_t m = e.significand;
    ASSERT_NE(m & 0x8000000000000000u, 0u) << "not normalised";
    // The exponent bias is 16383 and the significand has 63 bits after its leading one. For 10^0,
    // m = 2^63 and the exponent field is 16383, so q = -63 and the value is 1.
    const int q = static_cast<int>(e.signExponent) - 16383 - 63; // value = m * 2^q
    const int exact = CompareWithPowerOfTen(Big(m), q, n);
    if (exact == 0)
        return;
    // Half-way points to the neighbours: (2m + 1) 2^(q-1) above; below (2m - 1) 2^(q-1),
    // or (4m - 1) 2^(q-2) when m = 2^63 (the next value down is twice as close).
    const int above = CompareWithPowerOfTen(Big(m).ShiftLeft(1).Add(1), q - 1, n);
    // Big has no subtraction, so the odd numerators are built up from m - 1: 4(m - 1) + 3 = 4m - 1
    // and 2(m - 1) + 1 = 2m - 1.
    const int below = m == 0x8000000000000000u ? CompareWithPowerOfTen(Big(m - 1).ShiftLeft(2).Add(3), q - 2, n)
                                               : CompareWithPowerOfTen(Big(m - 1).ShiftLeft(1).Add(1), q - 1, n);
    // A power exactly on a half-way point is accepted only when m is even, as ties-to-even
    // demands.
    EXPECT_TRUE(above > 0 || (above == 0 && m % 2 == 0)) << "10^n lies above the upper half-way point";
    EXPECT_TRUE(below < 0 || (below == 0 && m % 2 == 0)) << "10^n lies below the lower half-way point";
}

TEST(NumberPowerTables, EveryEntryIsTheNearestExtended)
{
    for (int k = 0; k < powers::kUnitPowerCount; ++k)
        ExpectNearestExtended(powers::kUnitPowers[k], k);
    for (int j = 0; j < powers::kStepPowerCount; ++j)
        ExpectNearestExtended(powers::kStepPowers[j], 32 * j);
    for (int i = 0; i < powers::kLargePowerCount; ++i)
        ExpectNearestExtended(powers::kLargePowers[i], 512 * i);
    // Up to 10^27 the powers are exact.
    for (int k = 0; k <= 27; ++k) {
        // 10^27 = 5^27 * 2^27, and 5^27 is below 2^63, so the significand holds it without
        // rounding. Equality is therefore required here, not just nearness.
        const auto& e = powers::kUnitPowers[k];
        EXPECT_EQ(CompareWithPowerOfTen(Big(e.significand), static_cast<int>(e.signExponent) - 16383 - 63, k), 0) << k;
    }
}

TEST(NumberPowerTables, ThresholdsAreTheSmallestDoublesAtLeastThePower)
{
    for (int k = powers::kThresholdMin; k <= powers::kThresholdMax; ++k) {
        SCOPED_TRACE("10^" + std::to_string(k));
        const std::uint64_t bits = powers::kDoubleAtLeastPowerBits[k - powers::kThresholdMin];
        // A biased exponent of 0 means a subnormal: no implicit leading bit, and the same scale as
        // exponent 1. For 1.0 the biased exponent is 1023, so m = 2^52 and the power of two is
        // -52.
        auto compare = [k](std::uint64_t b) { // the double with bits b against 10^k
            const int biased = static_cast<int>(b >> 52);
            const std::uint64_t fraction = b & 0x000FFFFFFFFFFFFFu;
            const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
            return CompareWithPowerOfTen(Big(m), (biased == 0 ? 1 : biased) - 1075, k);
        };
        // Patterns above infinity would be NaNs or have the sign bit set, which compare does not
        // handle.
        ASSERT_LE(bits, 0x7FF0000000000000u);
        if (bits != 0x7FF0000000000000u) { // (infinity is above any power)
            EXPECT_GE(compare(bits), 0);
        }
        // Non-negative doubles are ordered like their bit patterns, so bits - 1 is the next
        // smaller double and must lie below the power. For infinity that is the largest finite
        // double. Zero has no predecessor, and bits - 1 would wrap around.
        if (bits != 0) {
            EXPECT_LT(compare(bits - 1), 0);
        }
    }
}

} // namespace
} // namespace tallora

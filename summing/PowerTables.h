// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The power-of-ten constants of the number model, as bit patterns.
// PowerTables.cpp is written by tools/gen-power-tables.py; tests/summing checks every
// entry against exact big-integer arithmetic.

#include <cstdint>

namespace tallora::powers {

// One 80-bit extended value: 64-bit significand (explicit integer bit) and the
// 16-bit sign-and-exponent field (bias 16383).
struct ExtendedBits {
    std::uint64_t significand;
    std::uint16_t signExponent;
};

inline constexpr int kUnitPowerCount = 32;  // 10^0 ... 10^31
inline constexpr int kStepPowerCount = 16;  // 10^(32 j), j = 0 ... 15
inline constexpr int kLargePowerCount = 10; // 10^(512 i), i = 0 ... 9

extern const ExtendedBits kUnitPowers[kUnitPowerCount];
extern const ExtendedBits kStepPowers[kStepPowerCount];
extern const ExtendedBits kLargePowers[kLargePowerCount];

// kDoubleAtLeastPowerBits[k - kThresholdMin] is the smallest double >= 10^k, so for a
// double a, "a < 10^k" is exactly "a < that double".
inline constexpr int kThresholdMin = -325;
inline constexpr int kThresholdMax = 309;
inline constexpr int kThresholdCount = kThresholdMax - kThresholdMin + 1;
extern const std::uint64_t kDoubleAtLeastPowerBits[kThresholdCount];

} // namespace tallora::powers

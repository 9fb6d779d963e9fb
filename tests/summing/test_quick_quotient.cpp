// SPDX-License-Identifier: GPL-3.0-or-later
// The quick quotient of the usual texts (double division, exact residual, the extended
// steps in the band where double rounding through extended could differ) against the
// extended steps, bit for bit: quotients right at and next to midpoints, numerators
// around 2^53, powers of ten, powers of two, random texts, and other rounding modes.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "summing/NumberText.h"
#include "summing/SoftExtended.h"
#include "QuickQuotientCases.h"

namespace tallora {
namespace {

using testing::NearMidpoint;
using testing::QuotientText;

std::uint64_t Bits(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// What the extended steps give for the text (both extended types must agree).
NumberStatus Expected(const std::string& text, double& value)
{
    double soft = 0;
    const NumberStatus softStatus = detail::ParseNumberTextWith<SoftExtended>(text, ',', soft);
    const NumberStatus status = detail::ParseNumberTextWith<Extended>(text, ',', value);
    EXPECT_EQ(status, softStatus) << text;
    if (status == NumberStatus::Ok) {
        EXPECT_EQ(Bits(value), Bits(soft)) << text;
    }
    return status;
}

// Every way of the quick conversion gives the extended steps' bits; returns whether
// the direct double division alone would have been wrong.
bool CheckText(const std::string& text)
{
    double expected = 0;
    const NumberStatus status = Expected(text, expected);

    double viaTry = 0;
    EXPECT_EQ(TryParseNumberText(text, ',', viaTry), status) << text;
    if (status == NumberStatus::Ok) {
        EXPECT_EQ(Bits(viaTry), Bits(expected)) << text;
    }

    auto none = [] {};
    double viaTwoProduct = 0;
    EXPECT_EQ(
        detail::ParseNumberTextQuickWith<SoftExtended>(text, ',', viaTwoProduct, detail::TwoProductResidual{}, none),
        status)
        << text;
    if (status == NumberStatus::Ok) {
        EXPECT_EQ(Bits(viaTwoProduct), Bits(expected)) << text;
    }
    { // the library fma where the CPU has none: exact as well
        double viaFma = 0;
        EXPECT_EQ(detail::ParseNumberTextQuickWith<SoftExtended>(text, ',', viaFma, detail::FmaResidual{}, none),
                  status)
            << text;
        if (status == NumberStatus::Ok) {
            EXPECT_EQ(Bits(viaFma), Bits(expected)) << text;
        }
    }

    detail::ShortNumber n;
    if (detail::ScanShortNumber(text, ',', n) && n.fractionDigits < 20) {
        double viaParts = 0;
        EXPECT_EQ(TryValueOfDigits(n.digits, n.fractionDigits, n.negative, viaParts), status) << text;
        if (status == NumberStatus::Ok) {
            EXPECT_EQ(Bits(viaParts), Bits(expected)) << text;
        }
    }
    if (status != NumberStatus::Ok || !detail::ScanShortNumber(text, ',', n) || n.fractionDigits < 1 ||
        n.fractionDigits > detail::kQuickPowerMax || n.digits >= (std::uint64_t{1} << 53))
        return false;
    double direct = static_cast<double>(n.digits) / detail::kQuickPowers[n.fractionDigits].value;
    if (n.negative)
        direct = -direct;
    return Bits(direct) != Bits(expected);
}

TEST(QuickQuotient, ArithmeticHoldsHere)
{
    // the tests below exercise the quick way only where it is taken
    EXPECT_EQ(QuickQuotientArithmetic(), detail::kQuickQuotientBuilt);
}

TEST(QuickQuotient, DecisionAtTheBand)
{
    // Residuals that put n / d at a given distance from the midpoint next to q, in units
    // of half a double unit of q: 1 - 2^-12 is inside the band (RN64 gives the midpoint),
    // 1 - 2^-9 outside, 1 the midpoint itself.
    const double d = 100;
    for (double q : {1.5, 1.0000000000000002, 1.9999999999999998, 123456.78, 0x1.fffffffffffffp-60}) {
        const double half = std::ldexp(1.0, std::ilogb(q) - 53);
        for (double side : {-1.0, 1.0}) {
            EXPECT_FALSE(detail::QuickQuotientHolds(q, side * d * half * (1 - 0x1p-12), d)) << q;
            EXPECT_FALSE(detail::QuickQuotientHolds(q, side * d * half, d)) << q;
            EXPECT_TRUE(detail::QuickQuotientHolds(q, side * d * half * (1 - 0x1p-9), d)) << q;
            EXPECT_TRUE(detail::QuickQuotientHolds(q, side * d * half * 0x1p-20, d)) << q;
        }
        EXPECT_TRUE(detail::QuickQuotientHolds(q, 0, d)) << q;
    }
    // A power of two: below it the midpoint lies half as far (the binade below), so
    // being close to it from above needs only half the residual.
    for (double q : {1.0, 0x1p-70, 0x1p52}) {
        const double halfBelow = std::ldexp(1.0, std::ilogb(q) - 54);
        EXPECT_FALSE(detail::QuickQuotientHolds(q, -d * halfBelow * (1 - 0x1p-12), d)) << q;
        EXPECT_TRUE(detail::QuickQuotientHolds(q, 0, d)) << q;
    }
}

TEST(QuickQuotient, NextToMidpoints)
{
    // For every power and every binade the construction reaches: the closest numerators
    // on both sides of a midpoint, then ones further off, across the refusal bound.
    std::mt19937_64 random(21);
    int doubleRounding = 0;
    for (int f = 1; f <= detail::kQuickPowerMax; ++f) {
        for (int e = -80; e <= 53; ++e) {
            for (int j = 0; j <= 52; ++j) {
                for (int side = -1; side <= 1; side += 2) {
                    const std::int64_t c = side * (j == 0 ? 1 : (std::int64_t{1} << j) + 1);
                    for (int pick = 0; pick < 2; ++pick) {
                        const std::uint64_t n = NearMidpoint(f, e, c, random());
                        if (n == 0)
                            continue;
                        for (std::uint64_t m : {n - 1, n, n + 1}) {
                            if (m == 0 || m >= (std::uint64_t{1} << 53))
                                continue;
                            doubleRounding += CheckText(QuotientText(m, f, ',', (pick & 1) != 0)) ? 1 : 0;
                        }
                    }
                }
            }
        }
    }
    // The table holds quotients where rounding straight to double is wrong: the quick
    // way must have refused every one of them.
    EXPECT_GT(doubleRounding, 0);
}

TEST(QuickQuotient, BoundaryTable)
{
    const std::uint64_t two53 = std::uint64_t{1} << 53;
    std::vector<std::uint64_t> numerators = {0,
                                             1,
                                             2,
                                             3,
                                             5,
                                             7,
                                             9,
                                             two53 - 2,
                                             two53 - 1,
                                             two53,
                                             two53 + 1,
                                             two53 + 2,
                                             (std::uint64_t{1} << 54) - 1,
                                             9999999999999999999u,
                                             10000000000000000000u,
                                             18446744073709551615u};
    std::uint64_t p = 1;
    for (int k = 0; k <= 19; ++k) {
        numerators.push_back(p);
        numerators.push_back(p - 1);
        numerators.push_back(p + 1);
        if (k < 19)
            p *= 10;
    }
    for (int k = 1; k < 64; ++k) {
        const std::uint64_t two = std::uint64_t{1} << k;
        numerators.push_back(two);
        numerators.push_back(two - 1);
        numerators.push_back(two + 1);
    }
    // quotients at and next to powers of two: 2^k 10^f and its neighbours
    std::uint64_t five = 1;
    for (int f = 0; f <= 22; ++f) {
        for (int k = 0; k < 53; ++k) {
            const unsigned __int128 v = (static_cast<unsigned __int128>(five) << f) << k;
            if (v < two53) {
                const auto n = static_cast<std::uint64_t>(v);
                numerators.push_back(n);
                numerators.push_back(n - 1);
                numerators.push_back(n + 1);
            }
        }
        five *= 5;
    }
    for (std::uint64_t n : numerators) {
        for (int f = 0; f <= 24; ++f) {
            const std::string text = QuotientText(n, f, ',', false);
            CheckText(text);
            CheckText("-" + text);
            CheckText("+" + text);
        }
    }
    for (const char* text : {"0", "-0", "-0,00", "0,0000000000000000000", ",5", "5,", "-,25", "0,5", "1,00", "0,125"})
        CheckText(text);
}

TEST(QuickQuotient, RandomTexts)
{
    std::mt19937_64 random(2121);
    for (int i = 0; i < 400000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        std::uint64_t n = random();
        std::uint64_t limit = 1;
        for (int k = 0; k < digits; ++k)
            limit *= 10;
        n %= limit;
        const int f = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
        CheckText(QuotientText(n, f, ',', (random() & 1) != 0));
    }
}

TEST(QuickQuotient, FmaResidualUnderAnyRounding)
{
    // The FMA way needs no rounding to nearest: the quotient and the residual under the
    // other directions, next to midpoints, still give the extended steps' bits.
    std::mt19937_64 random(5);
    std::vector<std::string> texts;
    for (int f = 1; f <= detail::kQuickPowerMax; ++f)
        for (int e = -30; e <= 53; ++e)
            for (int j : {0, 1, 5, 9, 10, 11, 12, 20, 40})
                for (int side = -1; side <= 1; side += 2) {
                    const std::int64_t c = side * (j == 0 ? 1 : (std::int64_t{1} << j) + 1);
                    const std::uint64_t n = NearMidpoint(f, e, c, random());
                    if (n != 0)
                        texts.push_back(QuotientText(n, f, ',', (random() & 1) != 0));
                }
    for (int i = 0; i < 20000; ++i)
        texts.push_back(QuotientText(random() % 10000000000000000u, static_cast<int>(random() % 17), ',', i & 1));
    std::vector<double> expected(texts.size());
    std::vector<NumberStatus> status(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        status[i] = Expected(texts[i], expected[i]);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::vector<double> got(texts.size()), viaTry(texts.size());
        std::vector<NumberStatus> tryStatus(texts.size());
        std::vector<char> quick(texts.size());
        ASSERT_EQ(std::fesetround(mode), 0);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // the quick way alone (its refusals are for the extended steps), and the
            // whole conversion
            detail::ShortNumber n;
            quick[i] =
                detail::ScanShortNumber(texts[i], ',', n) && detail::QuickShortNumber(n, got[i], detail::FmaResidual{});
            tryStatus[i] = TryParseNumberText(texts[i], ',', viaTry[i]);
        }
        std::fesetround(FE_TONEAREST);
        EnsureExtendedPrecision();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(tryStatus[i], status[i]) << texts[i];
            EXPECT_EQ(Bits(viaTry[i]), Bits(expected[i])) << texts[i] << " mode " << mode;
            if (quick[i]) {
                ASSERT_EQ(status[i], NumberStatus::Ok) << texts[i];
                EXPECT_EQ(Bits(got[i]), Bits(expected[i])) << texts[i] << " mode " << mode;
            }
        }
    }
}

TEST(QuickQuotient, OtherRoundingModes)
{
    // The double unit rounding otherwise than to nearest: the extended steps decide,
    // with the x87 unit put back to nearest as always.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::mt19937_64 random(static_cast<std::uint64_t>(mode));
        for (int i = 0; i < 2000; ++i) {
            const std::string text =
                QuotientText(random() % 100000000000u, static_cast<int>(random() % 12), ',', i & 1);
            ASSERT_EQ(std::fesetround(mode), 0);
            double value = 0;
            const NumberStatus status = TryParseNumberText(text, ',', value);
            std::fesetround(FE_TONEAREST);
            EnsureExtendedPrecision();
            double expected = 0;
            ASSERT_EQ(status, Expected(text, expected)) << text;
            EXPECT_EQ(Bits(value), Bits(expected)) << text << " mode " << mode;
        }
    }
}

} // namespace
} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
// The running total in line order: the speculative double addition with its band
// check against the extended step (x87 and software), every running total bit for
// bit, over constructed double-rounding cases, binade crossings, the range ends,
// overflow and failed lines.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "summing/Extended.h"
#include "summing/LineConverter.h"
#include "summing/LineOrderSum.h"
#include "summing/NumberText.h"
#include "summing/NumberTextDetail.h"
#include "summing/SoftExtended.h"
#include "summing/WideScan.h"

namespace tallora::scan {
namespace {

std::uint64_t Bits(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// The steps of the number model, one at a time: the running totals and the lines
// whose addition fails.
struct Reference {
    std::vector<double> totals;
    std::vector<std::size_t> failed;
};

template <class T> Reference StepByStep(double total, const std::vector<double>& values)
{
    Reference r;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == values[i] && !detail::AddToSumWith<T>(total, values[i]))
            r.failed.push_back(i);
        r.totals.push_back(total);
    }
    return r;
}

// Sums whose exact value lies just off a midpoint of two doubles (within an extended
// ulp or a little more, on either side), next to a power of two, at the top of the
// range and among the subnormals; with failed lines (NaN) between them.
std::vector<double> Adversarial(std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> values;
    double t = 0;
    auto pick = [&](int k) { return static_cast<int>(random() % static_cast<std::uint64_t>(k)); };
    while (values.size() < count) {
        const int kind = pick(8);
        double v;
        // a total of the next binade now and then, from a fresh power of two
        int k = t == 0 ? pick(200) - 100 : std::ilogb(t);
        if (kind == 0 || t == 0 || !std::isfinite(t)) {
            const int e = pick(6) == 0 ? 1023 - pick(3) : (pick(8) == 0 ? -1022 + pick(60) : pick(120) - 60);
            v = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52 * (pick(2) ? 1 : 0), e);
            if (pick(2))
                v = -v;
            v -= t; // may round or overflow: it is just another value
        } else if (kind <= 4) {
            // half an ulp of the total, with a tail of random low bits: x lies in the
            // band around the midpoint, or just outside it
            const double half = std::ldexp(1.0, k - 53 + (pick(4) == 0 ? -1 : 0));
            const int tailExp = k - 53 - 10 - pick(50);
            double tail = std::ldexp(static_cast<double>(random() >> 11), tailExp - 53);
            if (pick(2))
                tail = -tail;
            v = half + tail;
            if (pick(2))
                v = -v;
        } else if (kind == 5) {
            // to just below or above a power of two
            const int e = k + pick(3) - 1;
            const double target = std::ldexp(std::signbit(t) ? -1.0 : 1.0, e);
            v = (target - t) + std::ldexp(static_cast<double>(pick(2048)) - 1024, e - 60 - pick(4));
        } else if (kind == 6) {
            v = std::numeric_limits<double>::quiet_NaN(); // a line that failed to convert
        } else {
            v = static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100.0;
        }
        values.push_back(v);
        if (v == v) {
            double next = t;
            if (detail::AddToSumWith<Extended>(next, v))
                t = next;
        }
    }
    return values;
}

// Invoice-like amounts: what the run really adds.
std::vector<double> Amounts(std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        const auto cents = static_cast<std::int64_t>(random() % 200000000) - 100000000;
        values.push_back(static_cast<double>(cents) / 100.0);
    }
    return values;
}

void ExpectSameAsSteps(const std::vector<double>& values, double start)
{
    const Reference ref = StepByStep<Extended>(start, values);
    // every running total: the step on its own
    if (SpeculativeAddHolds()) {
        double total = start;
        std::size_t failedAt = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == values[i] && !AddStep(total, values[i], true)) {
                ASSERT_LT(failedAt, ref.failed.size());
                ASSERT_EQ(ref.failed[failedAt++], i);
            }
            ASSERT_EQ(Bits(total), Bits(ref.totals[i])) << "line " << i << " value " << values[i];
        }
        EXPECT_EQ(failedAt, ref.failed.size());
    }
    // the loops, over the whole list and in pieces (each piece ends in its total)
    for (const std::size_t piece : {values.size(), std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        double total = start, extendedTotal = start;
        std::vector<std::size_t> failed, extendedFailed;
        for (std::size_t from = 0; from < values.size(); from += piece) {
            const std::size_t to = std::min(values.size(), from + piece);
            const std::vector<double> part(values.begin() + static_cast<std::ptrdiff_t>(from),
                                           values.begin() + static_cast<std::ptrdiff_t>(to));
            std::vector<std::size_t> partFailed;
            AddInLineOrder(total, part, partFailed);
            for (const std::size_t i : partFailed)
                failed.push_back(from + i);
            AddInLineOrderExtended(extendedTotal, part, partFailed);
            for (const std::size_t i : partFailed)
                extendedFailed.push_back(from + i);
            ASSERT_EQ(Bits(total), Bits(ref.totals[to - 1])) << "piece " << piece << " up to line " << to;
            ASSERT_EQ(Bits(extendedTotal), Bits(ref.totals[to - 1])) << "piece " << piece << " up to line " << to;
        }
        EXPECT_EQ(failed, ref.failed) << "piece " << piece;
        EXPECT_EQ(extendedFailed, ref.failed) << "piece " << piece;
    }
}

TEST(LineOrderSum, ConstructedCasesGiveTheExtendedStep)
{
    ASSERT_TRUE(SpeculativeAddHolds());
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double nan = kFailed;
    // differs: a single double addition would give another total or overflow status
    struct Case {
        double total, value;
        bool differs;
    } cases[] = {
        // exact sum just above a midpoint: extended rounds onto it, then to even (down)
        {1.0, 0x1p-53 + 0x1p-105, true},
        {1.0, -(0x1p-54 + 0x1p-106), true},               // below 1: the binade under the power of two
        {-1.0, -(0x1p-53 + 0x1p-105), true},              // the same, negative
        {0x1.0000000000001p0, 0x1p-53 - 0x1p-106, true},  // just below a midpoint, up to even
        {0x1.0000000000001p0, 0x1p-53, false},            // on the midpoint: both round to even
        {1.0, 0x1p-53 + 0x1p-63, false},                  // just outside the band
        {0x1.fffffffffffffp0, 0x1p-53 + 0x1p-100, false}, // up across a power of two
        {667405081.0, -79.8013255, true},                 // an amount that rounds twice
        {max, 0x1.fffffffffffffp969, true},               // just below the overflow midpoint, rounded onto it
        {-max, -0x1.fffffffffffffp969, true},             // the same, negative
        {max, 0x1p970, false},                            // on it: overflow both ways
        {max, 0x1p969, false},                            // no overflow
        {max, max, false},                                // overflow outright
        {tiny, tiny, false},                              // subnormal sums are exact
        {0x1p-1022, -tiny, false},                        // down into the subnormals
        {0x1p-1000, 0x1p-1053 + tiny, true},              // the band around a midpoint far down
        {0.0, -0.0, false},                               // zero signs
        {-0.0, -0.0, false},
        {5.0, -5.0, false},
        {1.0, nan, false}, // a failed line adds nothing
        {1.0, std::numeric_limits<double>::infinity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.total << " + " << c.value);
        double hard = c.total, soft = c.total, fast = c.total;
        if (c.value != c.value) {
            std::vector<std::size_t> failed;
            AddInLineOrder(fast, {c.value}, failed);
            EXPECT_TRUE(failed.empty());
            EXPECT_EQ(Bits(fast), Bits(c.total));
            continue;
        }
        const bool hardOk = detail::AddToSumWith<Extended>(hard, c.value);
        const bool softOk = detail::AddToSumWith<SoftExtended>(soft, c.value);
        const bool fastOk = AddStep(fast, c.value, true);
        EXPECT_EQ(hardOk, softOk);
        EXPECT_EQ(fastOk, hardOk);
        EXPECT_EQ(Bits(soft), Bits(hard));
        EXPECT_EQ(Bits(fast), Bits(hard));
        const double once = c.total + c.value;
        EXPECT_EQ(c.differs, std::isfinite(once) != hardOk || (hardOk && Bits(once) != Bits(hard)));
        std::vector<std::size_t> failed;
        double looped = c.total;
        AddInLineOrder(looped, {c.value}, failed);
        EXPECT_EQ(failed.empty(), hardOk);
        EXPECT_EQ(Bits(looped), Bits(hard));
    }
}

TEST(LineOrderSum, SequencesGiveEveryRunningTotalOfTheExtendedSteps)
{
    // adversarial lists, then amounts (from zero and from a large total), then the
    // x87 against the software steps on the adversarial ones
    std::size_t differ = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const std::vector<double> values = Adversarial(20000, seed);
        SCOPED_TRACE(testing::Message() << "adversarial seed " << seed);
        ExpectSameAsSteps(values, 0.0);
        const Reference hard = StepByStep<Extended>(0.0, values), soft = StepByStep<SoftExtended>(0.0, values);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(Bits(hard.totals[i]), Bits(soft.totals[i])) << i;
        double t = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == values[i] && std::isfinite(t + values[i]) && Bits(t + values[i]) != Bits(hard.totals[i]))
                ++differ;
            t = hard.totals[i];
        }
    }
    EXPECT_GT(differ, 100u) << "the lists must reach real double-rounding steps";
    ExpectSameAsSteps(Amounts(200000, 7), 0.0);
    ExpectSameAsSteps(Amounts(100000, 8), 667405081.0);
    ExpectSameAsSteps(Amounts(1000, 9), 1e308);
}

// The loop in chunks (on a CPU with the wide scan) against the steps where a chunk or
// an eight-step group has its edges: a failed line, an overflow, a double rounding and
// a zero total at each of those places; and both loops with the wide way switched off.
TEST(LineOrderSum, StepsThatNeedTheExtendedOneAtTheEdgesOfTheChunks)
{
    const double max = std::numeric_limits<double>::max();
    for (const std::size_t at : {0, 1, 7, 8, 9, 255, 256, 257, 511, 512, 700}) {
        SCOPED_TRACE(testing::Message() << "at line " << at);
        std::vector<double> values = Amounts(800, at);
        values[at] = kFailed;
        ExpectSameAsSteps(values, 0.0);
        values = Amounts(800, at);
        values[at] = max;
        values[(at + 3) % 800] = max; // overflow, and a total near the top
        ExpectSameAsSteps(values, 0.0);
        // zeros up to the place, so that the total there is the start: then an amount
        // that rounds twice from it, or one that takes the total to zero
        values = Amounts(800, at);
        std::fill(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), 0.0);
        values[at] = -79.8013255;
        ExpectSameAsSteps(values, 667405081.0);
        values[at] = -667405081.0;
        ExpectSameAsSteps(values, 667405081.0);
    }
    const bool before = UseWideScan(false);
    ExpectSameAsSteps(Adversarial(20000, 11), 0.0);
    ExpectSameAsSteps(Amounts(20000, 12), 0.0);
    UseWideScan(before);
}

} // namespace
} // namespace tallora::scan

// SPDX-License-Identifier: GPL-3.0-or-later
// The software extended type against the x87 unit, bit for bit: arithmetic, rounding to
// integer and to double, and the whole number model run on both.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "summing/HardExtended.h"
#include "summing/NumberText.h"
#include "summing/NumberTextDetail.h"
#include "summing/PowerTables.h"
#include "summing/SoftExtended.h"

#if TALLORA_HAVE_HARD_EXTENDED

namespace tallora {
namespace {

// Fewer operands where the build is slow (sanitizers, no optimisation).
#if defined(__SANITIZE_ADDRESS__)
#define TALLORA_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLORA_SLOW_BUILD 1
#endif
#endif
#if !defined(TALLORA_SLOW_BUILD) && !defined(__OPTIMIZE__)
#define TALLORA_SLOW_BUILD 1
#endif
#ifdef TALLORA_SLOW_BUILD
// Feeds the same inputs to HardExtended and SoftExtended and demands identical bits from both.
// Bits80 carries a value between the two types: Operands draws patterns for the arithmetic, while
// RandomNumberText and RandomFiniteDouble supply the parser, the formatter and the adder, which
// are templates run once per type. The generators have fixed seeds, so a failure can be repeated.
// The x87 control word is state shared by the tests: the arithmetic test requires it to be right
// at its start, and the precision test changes it on purpose and puts it back at the end.
constexpr int kScale = 20;
#else
// Divides the iteration counts: the arithmetic loop makes 3000000 rounds here and 150000 with a
// scale of 20.
constexpr int kScale = 1;
#endif

// The x87 layout: se has the sign in bit 15 and an exponent biased by 0x3FFF below it, m is the
// significand with its integer bit stored openly in bit 63. The value 1 is {0x3FFF,
// 0x8000000000000000}.
struct Bits80 {
    std::uint16_t se;
    std::uint64_t m;
};

bool IsNaN(Bits80 b)
{
    // The shift drops the integer bit. An infinity has only that bit set, so 0 remains and it does
    // not count as NaN.
    return (b.se & 0x7FFF) == 0x7FFF && (b.m << 1) != 0;
}

template <class T> Bits80 Of(T x)
{
    return {x.SignExponent(), x.Significand()};
}

std::string Show(Bits80 b)
{
    char s[40];
    std::snprintf(s, sizeof s, "%04X:%016llX", b.se, static_cast<unsigned long long>(b.m));
    return s;
}

// Canonical encodings only: normals with the integer bit, subnormals and zero with
// exponent 0, infinities; no NaN operands (the x87 unit picks between two NaNs by
// significand, which the model never depends on).
class Operands {
public:
    // Collects the edge values once: every power in the three tables, 12 exponents crossed with 10
    // significands, the smallest subnormal, zero and infinity. All are positive here, since the
    // sign is drawn in Next.
    explicit Operands(std::uint64_t seed) : rng_(seed)
    {
        for (const auto& p : powers::kUnitPowers)
            special_.push_back({p.signExponent, p.significand});
        for (const auto& p : powers::kStepPowers)
            special_.push_back({p.signExponent, p.significand});
        for (const auto& p : powers::kLargePowers)
            special_.push_back({p.signExponent, p.significand});
        const std::uint64_t top = 0x8000000000000000u;
        // The exponents sit at the limits of both formats. 0x43FE is 0x3FFF + 1023, the top of the
        // doubles, and 0x43FF is one beyond it; 0x3C01 is the smallest normal double and 0x3BCD is
        // 2^-1074, the smallest subnormal one. A double drops the low 11 bits of m, so 0x400 is an
        // exact tie and 0x3FF and 0x401 are its neighbours.
        for (std::uint16_t se :
             {0x0000, 0x0001, 0x0002, 0x7FFE, 0x7FFD, 0x3FFF, 0x3FFE, 0x43FE, 0x43FF, 0x3C01, 0x3C00, 0x3BCD})
            for (std::uint64_t m : {top, ~std::uint64_t{0}, top | 1, top | 0x400, top | 0x3FF, top | 0x401, top | 0x7FF,
                                    0xFFFFFFFFFFFFF800u, 0xFFFFFFFFFFFFFC00u, 0xFFFFFFFFFFFFFBFFu}) {
                Bits80 b{se, m};
                // Exponent 0 requires a clear integer bit, which the shift provides: top becomes
                // 0x4000000000000000.
                if (se == 0)
                    b.m = m >> 1; // subnormal patterns
                special_.push_back(b);
            }
        special_.push_back({0x0000, 1});
        special_.push_back({0x0000, 0});
        special_.push_back({0x7FFF, top}); // infinity
    }

    Bits80 Next()
    {
        Bits80 b = Pick();
        // Flipping bit 15 half of the time gives every pattern both signs, zero and infinity
        // included.
        if (rng_() & 1)
            b.se ^= 0x8000;
        return b;
    }

    std::mt19937_64& Rng() { return rng_; }

private:
    Bits80 Pick()
    {
        const std::uint64_t top = 0x8000000000000000u;
        switch (rng_() % 8) {
        case 0: return special_[rng_() % special_.size()];
        // The remainder is at most 0x7FFE, so this case cannot produce an infinity or a NaN.
        case 1: { // any exponent
            const std::uint16_t se = static_cast<std::uint16_t>(rng_() % 0x7FFF);
            const std::uint64_t m = rng_();
            return se == 0 ? Bits80{0, m >> (rng_() % 64)} : Bits80{se, m | top};
        }
        // Two such operands multiply to far below the smallest subnormal, and their differences
        // often lose the integer bit. The shift by at least 1 keeps the integer bit clear when the
        // exponent is 0.
        case 2: { // near the extended subnormal range
            const std::uint16_t se = static_cast<std::uint16_t>(rng_() % 80);
            return se == 0 ? Bits80{0, rng_() >> (1 + rng_() % 63)} : Bits80{se, rng_() | top};
        }
        // Exponents from 0x7FD7 to 0x7FFE: products overflow when both operands come from here,
        // and sums do so near the upper end.
        case 3: { // near the top of the range
            return {static_cast<std::uint16_t>(0x7FFE - rng_() % 40), rng_() | top};
        }
        case 4: { // short significands: exact results and ties are frequent
            const int bits = 1 + static_cast<int>(rng_() % 40);
            // Keeps the leading bits and clears the rest: with bits = 3 the mask is
            // 0xE000000000000000.
            const std::uint64_t m = (rng_() | top) & ~(~std::uint64_t{0} >> bits);
            return {static_cast<std::uint16_t>(0x3FFF - 70 + rng_() % 140), m};
        }
        case 5: { // doubles, subnormal doubles and the edge of their range
            std::uint64_t d = rng_();
            // One mask clears the exponent field, which gives a subnormal double or zero. The
            // other clears just its lowest bit, which turns the field 0x7FF of infinities and NaNs
            // into 0x7FE, the largest finite one.
            if (rng_() & 1)
                d &= 0x800FFFFFFFFFFFFFu | (rng_() % 3 == 0 ? 0 : 0x7FE0000000000000u);
            double x;
            std::memcpy(&x, &d, 8);
            // Infinities and NaNs left over from the unmasked draws become the largest double, so
            // no NaN operand gets through.
            if (!std::isfinite(x))
                x = DBL_MAX;
            const SoftExtended s = SoftExtended::FromDouble(x);
            return {s.SignExponent(), s.Significand()};
        }
        case 6: { // around the double's rounding boundaries: low 11 bits near half-way
            // The exponents run from 1100 below to 1049 above that of 1, so they pass both ends of
            // the double range, 2^-1074 and 2^1023.
            const std::uint16_t se = static_cast<std::uint16_t>(0x3FFF - 1100 + rng_() % 2150);
            std::uint64_t m = (rng_() | top) & ~std::uint64_t{0x7FF};
            // The low 11 bits become 0x3FE to 0x402, that is up to two units on either side of the
            // tie at 0x400.
            m |= 0x400 + (rng_() % 5) - 2;
            return {se, m};
        }
        default: { // ordinary magnitudes
            return {static_cast<std::uint16_t>(0x3FFF - 80 + rng_() % 160), rng_() | top};
        }
        }
    }

    std::mt19937_64 rng_;
    std::vector<Bits80> special_;
};

// A macro and not a function, because its return has to leave the test itself once 21 failures are
// noted. It expects a, b and failures in the caller's scope. Two NaNs count as equal whatever
// their bits; everything else must match exactly, so +0 and -0 differ.
#define EXPECT_SAME(hard, soft, what)                                                                                  \
    do {                                                                                                               \
        const Bits80 h_ = Of(hard), s_ = Of(soft);                                                                     \
        if (!(IsNaN(h_) && IsNaN(s_)) && (h_.se != s_.se || h_.m != s_.m)) {                                           \
            ADD_FAILURE() << what << " of " << Show(a) << ", " << Show(b) << ": x87 " << Show(h_) << ", software "     \
                          << Show(s_);                                                                                 \
            if (++failures > 20)                                                                                       \
                return;                                                                                                \
        }                                                                                                              \
    } while (0)

TEST(ExtendedAgreement, ArithmeticAndRoundingMatchTheX87Unit)
{
    // The call returns true only if it found the control word as needed. With another precision or
    // rounding, the x87 results would differ for reasons that have nothing to do with the software
    // type.
    ASSERT_TRUE(EnsureExtendedPrecision()) << "x87 control word was not at 64-bit, round to nearest";
    Operands ops(0x7A11024A);
    int failures = 0;
    const int n = 3000000 / kScale;
    for (int i = 0; i < n; ++i) {
        const Bits80 a = ops.Next(), b = ops.Next();
        const HardExtended ha = HardExtended::FromBits(a.se, a.m), hb = HardExtended::FromBits(b.se, b.m);
        const SoftExtended sa = SoftExtended::FromBits(a.se, a.m), sb = SoftExtended::FromBits(b.se, b.m);
        EXPECT_SAME(ha + hb, sa + sb, "sum");
        EXPECT_SAME(ha - hb, sa - sb, "difference");
        EXPECT_SAME(ha * hb, sa * sb, "product");
        EXPECT_SAME(ha / hb, sa / sb, "quotient");
        EXPECT_SAME(ha.RoundToInteger(), sa.RoundToInteger(), "integer");
        // Both operators are compared because each type defines them separately; no operand is a
        // NaN.
        if ((ha < hb) != (sa < sb) || (ha >= hb) != (sa >= sb)) {
            ADD_FAILURE() << "comparison of " << Show(a) << ", " << Show(b);
            if (++failures > 20)
                return;
        }
        // Both outputs start at the same value, so a conversion that fails must also leave the
        // same bits behind on both sides, whether it writes to its output or not.
        double hd = 1.5, sd = 1.5;
        const bool hok = ha.ToDouble(hd), sok = sa.ToDouble(sd);
        std::uint64_t hbits, sbits;
        std::memcpy(&hbits, &hd, 8);
        std::memcpy(&sbits, &sd, 8);
        if (hok != sok || hbits != sbits) {
            ADD_FAILURE() << "to double of " << Show(a) << ": x87 " << hok << " " << hbits << ", software " << sok
                          << " " << sbits;
            if (++failures > 20)
                return;
        }
        // Only a value that fits a double has a meaningful way back. The conversion widens, so no
        // rounding can hide a difference.
        if (hok) { // back from the double, exactly
            EXPECT_SAME(HardExtended::FromDouble(hd), SoftExtended::FromDouble(sd), "from double");
        }
    }
}

TEST(ExtendedAgreement, IntegersConvertExactly)
{
    std::mt19937_64 rng(99);
    for (int i = 0; i < 200000 / kScale; ++i) {
        // The random shift gives every length up to 64 bits. All of them must survive the round
        // trip, since the significand has 64 bits, where a double with 53 would lose the low ones.
        const std::uint64_t v = rng() >> (rng() % 64);
        const HardExtended h = HardExtended::FromUint64(v);
        const SoftExtended s = SoftExtended::FromUint64(v);
        ASSERT_EQ(h.SignExponent(), s.SignExponent()) << v;
        ASSERT_EQ(h.Significand(), s.Significand()) << v;
        ASSERT_EQ(s.ToUint64(), v);
        ASSERT_EQ(h.ToUint64(), v);
    }
}

TEST(ExtendedAgreement, PrecisionControlIsRestored)
{
    auto controlWord = [] {
        std::uint16_t cw;
        __asm__ volatile("fnstcw %0" : "=m"(cw));
        return cw;
    };
    auto setControlWord = [](std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); };
    const std::uint16_t original = controlWord();
    volatile std::uint64_t oneAtRunTime = 1, threeAtRunTime = 3; // no constant folding
    const std::uint64_t one = oneAtRunTime, three = threeAtRunTime;
    // 53-bit precision and rounding towards zero, as a foreign library might leave it
    setControlWord(static_cast<std::uint16_t>((original & ~0x0F00u) | 0x0200u | 0x0C00u));
    const HardExtended third = HardExtended::FromUint64(one) / HardExtended::FromUint64(three);
    // At 53-bit precision the low 64 - 53 = 11 bits of the significand are zero. One third has an
    // endless binary fraction, so at full precision they would not be.
    EXPECT_EQ(third.Significand() & 0x7FF, 0u) << "53-bit precision did not take effect";
    // False reports that the control word had to be corrected. The next line checks the
    // correction: precision bits 11 for 64-bit significands and rounding bits 00 for nearest.
    EXPECT_FALSE(EnsureExtendedPrecision());
    EXPECT_EQ(controlWord() & 0x0F00u, 0x0300u);
    EXPECT_EQ(controlWord() & ~0x0F00u, original & ~0x0F00u) << "exception masks changed";
    // Fresh volatile reads force a second division at run time; with the earlier values the
    // compiler could reuse the quotient computed at the lower precision.
    const std::uint64_t oneAgain = oneAtRunTime, threeAgain = threeAtRunTime;
    const HardExtended again = HardExtended::FromUint64(oneAgain) / HardExtended::FromUint64(threeAgain);
    const SoftExtended soft = SoftExtended::FromUint64(one) / SoftExtended::FromUint64(three);
    EXPECT_EQ(again.Significand(), soft.Significand());
    EXPECT_TRUE(EnsureExtendedPrecision());

    // A conversion gives its result whatever the control word: the x87 path restores
    // it first (at 53-bit precision this text would give the correctly rounded double
    // ...D5 instead of ...D6), the software path does not depend on it.
    setControlWord(static_cast<std::uint16_t>((original & ~0x0F00u) | 0x0200u));
    const double x = ParseNumberText("0,274506", ',');
    std::uint64_t bits;
    std::memcpy(&bits, &x, 8);
    EXPECT_EQ(bits, 0x3FD191819D2391D6u);
#if TALLORA_USES_HARD_EXTENDED
    EXPECT_EQ(controlWord() & 0x0F00u, 0x0300u);
#endif
    // Later tests in the same process rely on the control word, so it goes back to what it was at
    // the start.
    setControlWord(original);
}

// Random number texts of the kinds the line scan builds, and some it does not.
std::string RandomNumberText(std::mt19937_64& rng)
{
    // Separators, signs and blanks stand twice to make them more frequent. The size used for the
    // draw is reduced by 1 to leave out the terminating null.
    static const char kAlphabet[] = "0123456789,,..++--  eE";
    std::string s;
    switch (rng() % 5) {
    case 4: { // up to 20 digits around the separator (the short way's texts and its edges)
        if (rng() & 1)
            s += (rng() & 1) ? '-' : '+';
        const int n = static_cast<int>(rng() % 21);
        // The position runs from -1 to n. 0 puts the separator before the first digit, and n puts
        // it after the last, which the loop cannot reach and the check behind it handles.
        const int point = static_cast<int>(rng() % (n + 2)) - 1; // -1: no separator
        for (int i = 0; i < n; ++i) {
            if (i == point)
                s += ',';
            s += static_cast<char>('0' + rng() % 10);
        }
        if (point == n)
            s += ',';
        return s;
    }
    case 0: { // anything from the alphabet
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i)
            s += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        return s;
    }
    case 1: { // long digit runs (rounding past 2^64, overflow, deep fractions)
        if (rng() & 1)
            s += '-';
        s += std::string(rng() % 3, '0');
        // Up to 399 whole digits pass the largest double, near 1.8e308. In a quarter of the texts
        // up to 699 zeros follow the separator, which pushes the fraction below the smallest
        // subnormal double.
        const int whole = static_cast<int>(rng() % 400);
        for (int i = 0; i < whole; ++i)
            s += static_cast<char>('0' + rng() % 10);
        s += ',';
        if (rng() % 4 == 0)
            s += std::string(rng() % 700, '0');
        const int fraction = static_cast<int>(rng() % 60);
        for (int i = 0; i < fraction; ++i)
            s += static_cast<char>('0' + rng() % 10);
        return s;
    }
    case 2: { // with exponent parts
        const int n = 1 + static_cast<int>(rng() % 20);
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + rng() % 10);
        if (rng() & 1)
            s += ',' + std::to_string(rng() % 1000);
        s += (rng() & 1) ? "E" : "e";
        if (rng() & 1)
            s += (rng() & 1) ? '-' : '+';
        // Exponents up to 5099 exceed even the extended type, whose range ends near 10^4932.
        s += std::to_string(rng() % 5100);
        return s;
    }
    default: { // invoice-like amounts
        if (rng() & 1)
            s += '-';
        s += std::to_string(rng() % 10000000);
        s += ',';
        s += std::to_string(rng() % 100);
        return s;
    }
    }
}

// Draws raw bits, so all exponents are equally likely, and draws again when they form an infinity
// or a NaN. About a quarter of the values are subnormal.
double RandomFiniteDouble(std::mt19937_64& rng)
{
    for (;;) {
        std::uint64_t bits = rng();
        if (rng() % 4 == 0)
            bits &= 0x800FFFFFFFFFFFFFu; // subnormal
        double d;
        std::memcpy(&d, &bits, 8);
        if (std::isfinite(d))
            return d;
    }
}

TEST(ExtendedAgreement, NumberModelGivesTheSameResultsOnBoth)
{
    std::mt19937_64 rng(1218);
    const int n = 400000 / kScale;
    for (int i = 0; i < n; ++i) {
        const std::string text = RandomNumberText(rng);
        double hv = 0, sv = 0;
        // Status and value are compared separately, and the value by its bytes, so a differing
        // sign of zero is caught too.
        const NumberStatus hs = detail::ParseNumberTextWith<HardExtended>(text, ',', hv);
        const NumberStatus ss = detail::ParseNumberTextWith<SoftExtended>(text, ',', sv);
        ASSERT_EQ(hs, ss) << text;
        ASSERT_EQ(std::memcmp(&hv, &sv, 8), 0) << text;
        // The short way for usual texts agrees with the general rules.
        double gv = 0;
        const NumberStatus gs = detail::ParseNumberTextGeneral<SoftExtended>(text, ',', gv);
        ASSERT_EQ(hs, gs) << text;
        ASSERT_EQ(std::memcmp(&hv, &gv, 8), 0) << text;

        // The factor 1e-300 brings half of the second operands down to at most about 1.8e8, so
        // that sums of very unequal terms occur as well as ones near overflow.
        const double x = RandomFiniteDouble(rng), y = RandomFiniteDouble(rng) * ((rng() & 1) ? 1 : 1e-300);
        char hbuf[detail::kFormatBufferSize], sbuf[detail::kFormatBufferSize];
        // The formatter reports a length, and the strings are built from exactly that many
        // characters, with no reliance on a terminating null.
        const std::size_t hn = detail::FormatNumberWith<HardExtended>(hbuf, x, ',');
        const std::size_t sn = detail::FormatNumberWith<SoftExtended>(sbuf, x, ',');
        ASSERT_EQ(std::string(hbuf, hn), std::string(sbuf, sn)) << x;

        // The sum is updated in place, so each type starts from its own copy of x. The bytes are
        // compared even when both refuse the addition, which shows that they leave the same sum
        // behind.
        double ht = x, st = x;
        const bool hok = detail::AddToSumWith<HardExtended>(ht, y);
        const bool sok = detail::AddToSumWith<SoftExtended>(st, y);
        ASSERT_EQ(hok, sok) << x << " + " << y;
        ASSERT_EQ(std::memcmp(&ht, &st, 8), 0) << x << " + " << y;
    }
}

} // namespace
} // namespace tallora

#else
TEST(ExtendedAgreement, NeedsAnX87Unit)
{
    GTEST_SKIP() << "no x87 extended type on this machine";
}
#endif

// SPDX-License-Identifier: GPL-3.0-or-later
// The number model's documented cases: values, written forms, failures, additions,
// double rounding, round trips and the locale decimal separator.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <limits>

#include "summing/NumberText.h"

namespace tallora {
namespace {

std::uint64_t Bits(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

double FromBits(std::uint64_t b)
{
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

std::string Repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

struct ValueCase {
    std::string text;
    std::optional<double> value; // empty: checked by the test body instead
    const char* written;
};

TEST(NumberText, ConvertsAndWritesTheDocumentedCases)
{
    const ValueCase cases[] = {
        {"-34413,44", -34413.44, "-34413,44"},
        {"23,44", 23.44, "23,44"},
        {"342,", 342.0, "342"},
        {",", 0.0, "0"},
        {"-,", -0.0, "0"},
        {"-0", -0.0, "0"},
        {"00012,5000", 12.5, "12,5"},
        {"-0,5", -0.5, "-0,5"},
        {"0,0001", 0.0001, "0,0001"},
        {"0,000123", 0.000123, "0,000123"},
        {"0,00001", 0.00001, "1E-5"},
        {"-0,00001", -0.00001, "-1E-5"},
        {"0,0000" + Repeat('9', 15), std::nullopt, "9,99999999999999E-5"},
        {"0,0000" + Repeat('9', 16), std::nullopt, "0,0001"},
        {"0,6666666666666666", 0.6666666666666666, "0,666666666666667"},
        {"100000000000000", 1e14, "100000000000000"},
        {"1000000000000000", 1e15, "1E15"},
        {"999999999999999,9", 999999999999999.9, "1E15"},
        {"9999999999999999", 1e16, "1E16"},
        {"123456789012345678", 123456789012345678.0, "1,23456789012346E17"},
        {"17976931348623158" + Repeat('0', 292), DBL_MAX, "1,79769313486232E308"},
        {"0," + Repeat('0', 320) + "1", 1e-321, "9,98012604599318E-322"},
        {"0," + Repeat('0', 400) + "1", 0.0, "0"},
        {"0," + Repeat('0', 5200) + "1", 0.0, "0"},
        {"3,934887209238775", std::nullopt, "3,93488720923878"},
        {"31,74643060707335", std::nullopt, "31,7464306070734"},
        // the text rules: blanks around, exponent parts
        {"  12,5  ", 12.5, "12,5"},
        {"+,5", 0.5, "0,5"},
        {"1E", 1.0, "1"},
        {"1E+", 1.0, "1"},
        {"2e+2", 200.0, "200"},
        {"25E-3", 0.025, "0,025"},
        {"1,5E-400", 0.0, "0"},
        {"1E308", 1e308, "1E308"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const double x = ParseNumberText(c.text, ',');
        if (c.value) {
            EXPECT_EQ(Bits(x), Bits(*c.value));
        }
        EXPECT_EQ(FormatNumber(x, ','), c.written);
    }
}

TEST(NumberText, ValuesJustBelowTheirText)
{
    // Both lie just below 0.0001: fifteen nines still below it when written, sixteen
    // nines round up to it.
    for (std::size_t nines : {15u, 16u}) {
        const double x = ParseNumberText("0,0000" + Repeat('9', nines), ',');
        EXPECT_LT(x, 0.0001);
        EXPECT_GT(x, 0.0001 * (1 - 1e-14));
    }
    // The doubles of these texts lie below the decimal value; a 15-digit rounding of
    // the exact double would end in ...77 and ...33 instead of rounding up.
    const double a = ParseNumberText("3,934887209238775", ',');
    const double b = ParseNumberText("31,74643060707335", ',');
    EXPECT_EQ(Bits(a), Bits(3.934887209238775));
    EXPECT_EQ(Bits(b), Bits(31.74643060707335));
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.14f", a);
    EXPECT_STREQ(exact, "3.93488720923877");
    std::snprintf(exact, sizeof exact, "%.13f", b);
    EXPECT_STREQ(exact, "31.7464306070733");
}

TEST(NumberText, NegativeZeroWritesAsZero)
{
    EXPECT_TRUE(std::signbit(ParseNumberText("-,", ',')));
    EXPECT_TRUE(std::signbit(ParseNumberText("-0", ',')));
    EXPECT_EQ(FormatNumber(-0.0, ','), "0");
    EXPECT_EQ(Bits(AddToSum(0.0, -0.0)), Bits(0.0));
}

TEST(NumberText, WritesTheSmallestSubnormalAndLayoutBoundaries)
{
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::denorm_min(), ','), "4,94065645841247E-324");
    EXPECT_EQ(FormatNumber(-std::numeric_limits<double>::denorm_min(), ','), "-4,94065645841247E-324");
    EXPECT_EQ(FormatNumber(999999999999999.0, ','), "999999999999999");
    EXPECT_EQ(FormatNumber(123456789012345.6, ','), "123456789012346");
    EXPECT_EQ(FormatNumber(0.000999, ','), "0,000999");
    EXPECT_EQ(FormatNumber(1e100, ','), "1E100");
    EXPECT_EQ(FormatNumber(-2.5e-100, ','), "-2,5E-100");
    EXPECT_EQ(FormatNumber(DBL_MIN, ','), "2,2250738585072E-308");
    EXPECT_EQ(FormatNumber(1e21, '.'), "1E21");
    EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), ','), "INF");
    EXPECT_EQ(FormatNumber(-std::numeric_limits<double>::infinity(), ','), "-INF");
    EXPECT_EQ(FormatNumber(std::nan(""), ','), "NAN");
}

TEST(NumberText, RejectsInvalidTextsAndOverflowWithTheirMessages)
{
    struct FailCase {
        std::string text;
        bool overflow; // else invalid
    };
    const FailCase cases[] = {
        {"", false},
        {"+", false},
        {"-", false},
        {"1,2,3", false},
        {"1 5", false},
        {"5-", false},
        {"1.5", false},
        {"- 1", false},
        {"\t1", false},
        {"E5", false},
        {"1E5000", false},          // exponent digits stop at 500: the last 0 is left over
        {Repeat('5', 5000), false}, // the accumulator overflows
        {"17976931348623159" + Repeat('0', 292), true},
        {"1E4999", true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::string message =
            c.overflow ? "Floating point overflow" : "'" + c.text + "' is not a valid floating point value";
        try {
            ParseNumberText(c.text, ',');
            ADD_FAILURE() << "no error";
        } catch (const NumberError& e) {
            EXPECT_EQ(e.what(), message);
        }
        double untouched = 7.0;
        EXPECT_EQ(TryParseNumberText(c.text, ',', untouched),
                  c.overflow ? NumberStatus::Overflow : NumberStatus::Invalid);
        EXPECT_EQ(untouched, 7.0);
    }
}

TEST(NumberText, PointAsSeparator)
{
    EXPECT_EQ(ParseNumberText("1.5", '.'), 1.5);
    EXPECT_EQ(FormatNumber(1.5, '.'), "1.5");
    EXPECT_THROW(ParseNumberText("1,5", '.'), NumberError);
}

TEST(NumberText, EverySeparatorReadsAsTheGeneralRulesSay)
{
    // A blank separator: the rules skip blanks around the number first.
    const struct {
        const char* text;
        NumberStatus status;
        double value;
    } blankCases[] = {
        {" 1", NumberStatus::Ok, 1},     // from ",1"
        {" ", NumberStatus::Invalid, 0}, // from ","
        {"-12 5", NumberStatus::Ok, -12.5},
        {"7 ", NumberStatus::Ok, 7},
    };
    for (const auto& c : blankCases) {
        double value = 0;
        EXPECT_EQ(TryParseNumberText(c.text, ' ', value), c.status) << '"' << c.text << '"';
        if (c.status == NumberStatus::Ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
    // Every separator byte, on every text of up to four bytes made of digits, signs,
    // a blank, an exponent letter and the separator, and on long usual texts: the
    // conversion gives the general rules' status and value bits.
    for (int b = 0; b < 256; ++b) {
        const char separator = static_cast<char>(b);
        const char alphabet[] = {'0', '7', '9', '+', '-', ' ', 'E', separator};
        std::vector<std::string> texts = {std::string("-1234567890123456789") + separator + "5",
                                          std::string("123456789") + separator + "0123456789",
                                          std::string(1, separator) + "000000000000000000001"};
        for (std::size_t n = 0, count = 1; n <= 4; ++n, count *= sizeof alphabet)
            for (std::size_t code = 0; code < count; ++code) {
                std::string text;
                for (std::size_t i = 0, c = code; i < n; ++i, c /= sizeof alphabet)
                    text += alphabet[c % sizeof alphabet];
                texts.push_back(std::move(text));
            }
        for (const std::string& text : texts) {
            double value = -1, general = -1;
            const NumberStatus status = TryParseNumberText(text, separator, value);
            ASSERT_EQ(status, detail::ParseNumberTextGeneral<Extended>(text, separator, general))
                << "separator " << b << " text \"" << text << '"';
            if (status == NumberStatus::Ok) {
                ASSERT_EQ(Bits(value), Bits(general)) << "separator " << b << " text \"" << text << '"';
            }
        }
    }
}

TEST(NumberText, CurrentSeparatorIsUsedByTheOneArgumentForms)
{
    const char saved = DecimalSeparator();
    SetDecimalSeparator(',');
    EXPECT_EQ(ParseNumberText("2,25"), 2.25);
    EXPECT_EQ(FormatNumber(2.25), "2,25");
    SetDecimalSeparator('.');
    EXPECT_EQ(ParseNumberText("2.25"), 2.25);
    EXPECT_EQ(FormatNumber(2.25), "2.25");
    EXPECT_THROW(ParseNumberText("2,25"), NumberError);
    SetDecimalSeparator(saved);
}

TEST(NumberText, RoundsTwiceOnInput)
{
    struct Case {
        const char* text;
        std::uint64_t bits;      // through extended
        std::uint64_t correctly; // a single correct rounding
    };
    const Case cases[] = {
        {"0,274506", 0x3FD191819D2391D6u, 0x3FD191819D2391D5u},
        {"39,089893", 0x40438B819D2391D6u, 0x40438B819D2391D5u},
        {"98,715916", 0x4058ADD19157ABB8u, 0x4058ADD19157ABB9u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double x = ParseNumberText(c.text, ',');
        EXPECT_EQ(Bits(x), c.bits);
        std::string dotted = c.text;
        dotted[dotted.find(',')] = '.';
        EXPECT_EQ(Bits(std::strtod(dotted.c_str(), nullptr)), c.correctly); // the C library rounds once
        EXPECT_EQ(FormatNumber(x, ','), c.text);
    }
}

TEST(NumberText, AddsWithTwoRoundings)
{
    double total = 0;
    for (const char* t : {"-34413,44", "23,44", "342,"})
        total = AddToSum(total, ParseNumberText(t, ','));
    EXPECT_EQ(FormatNumber(total, ','), "-34048");

    total = AddToSum(AddToSum(0, ParseNumberText("0,1", ',')), ParseNumberText("0,2", ','));
    EXPECT_EQ(Bits(total), 0x3FD3333333333334u);
    EXPECT_EQ(FormatNumber(total, ','), "0,3");

    total = AddToSum(AddToSum(0, ParseNumberText("667405081", ',')), ParseNumberText("-79,8013255", ','));
    EXPECT_EQ(FormatNumber(total, ','), "667405001,198674");
    EXPECT_NE(Bits(total), Bits(667405081.0 + ParseNumberText("-79,8013255", ','))); // one rounding differs

    const double big = ParseNumberText("1" + Repeat('0', 308), ',');
    total = AddToSum(0, big);
    EXPECT_EQ(total, 1e308);
    EXPECT_EQ(FormatNumber(total, ','), "1E308");
    try {
        total = AddToSum(total, big);
        ADD_FAILURE() << "no overflow";
    } catch (const NumberError& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
    EXPECT_EQ(total, 1e308);
    double kept = total;
    EXPECT_FALSE(TryAddToSum(kept, big));
    EXPECT_EQ(kept, 1e308);
    // The overflow boundary 2^1024 - 2^970 through extended: the largest double plus a
    // little less than half its last unit first rounds to extended, onto the boundary
    // (and overflows); one extended unit (2^960) further down it stays finite.
    kept = DBL_MAX;
    EXPECT_FALSE(TryAddToSum(kept, std::ldexp(1.0, 970)));
    kept = DBL_MAX;
    EXPECT_FALSE(TryAddToSum(kept, std::nextafter(std::ldexp(1.0, 970), 0.0)));
    kept = DBL_MAX;
    EXPECT_TRUE(TryAddToSum(kept, std::ldexp(1.0, 970) - std::ldexp(1.0, 960)));
    EXPECT_EQ(kept, DBL_MAX);
}

// The written form of 0.D x 10^E (D without trailing zeros) as the layout rules give it.
std::string WrittenForm(bool negative, const std::string& D, int E, char separator)
{
    std::string s = negative ? "-" : "";
    if (E > 15 || E < -3) {
        s += D[0];
        if (D.size() > 1)
            s += separator + D.substr(1);
        s += "E" + std::to_string(E - 1);
    } else if (E <= 0) {
        s += "0" + std::string(1, separator) + std::string(-E, '0') + D;
    } else {
        std::string whole = D.substr(0, E);
        s += whole + std::string(E - whole.size(), '0');
        if (static_cast<int>(D.size()) > E)
            s += separator + D.substr(E);
    }
    return s;
}

TEST(NumberText, FifteenDigitDecimalsAreWrittenAsTyped)
{
    // A value typed in its written form with at most 15 significant digits (normal
    // range) is written back exactly so; hence its written form also parses back to
    // the same double.
    std::mt19937_64 rng(20261218);
    for (int i = 0; i < 200000; ++i) {
        const int length = 1 + static_cast<int>(rng() % 15);
        std::string digits(length, '0');
        for (char& c : digits)
            c = static_cast<char>('0' + rng() % 10);
        digits[0] = static_cast<char>('1' + rng() % 9);
        while (digits.back() == '0')
            digits.pop_back();
        const int E = (i % 4 == 0) ? static_cast<int>(rng() % 591) - 290 : static_cast<int>(rng() % 24) - 5;
        const char separator = (i & 1) ? ',' : '.';
        const std::string text = WrittenForm(rng() & 1, digits, E, separator);
        const double x = ParseNumberText(text, separator);
        ASSERT_EQ(FormatNumber(x, separator), text);
    }
}

TEST(NumberText, WrittenFormsOfAnyDoubleParseBackClosely)
{
    // Fifteen digits cannot name every double, but the written form is the value
    // rounded to 15 digits: it parses back within half a unit of the 15th digit (5e-15
    // relative at worst) plus the rounding of the parse itself.
    // Random doubles, and the doubles around every power of ten, where the decimal
    // exponent estimate is corrected and the 18-digit integer may reach 10^18.
    std::vector<double> candidates;
    for (int k = -307; k <= 307; ++k) {
        const double p = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        double below = p, above = p;
        candidates.push_back(p);
        for (int j = 0; j < 4; ++j) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, DBL_MAX);
            candidates.push_back(below);
            candidates.push_back(above);
        }
    }
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i)
        candidates.push_back(FromBits(rng()));
    for (double x : candidates) {
        // (the largest doubles are written above the overflow boundary and do not parse back)
        if (!std::isfinite(x) || std::fpclassify(x) == FP_SUBNORMAL || std::fabs(x) > 1e308)
            continue;
        const std::string written = FormatNumber(x, ',');
        ASSERT_LE(written.size(), kMaxFormattedNumberLength);
        const double back = ParseNumberText(written, ',');
        ASSERT_LE(std::fabs(back - x), std::fabs(x) * 5.2e-15) << written;
        ASSERT_EQ(std::signbit(back), std::signbit(x) && x != 0);
    }
}

TEST(NumberText, AppendFormattedNumberAppends)
{
    std::string out = "x=";
    AppendFormattedNumber(out, -1234.5, ',');
    AppendFormattedNumber(out, 1e-7, '.');
    EXPECT_EQ(out, "x=-1234,51E-7");
}

TEST(NumberText, ScaleByPowerOfTenStepsThroughTheTables)
{
    const Extended one = Extended::FromUint64(1);
    double d = 0;
    ASSERT_TRUE(ScaleByPowerOfTen(one, 22).ToDouble(d));
    EXPECT_EQ(d, 1e22);
    ASSERT_TRUE(ScaleByPowerOfTen(one, -5119).ToDouble(d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(ScaleByPowerOfTen(one, -5120).IsZero());
    EXPECT_FALSE(ScaleByPowerOfTen(one, 4933).IsFinite());
    EXPECT_TRUE(ScaleByPowerOfTen(one, 4932).IsFinite());
    // The smallest extended subnormal is about 3.6e-4951: 10^-4950 is one of the
    // subnormals, 10^-4951 lies below half of it.
    EXPECT_FALSE(ScaleByPowerOfTen(one, -4950).IsZero());
    EXPECT_TRUE(ScaleByPowerOfTen(one, -4951).IsZero());
}

class LocaleEnvironment {
public:
    LocaleEnvironment()
    {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
    }
    ~LocaleEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        RefreshDecimalSeparator();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

bool LocaleInstalled(const char* name)
{
    locale_t l = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (!l)
        return false;
    freelocale(l);
    return true;
}

TEST(NumberText, RefreshReadsTheUsersNumericLocale)
{
    if (!LocaleInstalled("de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (tools/install-deps.sh adds it)";
    LocaleEnvironment restore;
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    SetDecimalSeparator('?');
    RefreshDecimalSeparator();
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(ParseNumberText("-34413,44"), -34413.44);
    EXPECT_EQ(FormatNumber(23.44), "23,44");

    setenv("LC_NUMERIC", "C", 1);
    RefreshDecimalSeparator();
    EXPECT_EQ(DecimalSeparator(), '.');

    // LC_ALL wins over LC_NUMERIC; an unknown locale cannot be read and gives '.'.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    RefreshDecimalSeparator();
    EXPECT_EQ(DecimalSeparator(), ',');
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    RefreshDecimalSeparator();
    EXPECT_EQ(DecimalSeparator(), '.');
}

} // namespace
} // namespace tallora

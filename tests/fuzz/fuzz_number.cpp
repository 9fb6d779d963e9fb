// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the number text conversion. The first byte picks the decimal separator (the
// usual two, and bytes that could be taken for part of a number: a blank, digits,
// signs, control bytes, exponent letters), the rest is the text. Checks: no crash; the x87 and the software extended
// type give the same status, value and written form; the written form taken from the text itself, where it applies
// (and the separator allows it), is that written form; a written value parses back to a double that is written the
// same way; for the first 20 bytes read as two 80-bit operands, the two extended types agree on every operation; the
// speculative double addition of the running total gives the extended step, for the bytes read as two doubles and for
// the converted values; the quick quotient (TwoProduct or FMA residual) gives the extended steps' result, for the
// text and for a numerator built from the bytes next to a midpoint.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "summing/HardExtended.h"
#include "summing/LineOrderSum.h"
#include "summing/NumberEcho.h"
#include "summing/NumberTextDetail.h"
#include "summing/Extended.h"
#include "summing/NumberText.h"
#include "summing/SoftExtended.h"
#include "../summing/QuickQuotientCases.h"

namespace {

using tallora::NumberStatus;
using tallora::SoftExtended;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_number: %s\n", what);
    std::abort();
}

std::uint64_t BitsOf(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

#if TALLORA_HAVE_HARD_EXTENDED
using tallora::HardExtended;

template <class H, class S> void ExpectSame(H h, S s, const char* what)
{
    const bool hNaN = (h.SignExponent() & 0x7FFF) == 0x7FFF && (h.Significand() << 1) != 0;
    const bool sNaN = s.IsNaN();
    if (hNaN && sNaN)
        return;
    if (h.SignExponent() != s.SignExponent() || h.Significand() != s.Significand())
        Fail(what);
}

// Makes an 80-bit operand canonical: normals get the integer bit, exponent 0 means a
// subnormal (integer bit clear), NaNs become infinity.
void Canonical(std::uint16_t& se, std::uint64_t& m)
{
    const unsigned e = se & 0x7FFF;
    if (e == 0x7FFF)
        m = 0x8000000000000000u;
    else if (e == 0)
        m &= 0x7FFFFFFFFFFFFFFFu;
    else
        m |= 0x8000000000000000u;
}

void CheckOperations(const std::uint8_t* data)
{
    std::uint16_t se[2];
    std::uint64_t m[2];
    for (int i = 0; i < 2; ++i) {
        std::memcpy(&m[i], data + 10 * i, 8);
        std::memcpy(&se[i], data + 10 * i + 8, 2);
        Canonical(se[i], m[i]);
    }
    const HardExtended ha = HardExtended::FromBits(se[0], m[0]), hb = HardExtended::FromBits(se[1], m[1]);
    const SoftExtended sa = SoftExtended::FromBits(se[0], m[0]), sb = SoftExtended::FromBits(se[1], m[1]);
    ExpectSame(ha + hb, sa + sb, "sum differs");
    ExpectSame(ha - hb, sa - sb, "difference differs");
    ExpectSame(ha * hb, sa * sb, "product differs");
    ExpectSame(ha / hb, sa / sb, "quotient differs");
    ExpectSame(ha.RoundToInteger(), sa.RoundToInteger(), "integer rounding differs");
    if ((ha < hb) != (sa < sb))
        Fail("comparison differs");
    double hd = 0, sd = 0;
    if (ha.ToDouble(hd) != sa.ToDouble(sd) || BitsOf(hd) != BitsOf(sd))
        Fail("rounding to double differs");
}
#endif

// The step of the running total as the run takes it (speculative where it holds)
// against the extended step.
void CheckAddition(double total, double value)
{
    if (value != value || !std::isfinite(total))
        return;
    double extended = total, speculative = total;
    const bool ok = tallora::detail::AddToSumWith<tallora::Extended>(extended, value);
    const bool speculativeOk = tallora::scan::AddStep(speculative, value, tallora::scan::SpeculativeAddHolds());
    if (ok != speculativeOk || BitsOf(extended) != BitsOf(speculative))
        Fail("speculative and extended additions differ");
}

// Both residuals of the quick quotient give what the extended steps give.
void CheckQuick(std::string_view text, char separator, NumberStatus status, double value)
{
    auto none = [] {};
    double viaTwoProduct = 0;
    const NumberStatus twoProductStatus = tallora::detail::ParseNumberTextQuickWith<tallora::Extended>(
        text, separator, viaTwoProduct, tallora::detail::TwoProductResidual{}, none);
    if (twoProductStatus != status || (status == NumberStatus::Ok && BitsOf(viaTwoProduct) != BitsOf(value)))
        Fail("quick quotient (TwoProduct) and extended conversion differ");
    { // the library fma where the CPU has none: exact as well
        double viaFma = 0;
        const NumberStatus fmaStatus = tallora::detail::ParseNumberTextQuickWith<SoftExtended>(
            text, separator, viaFma, tallora::detail::FmaResidual{}, none);
        if (fmaStatus != status || (status == NumberStatus::Ok && BitsOf(viaFma) != BitsOf(value)))
            Fail("quick quotient (FMA) and extended conversion differ");
    }
    tallora::detail::ShortNumber n;
    if (tallora::detail::ScanShortNumber(text, separator, n) && n.fractionDigits < 20) {
        double viaParts = 0;
        const NumberStatus partsStatus = tallora::TryValueOfDigits(n.digits, n.fractionDigits, n.negative, viaParts);
        if (partsStatus != status || (status == NumberStatus::Ok && BitsOf(viaParts) != BitsOf(value)))
            Fail("TryValueOfDigits and extended conversion differ");
    }
    double viaTry = 0;
    const NumberStatus tryStatus = tallora::TryParseNumberText(text, separator, viaTry);
    if (tryStatus != status || (status == NumberStatus::Ok && BitsOf(viaTry) != BitsOf(value)))
        Fail("TryParseNumberText and extended conversion differ");
}

// A numerator next to a midpoint from 12 bytes: power, binade, distance, candidate.
void CheckNearMidpoint(const std::uint8_t* b)
{
    const int f = 1 + b[0] % 22;
    const int e = static_cast<int>(b[1] % 80) - 27;
    const int j = b[2] % 53;
    const std::int64_t c = ((b[3] & 1) != 0 ? -1 : 1) * (j == 0 ? 1 : (std::int64_t{1} << j) + 1);
    std::uint64_t pick;
    std::memcpy(&pick, b + 4, 8);
    std::uint64_t n = tallora::testing::NearMidpoint(f, e, c, pick);
    if (n == 0)
        return;
    n += static_cast<std::uint64_t>((b[3] >> 1) % 3) - 1; // n - 1, n, n + 1
    if (n == 0 || n >= (std::uint64_t{1} << 53))
        return;
    const std::string text = tallora::testing::QuotientText(n, f, ',', (b[3] & 8) != 0);
    double value = 0;
    const NumberStatus status = tallora::detail::ParseNumberTextWith<SoftExtended>(text, ',', value);
    double hard = 0;
    if (tallora::detail::ParseNumberTextWith<tallora::Extended>(text, ',', hard) != status ||
        BitsOf(hard) != BitsOf(value))
        Fail("x87 and software conversion differ next to a midpoint");
    CheckQuick(text, ',', status, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
#if TALLORA_HAVE_HARD_EXTENDED
    tallora::EnsureExtendedPrecision();
    if (size >= 21)
        CheckOperations(data + 1);
#endif
    if (size >= 17) {
        double a, b;
        std::memcpy(&a, data + 1, 8);
        std::memcpy(&b, data + 9, 8);
        CheckAddition(a, b);
        // the same total with the addend moved to the edge of its rounding band
        if (a != 0 && std::isfinite(a))
            CheckAddition(a, std::ldexp(1.0, std::ilogb(a) - 53) + b * 0x1p-70);
    }
    static constexpr char kSeparators[16] = {'.', ',', '.',  ',',    ' ',    '0', '5', '9',
                                             '+', '-', '\t', '\x01', '\x7f', 'E', 'e', '\xa0'};
    const char separator = kSeparators[data[0] & 15];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    double value = 0;
    const NumberStatus status = tallora::detail::ParseNumberTextWith<tallora::Extended>(text, separator, value);
    double softValue = 0;
    const NumberStatus softStatus = tallora::detail::ParseNumberTextWith<SoftExtended>(text, separator, softValue);
    if (status != softStatus || (status == NumberStatus::Ok && BitsOf(value) != BitsOf(softValue)))
        Fail("x87 and software conversion differ");
    // The short way for usual texts gives what the general rules give.
    double generalValue = 0;
    const NumberStatus generalStatus =
        tallora::detail::ParseNumberTextGeneral<tallora::Extended>(text, separator, generalValue);
    if (status != generalStatus || (status == NumberStatus::Ok && BitsOf(value) != BitsOf(generalValue)))
        Fail("short and general conversion differ");
    CheckQuick(text, separator, status, value);
    if (size >= 13)
        CheckNearMidpoint(data + 1);
    if (status != NumberStatus::Ok)
        return 0;
    if (!std::isfinite(value))
        Fail("conversion gave a value that is not finite");

    char written[tallora::detail::kFormatBufferSize];
    const std::size_t length = tallora::detail::FormatNumberWith<tallora::Extended>(written, value, separator);
    char softWritten[tallora::detail::kFormatBufferSize];
    const std::size_t softLength = tallora::detail::FormatNumberWith<SoftExtended>(softWritten, value, separator);
    if (length != softLength || std::memcmp(written, softWritten, length) != 0)
        Fail("x87 and software written forms differ");
    char echoed[tallora::detail::kFormatBufferSize];
    const std::size_t echoLength =
        tallora::scan::EchoSeparatorAllowed(separator) ? tallora::scan::EchoNumberTextTo(echoed, text, separator) : 0;
    if (echoLength != 0 && (echoLength != length || std::memcmp(echoed, written, length) != 0))
        Fail("the text taken as written form differs from the written form");

    // A written form reads back only where the separator is no digit, sign or exponent
    // letter, which written forms hold themselves ("1E308", "-5").
    const bool readsBack = (separator < '0' || separator > '9') && separator != '+' && separator != '-' &&
        separator != 'E' && separator != 'e';
    if (!readsBack)
        return 0;
    double back = 0;
    const NumberStatus backStatus =
        tallora::detail::ParseNumberTextWith<tallora::Extended>(std::string_view(written, length), separator, back);
    if (backStatus == NumberStatus::Overflow) {
        // only the largest doubles are written above the overflow boundary
        if (std::fabs(value) < 1.797693134862315e308)
            Fail("written value overflows when parsed back");
        return 0;
    }
    if (backStatus != NumberStatus::Ok)
        Fail("written value does not parse back");
    if (std::fabs(back - value) > std::fabs(value) * 5.2e-15 + 4.9406564584124654e-324)
        Fail("written value parses back too far off");
    if (std::fabs(value) >= 2.2250738585072014e-308) {
        char again[tallora::detail::kFormatBufferSize];
        const std::size_t againLength = tallora::detail::FormatNumberWith<tallora::Extended>(again, back, separator);
        if (againLength != length || std::memcmp(again, written, length) != 0)
            Fail("written form is not stable");
    }

    // The running total: both types agree, overflow included.
    double total = value, softTotal = value;
    const double addend = back * 3;
    const bool ok = tallora::detail::AddToSumWith<tallora::Extended>(total, addend);
    const bool softOk = tallora::detail::AddToSumWith<SoftExtended>(softTotal, addend);
    if (ok != softOk || BitsOf(total) != BitsOf(softTotal))
        Fail("x87 and software additions differ");
    CheckAddition(value, addend);
    return 0;
}

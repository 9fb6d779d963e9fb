// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/NumberText.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tallora {
namespace {

std::atomic<char> gSeparator{'.'};

// Every conversion and addition first checks the calling thread's x87 control word
// (one fnstcw and a compare, under a nanosecond): whatever changed it, on whichever
// thread, the next step runs at 64-bit precision and round-to-nearest again.
inline void CheckPrecision() noexcept
{
#if TALLORA_USES_HARD_EXTENDED
    EnsureExtendedPrecision();
#endif
}

[[noreturn]] void ThrowInvalid(std::string_view text)
{
    std::string message;
    message.reserve(text.size() + 40);
    message += '\'';
    message += text;
    message += "' is not a valid floating point value";
    throw NumberError(message);
}

[[noreturn]] void ThrowOverflow()
{
    throw NumberError("Floating point overflow");
}

} // namespace

char DecimalSeparator() noexcept
{
    return gSeparator.load(std::memory_order_relaxed);
}

void SetDecimalSeparator(char separator) noexcept
{
    gSeparator.store(separator, std::memory_order_relaxed);
}

char LocaleDecimalSeparator()
{
    EnsureExtendedPrecision();
    // The user's LC_NUMERIC as the environment names it (LC_ALL, LC_NUMERIC, LANG),
    // whether or not the process has called setlocale.
    char separator = '.';
    if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
        if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0')
            separator = radix[0];
        freelocale(numeric);
    }
    return separator;
}

void RefreshDecimalSeparator()
{
    SetDecimalSeparator(LocaleDecimalSeparator());
}

bool QuickQuotientArithmetic() noexcept
{
    if constexpr (!detail::kQuickQuotientBuilt)
        return false;
#if defined(__x86_64__)
    // MXCSR rounding control (bits 13-14): nearest. (Reading MXCSR waits for the
    // double operations before it, so the FMA way, which needs no such check, avoids it.)
    return (_mm_getcsr() & 0x6000u) == 0;
#else
    return false;
#endif
}

#if defined(__x86_64__)
bool CpuHasFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
}
#else
bool CpuHasFma() noexcept
{
    return false;
}
#endif

namespace {
// Set during static initialisation; conversions that run before it (from other files'
// static initialisers) see false and take the TwoProduct way, which gives the same bits.
const bool gHasFma = CpuHasFma();
} // namespace

namespace {

struct CheckPrecisionFirst {
    void operator()() const noexcept { CheckPrecision(); }
};

#if defined(__x86_64__)
// Built for FMA, so that the residual's fma becomes one instruction; runs only where
// CpuHasFma().
__attribute__((target("fma"))) NumberStatus ParseQuickFma(std::string_view text, char separator, double& value) noexcept
{
    return detail::ParseNumberTextQuickWith<Extended>(text, separator, value, detail::FmaResidual{},
                                                      CheckPrecisionFirst{});
}
#endif

#if defined(__x86_64__)
__attribute__((target("fma"))) NumberStatus ValueQuickFma(const detail::ShortNumber& n, double& value) noexcept
{
    if (detail::QuickShortNumber(n, value, detail::FmaResidual{})) [[likely]]
        return NumberStatus::Ok;
    CheckPrecision();
    return detail::ScaleShortNumber<Extended>(n, value);
}
#endif

NumberStatus ParseQuickTwoProduct(std::string_view text, char separator, double& value) noexcept
{
    return detail::ParseNumberTextQuickWith<Extended>(text, separator, value, detail::TwoProductResidual{},
                                                      CheckPrecisionFirst{});
}

} // namespace

NumberStatus TryParseNumberText(std::string_view text, char separator, double& value) noexcept
{
#if defined(__x86_64__)
    if (gHasFma) [[likely]]
        return ParseQuickFma(text, separator, value); // under any rounding direction
#endif
    if (QuickQuotientArithmetic())
        return ParseQuickTwoProduct(text, separator, value);
    CheckPrecision();
    return detail::ParseNumberTextWith<Extended>(text, separator, value);
}

NumberStatus TryValueOfDigits(std::uint64_t digits, std::int64_t fractionDigits, bool negative, double& value) noexcept
{
    const detail::ShortNumber n{digits, fractionDigits, negative};
#if defined(__x86_64__)
    if (gHasFma) [[likely]]
        return ValueQuickFma(n, value); // under any rounding direction
#endif
    if (QuickQuotientArithmetic() && detail::QuickShortNumber(n, value, detail::TwoProductResidual{}))
        return NumberStatus::Ok;
    CheckPrecision();
    return detail::ScaleShortNumber<Extended>(n, value);
}

double ParseNumberText(std::string_view text, char separator)
{
    double value = 0;
    switch (TryParseNumberText(text, separator, value)) {
    case NumberStatus::Ok: return value;
    case NumberStatus::Invalid: ThrowInvalid(text);
    case NumberStatus::Overflow: ThrowOverflow();
    }
    ThrowInvalid(text);
}

double ParseNumberText(std::string_view text)
{
    return ParseNumberText(text, DecimalSeparator());
}

bool TryAddToSum(double& total, double value) noexcept
{
    CheckPrecision();
    return detail::AddToSumWith<Extended>(total, value);
}

double AddToSum(double total, double value)
{
    if (!TryAddToSum(total, value))
        ThrowOverflow();
    return total;
}

std::size_t FormatNumberTo(char* buffer, double x, char separator) noexcept
{
    CheckPrecision();
    return detail::FormatNumberWith<Extended>(buffer, x, separator);
}

void AppendFormattedNumber(std::string& out, double x, char separator)
{
    char buffer[kMaxFormattedNumberLength];
    out.append(buffer, FormatNumberTo(buffer, x, separator));
}

std::string FormatNumber(double x, char separator)
{
    char buffer[kMaxFormattedNumberLength];
    return std::string(buffer, FormatNumberTo(buffer, x, separator));
}

std::string FormatNumber(double x)
{
    return FormatNumber(x, DecimalSeparator());
}

Extended ScaleByPowerOfTen(Extended x, std::int64_t p) noexcept
{
    CheckPrecision();
    return detail::ScaleByPowerOfTenWith(x, p);
}

} // namespace tallora

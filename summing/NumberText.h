// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The number model: number text to double, the running total, double to text.
// Every arithmetic step works in 80-bit extended precision, rounding to nearest.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "summing/Extended.h"
#include "summing/NumberTextDetail.h"

namespace tallora {

// A conversion or addition that fails carries its message ("Floating point overflow",
// "'%s' is not a valid floating point value").
class NumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The locale decimal separator: one byte for the whole process.
char DecimalSeparator() noexcept;
void SetDecimalSeparator(char separator) noexcept;
// The decimal symbol of the user's LC_NUMERIC: its byte if it is exactly one byte
// long, else '.' (also when the locale cannot be loaded). The locale is taken from the
// environment (LC_ALL, LC_NUMERIC, LANG) through newlocale, whatever the process
// passed to setlocale. Like every conversion and addition, it also checks the calling
// thread's x87 control word (EnsureExtendedPrecision).
char LocaleDecimalSeparator();
// Sets the process's separator to LocaleDecimalSeparator().
void RefreshDecimalSeparator();

// Converts a number text with the given (or the current) decimal separator.
double ParseNumberText(std::string_view text, char separator);
double ParseNumberText(std::string_view text);
// The same without exceptions, for loops that only need to know whether a line failed:
// Ok (value set), Invalid or Overflow (value untouched).
NumberStatus TryParseNumberText(std::string_view text, char separator, double& value) noexcept;
// The value of a usual number text given by its parts (see detail::ValueOfDigitsWith):
// digits, the integer of its at most 19 digits; fractionDigits (< 20) of them after
// the separator. The same value as TryParseNumberText of that text, by the same quick
// quotient where it holds.
NumberStatus TryValueOfDigits(std::uint64_t digits, std::int64_t fractionDigits, bool negative, double& value) noexcept;

// The pieces of TryParseNumberText's quick quotient (detail::QuickShortNumber), for
// tests: whether the CPU has FMA (then the residual is one fused multiply-add, under
// any rounding direction), and else whether the calling thread's double arithmetic
// rounds to nearest (the TwoProduct residual needs it; else the extended steps run).
bool QuickQuotientArithmetic() noexcept;
bool CpuHasFma() noexcept;

// The new running total; throws NumberError("Floating point overflow") and leaves
// the caller's total alone when the sum overflows a double.
double AddToSum(double total, double value);
// The same without exceptions: false on overflow, total untouched.
bool TryAddToSum(double& total, double value) noexcept;

// Writes a finite double in at most 15 significant digits.
std::string FormatNumber(double x, char separator);
std::string FormatNumber(double x);
// Appends the written form to out (no allocation beyond out's growth).
void AppendFormattedNumber(std::string& out, double x, char separator);
// Writes the text to buffer, which holds at least kMaxFormattedNumberLength bytes, and
// returns its length. No terminator is written; the bytes after the text, up to
// kMaxFormattedNumberLength, may be overwritten (the digits are stored 16 at a time).
// The longest text is 22 bytes.
inline constexpr std::size_t kMaxFormattedNumberLength = detail::kFormatBufferSize;
std::size_t FormatNumberTo(char* buffer, double x, char separator) noexcept;

// x times 10^p in extended precision, each step rounded (the conversions use it).
Extended ScaleByPowerOfTen(Extended x, std::int64_t p) noexcept;

} // namespace tallora

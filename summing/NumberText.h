#pragma once
// The number model: number text to double, the running total, double to text.
// Every arithmetic step works in 80-bit extended precision, rounding to nearest.

#include <stdexcept>
#include <string>
#include <string_view>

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
// Reads the decimal symbol of the user's LC_NUMERIC: its byte if it is exactly one
// byte long, else '.'.
void RefreshDecimalSeparator();

// Converts a number text with the given (or the current) decimal separator.
double ParseNumberText(std::string_view text, char separator);
double ParseNumberText(std::string_view text);

// The new running total; throws NumberError("Floating point overflow") and leaves
// the caller's total alone when the sum overflows a double.
double AddToSum(double total, double value);

// Writes a finite double in at most 15 significant digits.
std::string FormatNumber(double x, char separator);
std::string FormatNumber(double x);
// Appends the written form to out (no allocation beyond out's growth).
void AppendFormattedNumber(std::string& out, double x, char separator);

} // namespace tallora

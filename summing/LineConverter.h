// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line scan of the adding run: the byte table, the backward scan that builds a
// line's number text, and the converter that turns a line into its value. Inline, as
// the run calls it for every line.

#include "summing/Fields.h"
#include "summing/LineList.h"
#include "summing/LineRecord.h"
#include "summing/NumberEcho.h"
#include "summing/NumberFormat.h"
#include "summing/NumberText.h"
#include "summing/WideScan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tallora::scan {

// What the scan does with a byte, as bits: part of a number (a digit or either
// mark), taken into the number text (a digit or the decimal mark), the decimal mark,
// a sign.
inline constexpr unsigned char kInNumber = 1, kTaken = 2, kDecimal = 4, kDigit = 8, kSign = 16;

struct ScanTable {
    unsigned char byteClass[256];
};

constexpr ScanTable MakeScanTable(NumberFormat format)
{
    ScanTable table{};
    for (int c = '0'; c <= '9'; ++c)
        table.byteClass[c] = kInNumber | kTaken | kDigit;
    table.byteClass[static_cast<unsigned char>(format.GroupingChar())] = kInNumber;
    table.byteClass[static_cast<unsigned char>(format.DecimalChar())] = kInNumber | kTaken | kDecimal;
    table.byteClass[static_cast<unsigned char>('+')] = kSign;
    table.byteClass[static_cast<unsigned char>('-')] = kSign;
    return table;
}

inline constexpr ScanTable kScanTables[2] = {MakeScanTable({DecimalMark::Comma}), MakeScanTable({DecimalMark::Point})};

// Where the scan took its bytes: [start, end) of the line; end is 0 when it took none.
struct ScanSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Builds the number text of line backwards, ending at bufferEnd, which has room for
// line.size() bytes before it. With kSpan, also says where in the line the number
// stands (span); without, the loops carry nothing extra.
template <bool kSpan = false>
std::string_view ScanNumberText(std::string_view line, NumberFormat format, char* bufferEnd,
                                ScanSpan* span = nullptr) noexcept
{
    const unsigned char* const byteClass = kScanTables[static_cast<std::size_t>(format.decimalMark)].byteClass;
    const char separator = format.separator;
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(line.data());
    char* front = bufferEnd;
    std::size_t i = line.size();
    std::size_t takenEnd = 0, takenStart = 0;
    // Up to the last digit: decimal marks are taken, everything else is skipped.
    for (; i > 0; --i) {
        const unsigned char k = byteClass[bytes[i - 1]];
        if (k & kDigit)
            break;
        if (k & kDecimal) {
            *--front = separator;
            if constexpr (kSpan) {
                if (takenEnd == 0)
                    takenEnd = i;
                takenStart = i - 1;
            }
        }
    }
    if constexpr (kSpan) {
        if (i == 0) { // no digit: the marks alone, or nothing
            span->start = takenEnd == 0 ? 0 : takenStart;
            span->end = takenEnd;
            return {front, static_cast<std::size_t>(bufferEnd - front)};
        }
        if (takenEnd == 0)
            takenEnd = i;
    }
    // Digits and marks: digits and decimal marks are taken, grouping marks skipped,
    // until another character ends the number; a sign there is taken.
    for (; i > 0; --i) {
        const unsigned char c = bytes[i - 1];
        const unsigned char k = byteClass[c];
        if (!(k & kInNumber)) {
            if (k & kSign) {
                *--front = static_cast<char>(c);
                if constexpr (kSpan)
                    --i;
            }
            break;
        }
        front[-1] = (k & kDecimal) ? separator : static_cast<char>(c);
        front -= (k & kTaken) ? 1 : 0;
    }
    if constexpr (kSpan) {
        span->start = i;
        span->end = takenEnd;
    }
    return {front, static_cast<std::size_t>(bufferEnd - front)};
}

inline constexpr double kFailed = std::numeric_limits<double>::quiet_NaN();

// True when a digit stands past the kMaxLineBytes bytes of a line that are read.
inline bool DigitPastCut(std::string_view line) noexcept
{
    const char* const end = line.data() + line.size();
    return line.size() > kMaxLineBytes && FindDigit(line.data() + kMaxLineBytes, end) != end;
}

inline constexpr std::uint64_t kDigitWeights[19] = {1u,
                                                    10u,
                                                    100u,
                                                    1000u,
                                                    10000u,
                                                    100000u,
                                                    1000000u,
                                                    10000000u,
                                                    100000000u,
                                                    1000000000u,
                                                    10000000000u,
                                                    100000000000u,
                                                    1000000000000u,
                                                    10000000000000u,
                                                    100000000000000u,
                                                    1000000000000000u,
                                                    10000000000000000u,
                                                    100000000000000000u,
                                                    1000000000000000000u};

// The fused scan: the value of the line's number text straight from the line's bytes,
// without building the text, for the usual number: at least one digit, at most 19 of
// them, at most one decimal mark in all (among the digits or after the last one),
// grouping marks anywhere. False for every other line (no digit, more digits, more
// marks), which the general way (ScanNumberText, then TryParseNumberText) decides.
//
// Why it gives the general way's value, bit for bit. The loops below walk the line
// from its end exactly as ScanNumberText does and meet the same bytes in the same
// order, classified by the same table: up to the last digit, then through digits and
// both marks until another byte, which is a sign that is taken or ends the number.
// Where ScanNumberText puts a byte in front of the text, they take it into the parts:
// a digit d found with n digits after it (to its right) adds d * 10^n; a decimal mark
// is the text's separator, and the digits counted to its right are the fraction
// digits (none for a mark after the last digit). Grouping marks are skipped by both.
// So the text would read: an optional sign, digits, at most one separator, digits,
// the end. With a separator that ShortWaySeparator accepts (the only ones this is
// used for; see there for why others read otherwise), ParseNumberTextWith reads such
// a text on its short way: the integer of the digits in text order, which is the sum
// of d * 10^n (exact, the digits being at most 19, so the sum is below 10^19 < 2^64),
// the count of digits after the separator, the sign ("-" negates, "+" does not), and
// then the same step from those three that the short way takes (TryValueOfDigits:
// the quick double quotient where its residual proves it, else ValueOfDigitsWith),
// so the value is the short way's to the bit. The text itself
// (for the writer's echo) is built on the way with ScanNumberText's very stores, into
// a buffer with room for line.size() bytes before bufferEnd; it is set only when the
// value is.
// kText false: the same value without building the text (text is left alone).
template <bool kText = true>
inline bool FusedValue(std::string_view line, const unsigned char* byteClass, char separator, char* bufferEnd,
                       std::string_view& text, double& value) noexcept
{
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(line.data());
    char* front = bufferEnd;
    std::size_t i = line.size();
    int marks = 0;
    for (; i > 0; --i) {
        const unsigned char k = byteClass[bytes[i - 1]];
        if (k & kDigit)
            break;
        if (k & kDecimal) {
            if constexpr (kText)
                *--front = separator;
            ++marks;
        }
    }
    if (i == 0 || marks > 1)
        return false;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = 0;
    for (; i > 0; --i) {
        const unsigned char c = bytes[i - 1];
        const unsigned char k = byteClass[c];
        if (k & kDigit) {
            if (count == 19)
                return false;
            digits += (c - unsigned{'0'}) * kDigitWeights[count];
            ++count;
            if constexpr (kText)
                *--front = static_cast<char>(c);
        } else if (k & kDecimal) {
            if (marks != 0)
                return false;
            marks = 1;
            fraction = count;
            if constexpr (kText)
                *--front = separator;
        } else if (!(k & kInNumber)) {
            break; // a sign or another byte
        }
    }
    if constexpr (kText) {
        if (i > 0 && (byteClass[bytes[i - 1]] & kSign))
            *--front = static_cast<char>(bytes[i - 1]);
        text = {front, static_cast<std::size_t>(bufferEnd - front)};
    }
    const bool negative = i > 0 && bytes[i - 1] == '-';
    return TryValueOfDigits(digits, fraction, negative, value) == NumberStatus::Ok;
}

// FusedValue for the record-keeping conversion: the same value and text, and also
// where in the line the number stands (span), as ScanNumberText<true> says it. The
// loops are FusedValue's (see there for why the value and text are the general
// way's), with the two positions that ScanNumberText<true> keeps: the end, behind the
// last decimal mark after the last digit where there is one (FusedValue takes at
// most one), else behind the last digit; the start, where the walk through digits and
// marks stopped, less one where a sign stands there (the sign is taken).
inline bool FusedValueSpan(std::string_view line, const unsigned char* byteClass, char separator, char* bufferEnd,
                           std::string_view& text, double& value, ScanSpan& span) noexcept
{
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(line.data());
    char* front = bufferEnd;
    std::size_t i = line.size();
    std::size_t end = 0;
    int marks = 0;
    for (; i > 0; --i) {
        const unsigned char k = byteClass[bytes[i - 1]];
        if (k & kDigit)
            break;
        if (k & kDecimal) {
            *--front = separator;
            if (marks++ == 0)
                end = i;
        }
    }
    if (i == 0 || marks > 1)
        return false;
    if (marks == 0)
        end = i;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = 0;
    for (; i > 0; --i) {
        const unsigned char c = bytes[i - 1];
        const unsigned char k = byteClass[c];
        if (k & kDigit) {
            if (count == 19)
                return false;
            digits += (c - unsigned{'0'}) * kDigitWeights[count];
            ++count;
            *--front = static_cast<char>(c);
        } else if (k & kDecimal) {
            if (marks != 0)
                return false;
            marks = 1;
            fraction = count;
            *--front = separator;
        } else if (!(k & kInNumber)) {
            break; // a sign or another byte
        }
    }
    const bool sign = i > 0 && (byteClass[bytes[i - 1]] & kSign);
    if (sign)
        *--front = static_cast<char>(bytes[i - 1]);
    text = {front, static_cast<std::size_t>(bufferEnd - front)};
    span.start = sign ? i - 1 : i;
    span.end = end;
    const bool negative = i > 0 && bytes[i - 1] == '-';
    return TryValueOfDigits(digits, fraction, negative, value) == NumberStatus::Ok;
}

// The per-line work of the run: number text and value. Holds the scan buffer, so
// a line costs no allocation.
class LineConverter {
public:
    explicit LineConverter(NumberFormat format, const FieldReader* fields = nullptr)
        : format_(format)
        , fields_(fields)
        , byteClass_(kScanTables[static_cast<std::size_t>(format.decimalMark)].byteClass)
        , fused_(detail::ShortWaySeparator(format.separator))
        , wide_(fused_ && WideScanOn())
        , wideChars_{byteClass_, format.DecimalChar(), format.GroupingChar(), format.separator}
    {}

    // The value of the number text of the line's first kMaxLineBytes bytes, or
    // kFailed when it does not convert. The usual number takes the fused scan
    // (FusedValue), every other line the general way.
    double Convert(std::string_view line) noexcept
    {
        if (fields_) [[unlikely]] // read by fields
            return ConvertFields(line, nullptr);
        if (line.size() > kMaxLineBytes)
            line = line.substr(0, kMaxLineBytes);
        double value;
        if (wide_) {
            if (WideFusedValue(line, wideChars_, buffer_, text_, value)) [[likely]]
                return value;
        } else if (fused_ && FusedValue(line, byteClass_, format_.separator, buffer_ + kMaxLineBytes, text_, value)) {
            return value;
        }
        return ConvertGeneral(line);
    }

    // The same value, for a caller that does not read Text() (which is then not kept):
    // the fused scan without building the text.
    double ConvertValue(std::string_view line) noexcept
    {
        if (fields_) [[unlikely]]
            return ConvertFields(line, nullptr);
        if (line.size() > kMaxLineBytes)
            line = line.substr(0, kMaxLineBytes);
        double value;
        std::string_view unused;
        if (wide_) {
            if (WideFusedValueOnly(line, wideChars_, value)) [[likely]]
                return value;
        } else if (fused_ && FusedValue<false>(line, byteClass_, format_.separator, nullptr, unused, value)) {
            return value;
        }
        return ConvertGeneral(line);
    }

    // Convert(line), and the line's result text for the writer where it is the number
    // text's echo: echoed is then what EchoNumberTextTo(out, Text(), separator) returns
    // for the text of a value that converted, with those bytes at out (which holds
    // kMaxFormattedNumberLength bytes, and whose bytes behind the echo may be
    // overwritten), and 0 where the value is to be formatted (a separator that the
    // echo does not allow, a text it does not cover, or no text: a sum of fields).
    // The wide scan writes the echo from the same masks as the value.
    double ConvertEcho(std::string_view line, char* out, std::size_t& echoed) noexcept
    {
        echoed = 0;
        if (wide_ && !fields_) {
            const std::string_view read = line.size() > kMaxLineBytes ? line.substr(0, kMaxLineBytes) : line;
            double value;
            if (WideFusedValue(read, wideChars_, buffer_, text_, value, out, &echoed)) [[likely]]
                return value;
            value = ConvertGeneral(read);
            if (value == value && echo_)
                echoed = EchoNumberTextTo(out, text_, format_.separator);
            return value;
        }
        const double value = Convert(line);
        if (value == value && echo_)
            echoed = EchoNumberTextTo(out, text_, format_.separator);
        return value;
    }

    // The same by the general way alone (a converter without fields): the number
    // text, then its conversion.
    double ConvertGeneral(std::string_view line) noexcept
    {
        if (line.size() > kMaxLineBytes)
            line = line.substr(0, kMaxLineBytes);
        const std::string_view text = ScanNumberText(line, format_, buffer_ + kMaxLineBytes);
        text_ = text;
        double value;
        if (TryParseNumberText(text, format_.separator, value) != NumberStatus::Ok)
            return kFailed;
        return value;
    }

    // The same, and what the line's record says so far (the addition is still to come).
    double Convert(std::string_view line, LineRecord& record) noexcept
    {
        if (fields_) [[unlikely]]
            return ConvertFields(line, &record);
        const std::string_view read = line.substr(0, std::min(line.size(), kMaxLineBytes));
        double fused;
        if (FusedRecord(line, read, record, fused, nullptr, nullptr))
            return fused;
        return ConvertGeneral(line, record);
    }

    // Convert(line, record), and the result text as ConvertEcho writes it (echoed:
    // what EchoNumberTextTo(out, Text(), separator) returns for a value that converted
    // where the separator allows the echo, else 0).
    double ConvertEcho(std::string_view line, LineRecord& record, char* out, std::size_t& echoed) noexcept
    {
        echoed = 0;
        if (!fields_) {
            const std::string_view read = line.substr(0, std::min(line.size(), kMaxLineBytes));
            double fused;
            if (FusedRecord(line, read, record, fused, out, &echoed)) [[likely]]
                return fused;
        }
        const double value = fields_ ? ConvertFields(line, &record) : ConvertGeneral(line, record);
        if (value == value && echo_)
            echoed = EchoNumberTextTo(out, text_, format_.separator);
        return value;
    }

    // The same by the general way alone (a converter without fields).
    double ConvertGeneral(std::string_view line, LineRecord& record) noexcept
    {
        const std::string_view read = line.substr(0, std::min(line.size(), kMaxLineBytes));
        ScanSpan span;
        const std::string_view text = ScanNumberText<true>(read, format_, buffer_ + kMaxLineBytes, &span);
        text_ = text;
        double value = kFailed;
        const NumberStatus status = TryParseNumberText(text, format_.separator, value);
        record.start = static_cast<std::uint16_t>(span.start);
        record.length = static_cast<std::uint16_t>(text.empty() ? 0 : span.end - span.start);
        if (line.size() > kMaxLineBytes && DigitPastCut(line))
            record.status = LineStatus::Truncated;
        else if (text.empty())
            record.status = LineStatus::NoNumber;
        else if (status == NumberStatus::Ok)
            record.status = LineStatus::Ok;
        else
            record.status = status == NumberStatus::Overflow ? LineStatus::Overflow : LineStatus::Invalid;
        return status == NumberStatus::Ok ? value : kFailed;
    }

    // For the wide loops (WideScanDetail.h): whether this converter takes the wide scan
    // (no fields, a separator for the fused scan, WideScanOn() when it was made), its byte
    // classes, and whether the separator allows the echo.
    bool Wide() const noexcept { return wide_ && !fields_; }
    const WideScanChars& WideChars() const noexcept { return wideChars_; }
    bool EchoAllowed() const noexcept { return echo_; }

    // The number text of the last line converted (valid until the next Convert).
    std::string_view Text() const noexcept { return text_; }

private:
    // The fused conversion of a record (read: the line's first kMaxLineBytes bytes):
    // true where it decides, with the value, the text and the record the general way
    // gives. The wide scan gives FusedValueSpan's value, text and span
    // (WideFusedValueSpan), and with out the echo (echo_ holds where the wide way is
    // taken: ShortWaySeparator allows only separators that EchoSeparatorAllowed does);
    // the portable one writes the echo from the text as ConvertEcho does.
    bool FusedRecord(std::string_view line, std::string_view read, LineRecord& record, double& fused, char* out,
                     std::size_t* echoed) noexcept
    {
        ScanSpan span;
        if (wide_) {
            if (!WideFusedValueSpan(read, wideChars_, buffer_, text_, fused, span, out, echoed))
                return false;
        } else if (fused_ &&
                   FusedValueSpan(read, byteClass_, format_.separator, buffer_ + kMaxLineBytes, text_, fused, span)) {
            if (out && echo_)
                *echoed = EchoNumberTextTo(out, text_, format_.separator);
        } else {
            return false;
        }
        // The general way gives this: the text is not empty (it has a digit) and
        // converts (status Ok), to this value, from this span.
        record.start = static_cast<std::uint16_t>(span.start);
        record.length = static_cast<std::uint16_t>(span.end - span.start);
        record.status = line.size() > kMaxLineBytes && DigitPastCut(line) ? LineStatus::Truncated : LineStatus::Ok;
        return true;
    }

    // The line read by its fields; the record as above, Truncated winning as there.
    double ConvertFields(std::string_view line, LineRecord* record) noexcept
    {
        double value = kFailed;
        const LineStatus status = fields_->Read(line, value, scratch_, record);
        // The value of one field, not subtracted, is its number text's conversion, as a
        // whole line's is: the same pair for the writer. A sum of fields has no one
        // number text that gives it.
        text_ = status == LineStatus::Ok ? scratch_.numberText : std::string_view();
        if (record && line.size() > kMaxLineBytes && DigitPastCut(line))
            record->status = LineStatus::Truncated;
        return status == LineStatus::Ok ? value : kFailed;
    }

    NumberFormat format_;
    const FieldReader* fields_;
    FieldScratch scratch_;
    std::string_view text_; // empty where the fields were read
    const unsigned char* byteClass_;
    bool fused_; // the separator reads usual texts on the short way
    bool wide_;  // and the CPU runs the wide scan
    bool echo_ = EchoSeparatorAllowed(format_.separator);
    WideScanChars wideChars_;
    char buffer_[kMaxLineBytes];
};

} // namespace tallora::scan

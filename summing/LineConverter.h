#pragma once
// The line scan of the adding run: the byte table, the backward scan that builds a
// line's number text, and the converter that turns a line into its value. Inline, as
// the run calls it for every line.

#include "summing/Fields.h"
#include "summing/LineList.h"
#include "summing/LineRecord.h"
#include "summing/NumberFormat.h"
#include "summing/NumberText.h"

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

// The per-line work of the run: number text and value. Holds the scan buffer, so
// a line costs no allocation.
class LineConverter {
public:
    explicit LineConverter(NumberFormat format, const FieldReader* fields = nullptr) : format_(format), fields_(fields)
    {}

    // The value of the number text of the line's first kMaxLineBytes bytes, or
    // kFailed when it does not convert.
    double Convert(std::string_view line) noexcept
    {
        if (fields_) [[unlikely]] // read by fields
            return ConvertFields(line, nullptr);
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

    // The number text of the last line converted (valid until the next Convert).
    std::string_view Text() const noexcept { return text_; }

private:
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
    char buffer_[kMaxLineBytes];
};

} // namespace tallora::scan

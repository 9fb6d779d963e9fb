// SPDX-License-Identifier: GPL-3.0-or-later
// The field split and the field reading: against a plain model of the split (one
// character at a time), the model's texts read by the line rule and added in list
// order, the quick reading (no record) against the general one, and the run's bytes
// by fields on one thread and several, with the wide way and without.

#include "FuzzModel.h"
#include "summing/Fields.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"
#include "summing/WideScan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tallora;

namespace {

using fuzz::Check;

// The fields of a line, read off one character at a time: a field that begins with a
// quote runs to the quote that is not doubled, keeps one quote of a doubled pair, and
// goes on to the next delimiter.
TALLORA_MODEL std::vector<std::string> ModelFields(std::string_view s, char d)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    for (;;) {
        std::string cur;
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size()) {
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        cur += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cur += s[i++];
            }
        }
        while (i < s.size() && s[i] != d)
            cur += s[i++];
        fields.push_back(cur);
        if (i >= s.size())
            return fields;
        ++i; // the delimiter
    }
}

// The line's value by the model: each chosen field's text by the line rule, the
// values added in the order given.
TALLORA_MODEL LineStatus ModelRead(std::string_view line, char d, const std::vector<ChosenField>& chosen,
                                   bool pointIsDecimal, double& value)
{
    line = line.substr(0, std::min(line.size(), kMaxLineBytes));
    const std::vector<std::string> fields = ModelFields(line, d);
    for (const ChosenField& f : chosen)
        if (f.index >= fields.size())
            return LineStatus::FieldMissing;
    bool any = false;
    double sum = 0;
    for (const ChosenField& f : chosen) {
        const std::string text = ExtractNumberText(
            fields[f.index], NumberFormat{pointIsDecimal ? DecimalMark::Point : DecimalMark::Comma, '.'});
        if (text.empty())
            continue;
        double v;
        const NumberStatus status = TryParseNumberText(text, '.', v);
        if (status != NumberStatus::Ok)
            return status == NumberStatus::Overflow ? LineStatus::Overflow : LineStatus::Invalid;
        v = f.subtract ? -v : v;
        if (!any)
            sum = v;
        else if (!TryAddToSum(sum, v))
            return LineStatus::Overflow;
        any = true;
    }
    if (!any)
        return LineStatus::NoNumber;
    value = sum;
    return LineStatus::Ok;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: delimiter, decimal mark, thread count, the wide way off (bit 7, so
    // the run's bytes are checked both ways); second: the chosen fields.
    const char delimiters[] = {';', '\t', '|', ','};
    const char d = delimiters[data[0] & 3];
    const bool pointIsDecimal = data[0] & 4;
    const unsigned threads = 1 + ((data[0] >> 3) & 3);
    scan::UseWideScan((data[0] & 0x80) == 0); // before the run's converters are made
    std::vector<ChosenField> chosen;
    for (int k = 0; k < 3; ++k)
        if (data[1] & (1 << k))
            chosen.push_back({static_cast<std::uint32_t>(k + ((data[1] >> 6) & 1)), (data[1] & (8 << k)) != 0});
    if (chosen.empty())
        chosen.push_back({0, false});
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const NumberFormat format{pointIsDecimal ? DecimalMark::Point : DecimalMark::Comma, '.'};
    const FieldReader reader(format, d, chosen);
    FieldScratch scratch;
    std::vector<FieldSpan> spans;
    std::string buffer;
    std::string expected;
    double total = 0;
    ForEachLoadedLineToNul(text, [&](std::string_view line) {
        // The split: the model's texts, and every byte of a text found where its
        // offset in the line says.
        SplitFields(line, d, spans);
        const std::vector<std::string> model = ModelFields(line, d);
        Check(spans.size() == model.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const std::string_view t = FieldText(line, spans[i], buffer);
            Check(t == model[i]);
            for (std::size_t j = 0; j < t.size(); ++j)
                Check(line[FieldTextOffsetInLine(line, spans[i], j)] == t[j]);
        }
        // The reading.
        double got = 0, want = 0;
        LineRecord record;
        const LineStatus status = reader.Read(line, got, scratch, &record);
        const LineStatus modelStatus = ModelRead(line, d, chosen, pointIsDecimal, want);
        Check(status == modelStatus);
        Check(status != LineStatus::Ok || SameBits(got, want));
        Check(record.status == status);
        // The quick way: the general way's status, value bits and number text.
        double quick = 0;
        FieldScratch quickScratch;
        const LineStatus quickStatus = reader.Read(line, quick, quickScratch);
        Check(quickStatus == status);
        Check(status != LineStatus::Ok || SameBits(quick, got));
        Check(quickScratch.numberText == scratch.numberText);
        // One field, not subtracted: its number text is handed on, and converts to the value.
        if (status == LineStatus::Ok && chosen.size() == 1 && !chosen[0].subtract) {
            double again = 0;
            Check(TryParseNumberText(scratch.numberText, format.separator, again) == NumberStatus::Ok &&
                  SameBits(again, got));
        } else {
            Check(scratch.numberText.empty());
        }
        if (status == LineStatus::Ok && TryAddToSum(total, got))
            expected += FormatNumber(got, '.') + "\n";
        else
            expected += "0\n";
    });
    expected += "Summe: " + FormatNumber(total, '.') + "\n";
    // The run by fields: the same bytes on one thread and several.
    for (const unsigned t : {1u, threads}) {
        SumRun run(format, "\n", t);
        run.SetJobSizes(3, 16);
        run.ReadFields(&reader);
        std::string out;
        run.AddLoadedText(text, out);
        run.AppendTotal(out);
        Check(out == expected);
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The line scan and the adding run: against a plain model of the scan rules, one
// result line per source line plus the total, and the same bytes for every way of
// running it (line list or loaded bytes, one thread or several, any batches).

#include "FuzzModel.h"
#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberEcho.h"
#include "summing/WideScan.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tallora;

namespace {

using fuzz::Check;

// The five scan rules, read off one by one; each taken character goes in front of the
// text (collected back to front, then turned round).
TALLORA_MODEL std::string ModelNumberText(std::string_view line, NumberFormat format)
{
    const bool point = format.decimalMark == DecimalMark::Point;
    const char grouping = point ? ',' : '.';
    const char decimal = point ? '.' : ',';
    const char separator = format.separator;
    std::string reversed;
    bool digitSeen = false;
    for (std::size_t i = line.size(); i-- > 0;) {
        const char c = line[i];
        if ((c == '-' || c == '+') && digitSeen) {
            reversed += c;
            break;
        } else if (c == grouping) {
            continue;
        } else if (c == decimal) {
            reversed += separator;
        } else if (c >= '0' && c <= '9') {
            reversed += c;
            digitSeen = true;
        } else if (digitSeen) {
            break;
        }
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

TALLORA_MODEL std::string Joined(const std::vector<std::string>& lines, std::string_view eol)
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append(eol);
    return text;
}

// One run per thread count for the whole session, restarted for every input: its
// workers serve all inputs as they serve all calls of one run, and no input pays for
// starting threads.
SumRun& RunFor(unsigned threads, NumberFormat format)
{
    static std::unique_ptr<SumRun> runs[9];
    std::unique_ptr<SumRun>& run = runs[threads];
    if (!run)
        run = std::make_unique<SumRun>(format, "\r\n", threads);
    else
        run->Restart(format);
    return *run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // First byte: the option, the separator and the thread count. Beside the usual
    // separators, bytes that could be taken for part of a number: a blank, a digit, a
    // sign, a control byte.
    const DecimalMark mark = data[0] & 1 ? DecimalMark::Point : DecimalMark::Comma;
    const char separators[] = {',', '.', ',', '\'', ' ', '5', '-', '\x01'};
    const char separator = separators[((data[0] >> 1) & 3) | ((data[0] >> 4) & 4)];
    const unsigned threads = 1 + ((data[0] >> 3) & 7);
    // The top bit: the runs below take the portable scan instead of the wide one (where
    // the CPU has it; the converter's checks compare both ways on every input).
    scan::UseWideScan((data[0] & 0x80) == 0);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    SetDecimalSeparator(separator);
    const NumberFormat format{mark, separator};

    const std::string content = NormalizeLineBreaks(std::string(CutAtFirstNul(bytes)));
    const LineList list(content);
    std::vector<std::string> lines;
    // The converter's fused scan (value from the line's bytes, where the number is
    // usual) against its general way, bit for bit, failures alike.
    static scan::LineConverter* converters[2][256];
    scan::LineConverter*& converter = converters[data[0] & 1][static_cast<unsigned char>(separator)];
    if (!converter)
        converter = new scan::LineConverter(format);
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const unsigned char* const byteClass = scan::kScanTables[static_cast<std::size_t>(mark)].byteClass;
    for (std::size_t i = 0; i < list.LineCount(); ++i) {
        lines.emplace_back(list.LineAt(i));
        const std::string text = ExtractNumberText(lines.back(), mark);
        Check(text == ModelNumberText(lines.back(), format));
        const double general = converter->ConvertGeneral(lines.back());
        Check(sameBits(converter->Convert(lines.back()), general));
        Check(converter->Text() == text); // what the writer's echo reads
        Check(sameBits(converter->ConvertValue(lines.back()), general));
        // The record-keeping conversion, fused where it can be, against its general way.
        LineRecord generalRecord, record;
        Check(sameBits(converter->ConvertGeneral(lines.back(), generalRecord), general));
        Check(sameBits(converter->Convert(lines.back(), record), general));
        Check(record == generalRecord && converter->Text() == text);
        double fused;
        std::string_view fusedText;
        static char buffer[kMaxLineBytes];
        const bool fusedWay = detail::ShortWaySeparator(separator) &&
            scan::FusedValue(lines.back(), byteClass, separator, buffer + sizeof buffer, fusedText, fused);
        if (fusedWay)
            Check(sameBits(fused, general) && fusedText == ModelNumberText(lines.back(), format));
        // The wide scan: FusedValue's value, text and echo; beside it only kFailed lines.
        if (scan::kWideScan && detail::ShortWaySeparator(separator)) {
            const scan::WideScanChars chars{byteClass, format.DecimalChar(), format.GroupingChar(), separator};
            static char wideBuffer[kMaxLineBytes];
            char echo[kMaxFormattedNumberLength], wideEcho[kMaxFormattedNumberLength];
            std::size_t wideEchoed = 0;
            double wide = 0;
            std::string_view wideText;
            const bool wideWay =
                scan::WideFusedValue(lines.back(), chars, wideBuffer, wideText, wide, wideEcho, &wideEchoed);
            if (fusedWay) {
                const std::size_t echoed = scan::EchoNumberTextTo(echo, fusedText, separator);
                Check(wideWay && sameBits(wide, fused) && wideText == fusedText &&
                      std::string_view(wideEcho, wideEchoed) == std::string_view(echo, echoed));
            } else if (wideWay) {
                Check(sameBits(wide, scan::kFailed) && sameBits(general, scan::kFailed) && wideText.empty());
            }
            // With the number's place: FusedValueSpan's value, text and span, the same echo.
            static char spanBuffer[kMaxLineBytes], wideSpanBuffer[kMaxLineBytes];
            scan::ScanSpan span, wideSpan;
            double byPlace = 0, wideByPlace = 0;
            std::string_view placeText, widePlaceText;
            const bool placed = scan::FusedValueSpan(lines.back(), byteClass, separator, spanBuffer + kMaxLineBytes,
                                                     placeText, byPlace, span);
            Check(scan::WideFusedValueSpan(lines.back(), chars, wideSpanBuffer, widePlaceText, wideByPlace, wideSpan,
                                           wideEcho, &wideEchoed) == placed);
            if (placed)
                Check(sameBits(wideByPlace, byPlace) && widePlaceText == placeText && wideSpan.start == span.start &&
                      wideSpan.end == span.end &&
                      std::string_view(wideEcho, wideEchoed) ==
                          std::string_view(echo, scan::EchoNumberTextTo(echo, placeText, separator)));
        }
    }

    // The reference run: exactly one line per source line, then the total.
    const std::vector<std::string> result = SumLines(lines, mark);
    Check(result.size() == lines.size() + 1);
    Check(result.back().rfind("Summe: ", 0) == 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Check(!result[i].empty() && result[i].find_first_of("\r\n") == std::string::npos);
        if (result[i] != "0") // the written value of this very line
            Check(result[i] == FormatNumber(ParseNumberText(ExtractNumberText(lines[i], mark))));
    }
    const std::string expected = Joined(result, "\r\n");

    // Every way of running it, on one thread and on several with tiny jobs, each run
    // one pool for several calls: the line list, then (as a second text) the loaded
    // bytes themselves, NUL and all, in two batches cut where a line starts. The
    // one-thread run keeps records throughout, the other for the line list only, so
    // that both the record pass and the fast path are checked on the workers.
    // The list twice over, by the run's steps without exceptions (which cost more than
    // all else here): the first pass must give SumLines' list, the second goes on
    // from its total.
    std::vector<std::string> model;
    double modelTotal = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& line : lines) {
            double value;
            if (TryParseNumberText(ExtractNumberText(line, format), separator, value) == NumberStatus::Ok &&
                TryAddToSum(modelTotal, value))
                model.push_back(FormatNumber(value));
            else
                model.emplace_back("0");
        }
        if (pass == 0)
            Check(Joined(model, "\r\n") + "Summe: " + FormatNumber(modelTotal) + "\r\n" == expected);
    }
    model.push_back("Summe: " + FormatNumber(modelTotal));
    const std::string expectedTwice = Joined(model, "\r\n");
    const std::size_t twiceCount = 2 * lines.size();
    const std::size_t cut = NextLineStart(bytes, bytes.size() / 2);
    std::vector<LineRecord> listRecords[2], loadedRecords;
    for (const unsigned t : {1u, threads}) {
        const bool one = t == 1 && listRecords[0].empty();
        SumRun& run = RunFor(t, format);
        // Small jobs, but no more than about 64 of them per call: enough to go round
        // the ring of slots many times, without a hand-over for every byte.
        run.SetJobSizes(std::max<std::size_t>(1 + data[0] % 5, lines.size() / 64),
                        std::max<std::size_t>(1 + data[0] % 61, bytes.size() / 64));
        run.KeepRecords(&listRecords[one ? 0 : 1]);
        std::string out;
        run.AddLineList(list, out);
        Check(out == expected.substr(0, expected.rfind("Summe: ")));
        run.KeepRecords(one ? &loadedRecords : nullptr);
        run.NewText();
        run.AddLoadedText(bytes.substr(0, cut), out);
        run.AddLoadedText(bytes.substr(cut), out);
        run.AppendTotal(out);
        Check(out == expectedTwice);
        Check(run.LinesDone() == twiceCount);
    }
    Check(listRecords[0] == listRecords[1] || lines.empty());
    Check(listRecords[0].size() == lines.size() && loadedRecords.size() == lines.size());

    // Each record against the line and its result: the span holds the number text,
    // the status says what the result line shows.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineRecord& r = listRecords[0][i];
        const std::string text = ModelNumberText(lines[i], format);
        Check(r.start + r.length <= lines[i].size());
        Check(ExtractNumberText(std::string_view(lines[i]).substr(r.start, r.length), mark) == text);
        Check((r.length == 0) == text.empty());
        double value = 0;
        const NumberStatus parsed = TryParseNumberText(text, separator, value);
        // The short way for usual texts reads as the general rules, whatever the separator.
        double general = 0;
        Check(detail::ParseNumberTextGeneral<Extended>(text, separator, general) == parsed);
        Check(parsed != NumberStatus::Ok || std::memcmp(&general, &value, sizeof value) == 0);
        switch (r.status) {
        case LineStatus::Ok: Check(parsed == NumberStatus::Ok && result[i] == FormatNumber(value)); break;
        case LineStatus::NoNumber: Check(text.empty() && result[i] == "0"); break;
        case LineStatus::Invalid: Check(!text.empty() && parsed == NumberStatus::Invalid && result[i] == "0"); break;
        case LineStatus::Overflow: Check(parsed != NumberStatus::Invalid && result[i] == "0"); break;
        case LineStatus::Truncated: Check(false); break; // lines of a line list hold at most 4096 bytes
        case LineStatus::FieldMissing:
        case LineStatus::Header: Check(false); break; // only a run by fields gives these
        }
        // The second text's lines: the same spans; only an addition may fare otherwise.
        const LineRecord& l = loadedRecords[i];
        Check(l.start == r.start && l.length == r.length);
        Check(l.status == r.status || l.status == LineStatus::Overflow || r.status == LineStatus::Overflow);
    }
    return 0;
}

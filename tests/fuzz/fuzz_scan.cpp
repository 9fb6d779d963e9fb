// The line scan and the adding run: against a plain model of the scan rules, one
// result line per source line plus the total, and the same bytes for every way of
// running it (line list or loaded bytes, one thread or several, any batches).

#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tallora;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The five scan rules, read off one by one, the text built at the front.
std::string ModelNumberText(std::string_view line, bool pointIsComma, char separator)
{
    const char grouping = pointIsComma ? ',' : '.';
    const char decimal = pointIsComma ? '.' : ',';
    std::string text;
    bool digitSeen = false;
    for (std::size_t i = line.size(); i-- > 0;) {
        const char c = line[i];
        if ((c == '-' || c == '+') && digitSeen) {
            text.insert(text.begin(), c);
            break;
        } else if (c == grouping) {
            continue;
        } else if (c == decimal) {
            text.insert(text.begin(), separator);
        } else if (c >= '0' && c <= '9') {
            text.insert(text.begin(), c);
            digitSeen = true;
        } else if (digitSeen) {
            break;
        }
    }
    return text;
}

std::string Joined(const std::vector<std::string>& lines, std::string_view eol)
{
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append(eol);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // First byte: the option, the separator and the thread count.
    const bool pointIsComma = data[0] & 1;
    const char separators[] = {',', '.', ',', '\''};
    const char separator = separators[(data[0] >> 1) & 3];
    const unsigned threads = 1 + ((data[0] >> 3) & 7);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    SetDecimalSeparator(separator);

    const std::string content = NormalizeLineBreaks(std::string(CutAtFirstNul(bytes)));
    const LineList list(content);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.LineCount(); ++i) {
        lines.emplace_back(list.LineAt(i));
        const std::string text = ExtractNumberText(lines.back(), pointIsComma);
        Check(text == ModelNumberText(lines.back(), pointIsComma, separator));
    }

    // The reference run: exactly one line per source line, then the total.
    const std::vector<std::string> result = SumLines(lines, pointIsComma);
    Check(result.size() == lines.size() + 1);
    Check(result.back().rfind("Summe: ", 0) == 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Check(!result[i].empty() && result[i].find_first_of("\r\n") == std::string::npos);
        if (result[i] != "0") // the written value of this very line
            Check(result[i] == FormatNumber(ParseNumberText(ExtractNumberText(lines[i], pointIsComma))));
    }
    const std::string expected = Joined(result, "\r\n");

    // The line list, on one thread and on several with tiny jobs.
    for (const unsigned t : {1u, threads}) {
        SumRun run(pointIsComma, separator, "\r\n", t);
        run.SetJobSizes(1 + data[0] % 5, 1 + data[0] % 97);
        std::string out;
        run.AddLineList(list, out);
        run.AppendTotal(out);
        Check(out == expected);
    }

    // The loaded bytes themselves (NUL and all), in two batches cut where a line starts.
    const std::size_t cut = NextLineStart(bytes, bytes.size() / 2);
    for (const unsigned t : {1u, threads}) {
        SumRun run(pointIsComma, separator, "\r\n", t);
        run.SetJobSizes(1, 1 + data[0] % 61);
        std::string out;
        run.AddLoadedText(bytes.substr(0, cut), out);
        run.AddLoadedText(bytes.substr(cut), out);
        run.AppendTotal(out);
        Check(out == expected);
        Check(run.LinesDone() == lines.size());
    }
    return 0;
}

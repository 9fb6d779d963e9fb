#include "summing/LineScan.h"

#include "summing/LineList.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace tallora {

namespace {

// Below these sizes a batch runs on the calling thread alone: starting threads
// would cost more than they save.
constexpr std::size_t kMinLinesPerThread = 8192;
constexpr std::size_t kMinBytesPerThread = 256 * 1024;

// Builds the number text of line backwards, ending at bufferEnd, which has room for
// line.size() bytes before it.
std::string_view ScanNumberText(std::string_view line, bool pointIsComma, char separator,
                                char* bufferEnd) noexcept
{
    const char grouping = pointIsComma ? ',' : '.';
    const char decimal = pointIsComma ? '.' : ',';
    char* front = bufferEnd;
    bool digitSeen = false;
    for (std::size_t i = line.size(); i-- > 0;) {
        const char c = line[i];
        if ((c == '-' || c == '+') && digitSeen) {
            *--front = c;
            break;
        }
        if (c == grouping)
            continue;
        if (c == decimal) {
            *--front = separator;
            continue;
        }
        if (c >= '0' && c <= '9') {
            *--front = c;
            digitSeen = true;
            continue;
        }
        if (digitSeen)
            break;
    }
    return {front, static_cast<std::size_t>(bufferEnd - front)};
}

constexpr double kFailed = std::numeric_limits<double>::quiet_NaN();

// The per-line work of the run: number text and value. Holds the scan buffer, so
// a line costs no allocation.
class LineConverter {
public:
    LineConverter(bool pointIsComma, char separator)
        : pointIsComma_(pointIsComma), separator_(separator) {}

    // The value of the line's number text, or kFailed when it does not convert.
    // line holds at most kMaxLineBytes bytes.
    double Convert(std::string_view line) noexcept
    {
        const std::string_view text =
            ScanNumberText(line, pointIsComma_, separator_, buffer_ + kMaxLineBytes);
        double value;
        if (TryParseNumberText(text, separator_, value) != NumberStatus::Ok)
            return kFailed;
        return value;
    }

private:
    bool pointIsComma_;
    char separator_;
    char buffer_[kMaxLineBytes];
};

void AppendNumberLine(std::string& out, double value, char separator, std::string_view eol)
{
    char buffer[kMaxFormattedNumberLength];
    const std::size_t length = FormatNumberTo(buffer, value, separator);
    out.append(buffer, length);
    out.append(eol);
}

void AppendFailedLine(std::string& out, std::string_view eol)
{
    out.push_back('0');
    out.append(eol);
}

// The results of one piece of a batch, made on a worker thread.
struct PieceResult {
    std::vector<double> values; // kFailed for a line that did not convert
    std::string text;           // the result lines, as if every addition succeeds
    std::exception_ptr error;
};

} // namespace

std::string ExtractNumberText(std::string_view line, bool pointIsComma, char separator)
{
    std::string text(line.size(), '\0');
    const std::string_view built =
        ScanNumberText(line, pointIsComma, separator, text.data() + text.size());
    text.erase(0, text.size() - built.size());
    return text;
}

std::string ExtractNumberText(std::string_view line, bool pointIsComma)
{
    return ExtractNumberText(line, pointIsComma, DecimalSeparator());
}

std::vector<std::string> SumLines(const std::vector<std::string>& lines, bool pointIsComma)
{
    const char separator = DecimalSeparator();
    std::vector<std::string> result;
    result.reserve(lines.size() + 1);
    double total = 0.0;
    for (const std::string& line : lines) {
        try {
            const double value = ParseNumberText(ExtractNumberText(line, pointIsComma, separator),
                                                 separator);
            total = AddToSum(total, value);
            result.push_back(FormatNumber(value, separator));
        } catch (...) {
            result.emplace_back("0");
        }
    }
    result.push_back("Summe: " + FormatNumber(total, separator));
    return result;
}

void SumLineList(const LineList& lines, bool pointIsComma, std::string_view eol,
                 std::string& out, unsigned threads)
{
    SumRun run(pointIsComma, DecimalSeparator(), eol, threads);
    run.AddLineList(lines, out);
    run.AppendTotal(out);
}

SumRun::SumRun(bool pointIsComma, char separator, std::string_view eol, unsigned threads)
    : pointIsComma_(pointIsComma), separator_(separator), eol_(eol),
      threads_(threads == 0 ? AllCores() : threads)
{
}

unsigned SumRun::AllCores() noexcept
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

template <class VisitPiece>
void SumRun::Run(std::size_t pieces, const VisitPiece& visit, std::string& out)
{
    if (pieces <= 1) {
        // One thread: scan, convert, add and write line by line.
        LineConverter converter(pointIsComma_, separator_);
        visit(0, [&](std::string_view line) {
            ++lines_;
            const double value = converter.Convert(line);
            if (!std::isnan(value) && TryAddToSum(total_, value))
                AppendNumberLine(out, value, separator_, eol_);
            else
                AppendFailedLine(out, eol_);
        });
        return;
    }

    // Several threads: each piece is scanned, converted and written on its own
    // thread; the additions then run here, in line order.
    std::vector<PieceResult> results(pieces);
    auto work = [&](std::size_t k) {
        PieceResult& r = results[k];
        try {
            LineConverter converter(pointIsComma_, separator_);
            visit(k, [&](std::string_view line) {
                const double value = converter.Convert(line);
                r.values.push_back(value);
                if (std::isnan(value))
                    AppendFailedLine(r.text, eol_);
                else
                    AppendNumberLine(r.text, value, separator_, eol_);
            });
        } catch (...) {
            r.error = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(pieces - 1);
        for (std::size_t k = 1; k < pieces; ++k)
            workers.emplace_back(work, k);
        work(0);
    }

    std::vector<std::size_t> failedAdds;
    for (PieceResult& r : results) {
        if (r.error)
            std::rethrow_exception(r.error);
        failedAdds.clear();
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            const double value = r.values[i];
            if (!std::isnan(value) && !TryAddToSum(total_, value))
                failedAdds.push_back(i);
        }
        lines_ += r.values.size();
        if (failedAdds.empty()) {
            out.append(r.text);
            continue;
        }
        // A line whose addition failed reads "0": write this piece again.
        auto next = failedAdds.begin();
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            const double value = r.values[i];
            if (next != failedAdds.end() && *next == i) {
                ++next;
                AppendFailedLine(out, eol_);
            } else if (std::isnan(value))
                AppendFailedLine(out, eol_);
            else
                AppendNumberLine(out, value, separator_, eol_);
        }
    }
}

void SumRun::AddLineList(const LineList& lines, std::string& out)
{
    const std::size_t count = lines.LineCount();
    const std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>(threads_, count / kMinLinesPerThread));
    Run(pieces, [&](std::size_t k, auto&& f) {
        const std::size_t first = count * k / pieces;
        const std::size_t last = count * (k + 1) / pieces;
        for (std::size_t i = first; i < last; ++i)
            f(lines.LineAt(i));
    }, out);
}

void SumRun::AddLoadedText(std::string_view text, std::string& out)
{
    std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>(threads_, text.size() / kMinBytesPerThread));
    std::vector<std::size_t> cuts(pieces + 1, text.size());
    cuts[0] = 0;
    for (std::size_t k = 1; k < pieces; ++k)
        cuts[k] = NextLineStart(text, std::max(cuts[k - 1], text.size() * k / pieces));
    Run(pieces, [&](std::size_t k, auto&& f) {
        ForEachLoadedLine(text.substr(cuts[k], cuts[k + 1] - cuts[k]), f);
    }, out);
}

void SumRun::AppendTotal(std::string& out) const
{
    out.append("Summe: ");
    AppendFormattedNumber(out, total_, separator_);
    out.append(eol_);
}

} // namespace tallora

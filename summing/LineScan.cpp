#include "summing/LineScan.h"

#include "summing/LineList.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>

namespace tallora {

namespace {

// The work is handed out in jobs of this size; a run of one job stays on the
// calling thread, as starting threads would cost more than they save.
constexpr std::size_t kDefaultLinesPerJob = 16384;
constexpr std::size_t kDefaultBytesPerJob = 256 * 1024;
// Job numbers stay below this, so that they fit the 32-bit hand-over counters.
constexpr std::size_t kMaxJobs = std::size_t(1) << 30;

// What the scan does with a byte, as bits: part of a number (a digit or either
// mark), taken into the number text (a digit or the decimal mark), the decimal mark,
// a sign.
constexpr unsigned char kInNumber = 1, kTaken = 2, kDecimal = 4, kDigit = 8, kSign = 16;

struct ScanTable {
    unsigned char byteClass[256];
};

constexpr ScanTable MakeScanTable(bool pointIsComma)
{
    ScanTable table{};
    for (int c = '0'; c <= '9'; ++c)
        table.byteClass[c] = kInNumber | kTaken | kDigit;
    table.byteClass[static_cast<unsigned char>(pointIsComma ? ',' : '.')] = kInNumber;
    table.byteClass[static_cast<unsigned char>(pointIsComma ? '.' : ',')] = kInNumber | kTaken | kDecimal;
    table.byteClass[static_cast<unsigned char>('+')] = kSign;
    table.byteClass[static_cast<unsigned char>('-')] = kSign;
    return table;
}

constexpr ScanTable kScanTables[2] = {MakeScanTable(false), MakeScanTable(true)};

// Builds the number text of line backwards, ending at bufferEnd, which has room for
// line.size() bytes before it.
std::string_view ScanNumberText(std::string_view line, bool pointIsComma, char separator,
                                char* bufferEnd) noexcept
{
    const unsigned char* const byteClass = kScanTables[pointIsComma].byteClass;
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(line.data());
    char* front = bufferEnd;
    std::size_t i = line.size();
    // Up to the last digit: decimal marks are taken, everything else is skipped.
    for (; i > 0; --i) {
        const unsigned char k = byteClass[bytes[i - 1]];
        if (k & kDigit)
            break;
        if (k & kDecimal)
            *--front = separator;
    }
    // Digits and marks: digits and decimal marks are taken, grouping marks skipped,
    // until another character ends the number; a sign there is taken.
    for (; i > 0; --i) {
        const unsigned char c = bytes[i - 1];
        const unsigned char k = byteClass[c];
        if (!(k & kInNumber)) {
            if (k & kSign)
                *--front = static_cast<char>(c);
            break;
        }
        front[-1] = (k & kDecimal) ? separator : static_cast<char>(c);
        front -= (k & kTaken) ? 1 : 0;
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

// Appends result lines to a string without a library call per line: the string is
// grown in large steps and cut back to the bytes written when the writer goes.
class LineWriter {
public:
    LineWriter(std::string& out, char separator, std::string_view eol)
        : out_(out), used_(out.size()), separator_(separator), eol_(eol) {}
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter() { out_.resize(used_); }

    void Number(double value)
    {
        char* p = Room();
        p += FormatNumberTo(p, value, separator_);
        Finish(p);
    }

    void Failed()
    {
        char* p = Room();
        *p++ = '0';
        Finish(p);
    }

private:
    char* Room()
    {
        const std::size_t need = used_ + kMaxFormattedNumberLength + eol_.size();
        if (out_.size() < need)
            out_.resize(std::max(need + 65536, out_.size() + out_.size() / 2));
        return out_.data() + used_;
    }

    void Finish(char* p)
    {
        for (const char c : eol_)
            *p++ = c;
        used_ = static_cast<std::size_t>(p - out_.data());
    }

    std::string& out_;
    std::size_t used_;
    char separator_;
    std::string_view eol_;
};

// Adds the values in line order (kFailed: nothing to add) and lists the lines whose
// addition fails. The same step as TryAddToSum, inlined: on all cores this chain of
// additions is what the other threads wait for.
void AddInLineOrder(double& total, const std::vector<double>& values,
                    std::vector<std::size_t>& failed)
{
    EnsureExtendedPrecision(); // as TryAddToSum checks it for its thread
    failed.clear();
    const double* const v = values.data();
    for (std::size_t i = 0, n = values.size(); i < n; ++i)
        if (v[i] == v[i] && !detail::AddToSumWith<Extended>(total, v[i]))
            failed.push_back(i);
}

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
      threads_(threads == 0 ? AllCores() : threads), linesPerJob_(kDefaultLinesPerJob),
      bytesPerJob_(kDefaultBytesPerJob)
{
}

void SumRun::SetJobSizes(std::size_t linesPerJob, std::size_t bytesPerJob) noexcept
{
    linesPerJob_ = std::max<std::size_t>(1, linesPerJob);
    bytesPerJob_ = std::max<std::size_t>(1, bytesPerJob);
}

unsigned SumRun::AllCores() noexcept
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

template <class VisitJob, class JobDone>
void SumRun::Run(std::size_t jobs, const VisitJob& visit, const JobDone& done, std::string& out)
{
    const unsigned workerCount =
        static_cast<unsigned>(std::min<std::size_t>(threads_, jobs));
    if (workerCount <= 1) {
        // One thread: scan, convert, add and write line by line.
        LineConverter converter(pointIsComma_, separator_);
        for (std::size_t k = 0; k < jobs; ++k) {
            bool last;
            {
                EnsureExtendedPrecision(); // as TryAddToSum checks it for its thread
                LineWriter writer(out, separator_, eol_);
                last = visit(k, [&](std::string_view line) {
                    ++lines_;
                    const double value = converter.Convert(line);
                    if (value == value && detail::AddToSumWith<Extended>(total_, value))
                        writer.Number(value);
                    else
                        writer.Failed();
                });
            }
            done(k);
            if (last)
                break;
        }
        return;
    }

    // Several threads: workers take the jobs in turn and scan, convert and write
    // them into a ring of slots, up to kRingPerWorker jobs per worker ahead; this
    // thread takes the slots in job order, adds the values in line order and
    // appends the text. Each slot is handed back and forth through two counters,
    // so no thread wakes another that cannot go on.
    constexpr std::size_t kRingPerWorker = 2;
    struct alignas(64) Slot { // one per cache line: workers fill neighbouring slots
        std::vector<double> values; // kFailed for a line that did not convert
        std::string text;           // the result lines, as if every addition succeeds
        std::exception_ptr error;
        bool last = false;               // the text ends in this job
        // 32-bit counters: the size that futex waits on directly.
        std::atomic<std::uint32_t> freeFor; // the job that may fill the slot next
        std::atomic<std::uint32_t> filled{0}; // 1 + the job whose results it holds
    };
    const std::size_t ringSize = std::size_t(workerCount) * kRingPerWorker;
    std::vector<Slot> ring(ringSize);
    for (std::size_t i = 0; i < ringSize; ++i)
        ring[i].freeFor.store(static_cast<std::uint32_t>(i), std::memory_order_relaxed);
    std::atomic<std::size_t> nextJob{0};
    std::atomic<bool> stop{false};

    auto worker = [&] {
        LineConverter converter(pointIsComma_, separator_);
        for (;;) {
            const std::size_t k = nextJob.fetch_add(1, std::memory_order_relaxed);
            if (k >= jobs)
                return;
            Slot& slot = ring[k % ringSize];
            for (std::uint32_t v; (v = slot.freeFor.load(std::memory_order_acquire)) != k;) {
                if (stop.load(std::memory_order_acquire))
                    return;
                slot.freeFor.wait(v, std::memory_order_acquire);
            }
            slot.values.clear();
            slot.text.clear();
            try {
                LineWriter writer(slot.text, separator_, eol_);
                slot.last = visit(k, [&](std::string_view line) {
                    const double value = converter.Convert(line);
                    slot.values.push_back(value);
                    if (std::isnan(value))
                        writer.Failed();
                    else
                        writer.Number(value);
                });
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.filled.store(static_cast<std::uint32_t>(k + 1), std::memory_order_release);
            slot.filled.notify_one();
        }
    };

    std::vector<std::jthread> workers;
    auto stopWorkers = [&] {
        stop.store(true, std::memory_order_release);
        for (Slot& slot : ring) {
            slot.freeFor.store(UINT32_MAX, std::memory_order_release);
            slot.freeFor.notify_all();
        }
        workers.clear(); // joins
    };
    workers.reserve(workerCount);
    for (unsigned i = 0; i < workerCount; ++i)
        workers.emplace_back(worker);

    std::vector<std::size_t> failedAdds;
    try {
        for (std::size_t k = 0; k < jobs; ++k) {
            Slot& slot = ring[k % ringSize];
            for (std::uint32_t v; (v = slot.filled.load(std::memory_order_acquire)) != k + 1;)
                slot.filled.wait(v, std::memory_order_acquire);
            if (slot.error)
                std::rethrow_exception(slot.error);
            AddInLineOrder(total_, slot.values, failedAdds);
            lines_ += slot.values.size();
            if (failedAdds.empty()) {
                // Into an empty out the text moves without a copy; the slot gets
                // out's old buffer for its next job.
                if (out.empty())
                    out.swap(slot.text);
                else
                    out.append(slot.text);
            } else {
                // A line whose addition failed reads "0": write this job again.
                LineWriter writer(out, separator_, eol_);
                auto next = failedAdds.begin();
                for (std::size_t i = 0; i < slot.values.size(); ++i) {
                    const double value = slot.values[i];
                    if (next != failedAdds.end() && *next == i) {
                        ++next;
                        writer.Failed();
                    } else if (std::isnan(value))
                        writer.Failed();
                    else
                        writer.Number(value);
                }
            }
            const bool last = slot.last;
            slot.freeFor.store(static_cast<std::uint32_t>(k + ringSize), std::memory_order_release);
            slot.freeFor.notify_all();
            done(k);
            if (last)
                break;
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    stopWorkers();
}

void SumRun::AddLineList(const LineList& lines, std::string& out)
{
    const std::size_t count = lines.LineCount();
    const std::size_t jobs =
        std::clamp<std::size_t>(count / linesPerJob_, 1, kMaxJobs);
    Run(jobs, [&](std::size_t k, auto&& f) {
        const std::size_t first = count * k / jobs;
        const std::size_t last = count * (k + 1) / jobs;
        for (std::size_t i = first; i < last; ++i)
            f(lines.LineAt(i));
        return false;
    }, [](std::size_t) {}, out);
}

void SumRun::AddLoadedText(std::string_view text, std::string& out, const Progress& progress)
{
    // Job k takes the lines that start in [k, k + 1) * jobBytes, moved to where
    // lines start. Each job finds its own ends: reading ahead to cut all jobs first
    // would bring the whole text into memory at once.
    const std::size_t jobBytes = std::max(bytesPerJob_, text.size() / kMaxJobs + 1);
    const std::size_t jobs = (text.size() + jobBytes - 1) / jobBytes;
    if (ended_ || jobs == 0)
        return;
    auto cut = [&](std::size_t k) {
        return k >= jobs ? text.size() : NextLineStart(text, k * jobBytes);
    };
    std::vector<char> endsHere(jobs, 0); // each written by the job's own thread
    Run(jobs, [&](std::size_t k, auto&& f) {
        const std::size_t first = cut(k), last = cut(k + 1);
        endsHere[k] = ForEachLoadedLineToNul(text.substr(first, last - first), f);
        return endsHere[k] != 0;
    }, [&](std::size_t k) {
        if (endsHere[k])
            ended_ = true;
        if (progress)
            progress(cut(k + 1), out);
    }, out);
}

void SumRun::AppendTotal(std::string& out) const
{
    out.append("Summe: ");
    AppendFormattedNumber(out, total_, separator_);
    out.append(eol_);
}

} // namespace tallora

#pragma once
// The adding run: the last number of every line, its value, and the total.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallora {

class LineList;
class FieldReader;
struct NumberFormat;

// Builds the number text of line by the line rule backwards into the bytes before
// bufferEnd (room for line.size() bytes) and returns it. When start is not null,
// *start and *end are the offsets in line of the number's first byte and of the
// byte behind the last taken one (both 0 when nothing was taken).
std::string_view ScanNumberTextBack(std::string_view line, const NumberFormat& format, char* bufferEnd,
                                    std::size_t* start = nullptr, std::size_t* end = nullptr) noexcept;

// The number text of one source line (possibly empty), built with the current
// locale decimal separator (or the one given).
std::string ExtractNumberText(std::string_view line, bool pointIsComma);
std::string ExtractNumberText(std::string_view line, bool pointIsComma, char separator);

// The result list: one line per source line, then "Summe: " and the total.
std::vector<std::string> SumLines(const std::vector<std::string>& lines, bool pointIsComma);

// The same run over a line list, appending every result line followed by eol to out.
// The bytes do not depend on threads (0: all cores); additions stay in line order.
void SumLineList(const LineList& lines, bool pointIsComma, std::string_view eol, std::string& out,
                 unsigned threads = 1);

// What became of one source line in an adding run.
enum class LineStatus : std::uint8_t {
    Ok,        // its number text converted and the value was added
    NoNumber,  // the line (as read, cut at kMaxLineBytes) holds no digit and no decimal
               // mark, so its number text is empty: result "0"
    Invalid,   // the number text does not convert ("1,5,7", ",,"): result "0"
    Overflow,  // the value is beyond the double range, or adding it would take the
               // total beyond it: result "0"
    Truncated, // the line is longer than kMaxLineBytes and a digit stands past that
               // byte, so the line's last number was not read; the result line is what
               // the first kMaxLineBytes bytes gave. Wins over the other states.

    // Read by fields (FieldReader): the line has fewer fields than a chosen one.
    FieldMissing,
    // Read by fields: the title line of the table or a line above it.
    Header,
};
// "," alone and "-," convert to 0 and are Ok.

// Where the number text of a line came from, and what became of the line. 6 bytes,
// so that a record for each of 10M lines costs 60 MB.
struct LineRecord {
    std::uint16_t start = 0;  // offset in the line of the number's first byte (its sign,
                              // first digit or mark)
    std::uint16_t length = 0; // bytes from start up to and including the last byte the
                              // scan took (the last digit or decimal mark); 0 when the
                              // number text is empty. ExtractNumberText of
                              // line.substr(start, length) is the line's number text.
    LineStatus status = LineStatus::NoNumber;

    friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

// One adding run fed in consecutive batches of lines, for input that arrives in
// pieces. Every batch appends its result lines (each followed by eol) to out;
// AppendTotal closes the list with the sum line. The output bytes do not depend on
// the thread count or on how the lines were cut into batches.
//
// With several threads, worker threads scan, convert and write jobs of lines ahead
// while the calling thread adds up the values in line order and appends the pieces.
// The workers are started once, on the first call that has more than one job, and
// serve every later call until the run is destroyed. If threads cannot be started,
// the run goes on with those it got, down to the calling thread alone.
class SumRun {
public:
    SumRun(bool pointIsComma, char separator, std::string_view eol, unsigned threads = 1);
    ~SumRun();
    SumRun(const SumRun&) = delete;
    SumRun& operator=(const SumRun&) = delete;

    // When records is not null, every line that the run does from now on appends one
    // LineRecord to *records, in line order, on the calling thread, before the
    // progress callback that covers the line is called (the callback may consume and
    // clear the records). Null, the default, keeps the record work out of the run.
    void KeepRecords(std::vector<LineRecord>* records) noexcept;

    // When reader is not null, the lines that the run does from now on are read by
    // their fields (FieldReader::Read) instead of as whole lines. The reader must
    // outlive its use. Null, the default, is the whole-line rule.
    void ReadFields(const FieldReader* reader) noexcept { fields_ = reader; }

    // The lines of a line list (LineAt, so cut at kMaxLineBytes). progress, when
    // given, is called on this thread after each job with LinesDone().
    using LineProgress = std::function<void(std::size_t linesDone)>;
    void AddLineList(const LineList& lines, std::string& out, const LineProgress& progress = {});

    // The lines of loaded file bytes as ForEachLoadedLine reads them, up to the
    // first NUL, which ends the text (later calls add nothing until NewText). text
    // ends where a line ends (after its break, or at the end of the input). A line of
    // more than kMaxLineBytes is read as its first kMaxLineBytes bytes; the bytes
    // after them only decide whether its record says Truncated.
    // progress, when given, is called on this thread each time out holds the results
    // of all lines before text offset done; it may take bytes out of the front of out.
    using Progress = std::function<void(std::size_t done, std::string& out)>;
    void AddLoadedText(std::string_view text, std::string& out, const Progress& progress = {});

    // Several inputs as one list: the next AddLoadedText calls begin a new text, so a
    // NUL that ended the previous text does not end this one.
    void NewText() noexcept;

    // A new adding run on the same workers, with the given option and separator: the
    // total, the line count and the end of the text start afresh (records and job
    // sizes stay as they are). Saves the thread starts when runs follow each other.
    void Restart(bool pointIsComma, char separator) noexcept;

    // Appends "Summe: " and the total, followed by eol.
    void AppendTotal(std::string& out) const;

    double Total() const noexcept { return total_; }
    std::size_t LinesDone() const noexcept { return lines_; }

    // Worker threads that 0 stands for.
    static unsigned AllCores() noexcept;

    // The size of the jobs that the work is handed out in (a run of one job stays on
    // the calling thread). Smaller jobs let tests take the parallel way on small input.
    void SetJobSizes(std::size_t linesPerJob, std::size_t bytesPerJob) noexcept;

    // For tests: thread starts after the first count of this run fail as if the system
    // had refused them (std::system_error, as std::thread reports it).
    void FailThreadStartsAfter(unsigned count) noexcept { threadStartLimit_ = count; }

    // Worker threads running for this run (0 until the first call that needs them).
    unsigned WorkerCount() const noexcept;

    struct Workers; // the worker pool and its hand-over ring (LineScan.cpp)

private:
    // source.Visit(k, f, end) calls f(line) for every line of job k (whole, not cut),
    // jobs in line order, sets end to the text offset behind the job's last line and
    // says whether the text ends in job k; source.Done(end, out) is called once the
    // results of jobs 0 to k are in out.
    template <class Source> void Run(std::size_t jobs, const Source& source, std::string& out);
    template <bool kRecords, class Source>
    void RunOnThisThread(std::size_t jobs, const Source& source, std::string& out);
    template <class Source> void RunOnWorkers(std::size_t jobs, const Source& source, std::string& out);
    // Starts workers up to the thread count (at most jobs of them); false when not
    // even one runs.
    bool StartWorkers(std::size_t jobs);

    bool pointIsComma_;
    char separator_;
    std::string eol_;
    unsigned threads_;
    double total_ = 0.0;
    std::size_t lines_ = 0;
    bool ended_ = false; // a NUL has ended the loaded text
    std::size_t linesPerJob_;
    std::size_t bytesPerJob_;
    std::vector<LineRecord>* records_ = nullptr;
    const FieldReader* fields_ = nullptr;
    unsigned threadStartLimit_ = ~0u;
    std::unique_ptr<Workers> workers_;
};

} // namespace tallora

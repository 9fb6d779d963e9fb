#pragma once
// The adding run: the last number of every line, its value, and the total.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallora {

class LineList;

// The number text of one source line (possibly empty), built with the current
// locale decimal separator (or the one given).
std::string ExtractNumberText(std::string_view line, bool pointIsComma);
std::string ExtractNumberText(std::string_view line, bool pointIsComma, char separator);

// The result list: one line per source line, then "Summe: " and the total.
std::vector<std::string> SumLines(const std::vector<std::string>& lines, bool pointIsComma);

// The same run over a line list, appending every result line followed by eol to out.
// The bytes do not depend on threads (0: all cores); additions stay in line order.
void SumLineList(const LineList& lines, bool pointIsComma, std::string_view eol,
                 std::string& out, unsigned threads = 1);

// One adding run fed in consecutive batches of lines, for input that arrives in
// pieces. Every batch appends its result lines (each followed by eol) to out;
// AppendTotal closes the list with the sum line. The output bytes do not depend on
// the thread count or on how the lines were cut into batches.
class SumRun {
public:
    SumRun(bool pointIsComma, char separator, std::string_view eol, unsigned threads = 1);

    // The lines of a line list (LineAt, so cut at kMaxLineBytes).
    void AddLineList(const LineList& lines, std::string& out);
    // The lines of loaded file bytes as ForEachLoadedLine reads them, up to the
    // first NUL, which ends the text (later calls add nothing). text ends where a
    // line ends (after its break, or at the end of the input).
    // With several threads, workers scan, convert and write pieces of text ahead
    // while this thread adds up and appends the pieces in order. progress, when
    // given, is called on this thread each time out holds the results of all lines
    // before text offset done; it may take bytes out of the front of out.
    using Progress = std::function<void(std::size_t done, std::string& out)>;
    void AddLoadedText(std::string_view text, std::string& out, const Progress& progress = {});
    // Appends "Summe: " and the total, followed by eol.
    void AppendTotal(std::string& out) const;

    double Total() const noexcept { return total_; }
    std::size_t LinesDone() const noexcept { return lines_; }

    // Worker threads that 0 stands for.
    static unsigned AllCores() noexcept;

    // The size of the jobs that the work is handed out in (a run of one job stays on
    // the calling thread). Smaller jobs let tests take the parallel way on small input.
    void SetJobSizes(std::size_t linesPerJob, std::size_t bytesPerJob) noexcept;

private:
    // visit(k, f) calls f(line) for every line of job k, jobs in line order, and
    // says whether the text ends in job k; done(k) is called once the results of
    // jobs 0 to k are in out.
    template <class VisitJob, class JobDone>
    void Run(std::size_t jobs, const VisitJob& visit, const JobDone& done, std::string& out);

    bool pointIsComma_;
    char separator_;
    std::string eol_;
    unsigned threads_;
    double total_ = 0.0;
    std::size_t lines_ = 0;
    bool ended_ = false; // a NUL has ended the loaded text
    std::size_t linesPerJob_;
    std::size_t bytesPerJob_;
};

} // namespace tallora

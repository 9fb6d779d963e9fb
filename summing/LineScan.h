#pragma once
// The adding run: the last number of every line, its value, and the total.

#include <cstddef>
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
    // The lines of loaded file bytes as ForEachLoadedLine reads them. text holds no
    // NUL and ends where a line ends (after its break, or at the end of the input).
    void AddLoadedText(std::string_view text, std::string& out);
    // Appends "Summe: " and the total, followed by eol.
    void AppendTotal(std::string& out) const;

    double Total() const noexcept { return total_; }
    std::size_t LinesDone() const noexcept { return lines_; }

    // Worker threads that 0 stands for.
    static unsigned AllCores() noexcept;

private:
    // visit(k, f) calls f(line) for every line of piece k, pieces in line order.
    template <class VisitPiece>
    void Run(std::size_t pieces, const VisitPiece& visit, std::string& out);

    bool pointIsComma_;
    char separator_;
    std::string eol_;
    unsigned threads_;
    double total_ = 0.0;
    std::size_t lines_ = 0;
};

} // namespace tallora

#pragma once
// The adding run: the last number of every line, its value, and the total.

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

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ColumnChoice.h"

#include "app/TextArea.h"
#include "summing/Hints.h"
#include "summing/LineScan.h"

#include <algorithm>
#include <vector>

namespace tallora {

namespace {

// Finds a table's column by click position or by title, words its caption and builds the readers
// for an add by it. ColumnAt and ColumnNamed both start from FindTable, which probes the text and
// settles the delimiter and title line, and both hand back a ColumnChoice. ColumnCaption and
// ReadByColumn work from that value without calling FindTable again. Fields count from 0 in a
// ColumnChoice, but from 1 in the caption and the field list.
std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The table of text: its delimiter and, where there is one, its title line.
struct Table {
    char delimiter = 0;
    std::optional<std::size_t> titleLine;
    ProbedLines probed;
};

std::optional<Table> FindTable(std::string_view text, const NumberFormat& format)
{
    Table table;
    table.probed = ProbeLines(text);
    const std::optional<char> delimiter = DetectDelimiter(table.probed.lines, format);
    if (!delimiter)
        return std::nullopt;
    table.delimiter = *delimiter;
    const HintReader hints(format, table.probed);
    // The hint reader settles on a delimiter of its own; its title line is taken only where both
    // agree, because TitleOf splits that line by this delimiter.
    if (hints.Table().delimiter == *delimiter)
        table.titleLine = hints.Table().titleLine;
    return table;
}

std::string TitleOf(const Table& table, std::size_t field)
{
    if (!table.titleLine || *table.titleLine >= table.probed.lines.size())
        return {};
    const std::string_view line = table.probed.lines[*table.titleLine];
    std::vector<FieldSpan> spans;
    SplitFields(line, table.delimiter, spans);
    // A title line shorter than the data lines leaves the column without a title, and ReadByColumn
    // then goes by its number.
    if (field >= spans.size())
        return {};
    std::string buffer;
    return std::string(Trimmed(FieldText(line, spans[field], buffer)));
}

} // namespace

std::optional<ColumnChoice> ColumnAt(std::string_view text, std::size_t lineIndex, std::string_view line,
                                     std::size_t offset, const NumberFormat& format)
{
    const std::optional<Table> table = FindTable(text, format);
    if (!table || (table->titleLine && lineIndex <= *table->titleLine))
        return std::nullopt;
    std::vector<FieldSpan> spans;
    SplitFields(line.substr(0, std::min(line.size(), kMaxLineBytes)), table->delimiter, spans);
    if (spans.size() < 2)
        return std::nullopt;
    std::size_t f = 0;
    // An offset equal to a field's end counts to the next field, and one beyond the line to the
    // last. With ends 3 and 8, offsets 3 and 20 both give field 1.
    while (f + 1 < spans.size() && offset >= spans[f].end)
        ++f;
    std::string buffer;
    const std::string_view field = FieldText(line, spans[f], buffer);
    std::string number(field.size(), '\0');
    const std::string_view numberText = ScanNumberTextBack(field, format, number.data() + number.size());
    // This also holds for an empty numberText, so a field without a digit offers no column.
    if (std::none_of(numberText.begin(), numberText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ColumnChoice{f, TitleOf(*table, f), table->delimiter};
}

std::optional<ColumnChoice> ColumnNamed(std::string_view text, const std::string& title, const NumberFormat& format)
{
    const std::optional<Table> table = FindTable(text, format);
    if (!table || !table->titleLine || title.empty())
        return std::nullopt;
    const std::string_view line = table->probed.lines[*table->titleLine];
    std::vector<FieldSpan> spans;
    SplitFields(line, table->delimiter, spans);
    std::string buffer;
    // Of several columns with the same title the first one wins.
    for (std::size_t f = 0; f < spans.size(); ++f)
        if (SameTitle(FieldText(line, spans[f], buffer), title))
            return ColumnChoice{f, TitleOf(*table, f), table->delimiter};
    return std::nullopt;
}

QString ColumnCaption(const ColumnChoice& column)
{
    QString caption = QStringLiteral("Spalte %1").arg(static_cast<qulonglong>(column.field + 1));
    if (!column.title.empty())
        caption += QStringLiteral(" \u201E") + AreaBytesAsText(column.title) + QStringLiteral("\u201C");
    return caption;
}

ColumnReading ReadByColumn(std::string_view text, const ColumnChoice& column, const NumberFormat& format)
{
    FieldList list;
    FieldItem item;
    // A titled column is looked up by its title alone and column.field is ignored; without a
    // title, field 4 becomes item 5.
    if (column.title.empty())
        item.first = item.last = static_cast<std::uint32_t>(column.field + 1);
    else
        item.title = column.title;
    list.items.push_back(item);
    TableSetup setup = SetUpTable(text, list, column.delimiter, format, "dem Quelltext");
    // Only the fields are moved out of setup, so its other members can still be read afterwards.
    return {FieldReader::ForHeader(format), FieldReader(format, setup.delimiter, std::move(setup.fields)),
            setup.headerBytes, setup.titleLine};
}

} // namespace tallora

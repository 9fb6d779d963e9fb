// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/Fields.h"

#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/NumberScan.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallora {

namespace {

// Field numbers beyond this are refused: no line of kMaxLineBytes bytes holds more.
constexpr std::uint32_t kMaxFieldNumber = kMaxLineBytes + 1;

// Only space and tab count as blank; other control bytes stay part of the text.
bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// The result is a view into the same bytes, empty when s holds nothing but blanks, and lives no
// longer than they do.
std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only and leaves the bytes of multi-byte letters alone, so the result does not
// depend on the locale.
char Lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first c in [from, line.size()), or line.size(). A plain loop: fields are a few
// bytes long, shorter than a library call pays for.
std::size_t FindByte(std::string_view line, std::size_t from, char c) noexcept
{
    const char* const p = line.data();
    std::size_t i = from;
    while (i < line.size() && p[i] != c)
        ++i;
    return i;
}

// The closing quote of a quoted field that opens at begin, or line.size() if none.
std::size_t ClosingQuote(std::string_view line, std::size_t begin) noexcept
{
    std::size_t i = begin + 1;
    for (;;) {
        i = FindByte(line, i, '"');
        if (i == line.size())
            return i;
        // A quote directly followed by another is text, not the end. In "a""b" the pair at 2 and 3
        // is skipped and the quote at 5 closes the field.
        if (i + 1 < line.size() && line[i + 1] == '"') {
            i += 2; // a doubled quote
            continue;
        }
        return i;
    }
}

} // namespace

// Replaces the contents of spans with byte ranges that keep their quotes; FieldText removes those
// later. The line "a;b";c split at semicolons gives 0 to 5 and 6 to 7. An empty line gives one
// empty field, and a delimiter at the very end gives an empty last field. At most maxFields spans
// are stored, and the rest of the line is then not looked at.
void SplitFields(std::string_view line, char delimiter, std::vector<FieldSpan>& spans, std::size_t maxFields)
{
    spans.clear();
    if (maxFields == 0)
        return;
    const std::size_t size = line.size();
    std::size_t begin = 0;
    for (;;) {
        std::size_t from = begin;
        if (begin < size && line[begin] == '"') {
            // Delimiters are searched for only behind the closing quote, so those inside quotes do
            // not split. Without a closing quote the field runs to the end of the line. A quote
            // that is not the field's first byte has no special meaning.
            from = ClosingQuote(line, begin);
            if (from < size)
                ++from; // past the closing quote
        }
        const std::size_t end = FindByte(line, std::min(from, size), delimiter);
        spans.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
        if (end == size || spans.size() >= maxFields)
            return;
        begin = end + 1;
    }
}

// Returns a view into line where the text stands there in one piece, and otherwise builds it in
// buffer. The result is therefore valid only while line lives and until buffer is changed, for
// instance by the next call with the same buffer.
std::string_view FieldText(std::string_view line, FieldSpan span, std::string& buffer)
{
    const std::string_view raw = line.substr(span.begin, span.end - span.begin);
    if (raw.empty() || raw.front() != '"')
        return raw;
    // The common "text": when the first quote after the opening one is the field's last
    // byte, it closes the field, no doubled quote stands before it and nothing after
    // it, so the text is the bytes between, as the general way below gives them.
    if (FindByte(raw, 1, '"') + 1 == raw.size() && raw.size() >= 2)
        return raw.substr(1, raw.size() - 2);
    const std::size_t close = ClosingQuote(raw, 0);
    // With no closing quote, everything after the opening one is inside. Otherwise the length is
    // close - 1, because the opening quote at 0 is not counted.
    const std::string_view inside = raw.substr(1, close == raw.size() ? raw.size() - 1 : close - 1);
    const bool doubled = inside.find("\"\"") != std::string_view::npos;
    const std::string_view after = close < raw.size() ? raw.substr(close + 1) : std::string_view();
    if (!doubled && after.empty())
        return inside;
    // Doubled quotes shrink to one and bytes behind the closing quote are appended: "a""b"c
    // becomes a"bc.
    buffer.clear();
    for (std::size_t i = 0; i < inside.size(); ++i) {
        buffer.push_back(inside[i]);
        if (inside[i] == '"')
            ++i; // the second quote of a pair
    }
    buffer.append(after);
    return buffer;
}

// Maps byte i of what FieldText returns back to its place in the line, so it must follow the same
// quoting rules. For the field "a""b"c starting at 10, the text is a"bc: byte 2, the b, steps over
// a and the quote pair to 14, and byte 3, the c, gives 16.
std::size_t FieldTextOffsetInLine(std::string_view line, FieldSpan span, std::size_t i)
{
    const std::string_view raw = line.substr(span.begin, span.end - span.begin);
    if (raw.empty() || raw.front() != '"')
        return span.begin + i;
    const std::size_t close = ClosingQuote(raw, 0);
    const std::size_t insideEnd = close == raw.size() ? raw.size() : close;
    std::size_t at = 1; // in raw
    for (; i > 0 && at < insideEnd; --i)
        at += raw[at] == '"' ? 2u : 1u;
    // The walk stops at the closing quote, which is not part of the text. What is left of i counts
    // bytes behind that quote.
    if (at >= insideEnd && close < raw.size()) // past the quoted part: the bytes after it
        at = close + 1 + i;
    // An i beyond the text is held at the end of the field.
    return span.begin + std::min(at, raw.size());
}

bool FieldList::HasTitles() const noexcept
{
    return std::any_of(items.begin(), items.end(), [](const FieldItem& item) { return !item.title.empty(); });
}

namespace {

// Answers false for text that is not purely digits, so the caller can word its own message, and
// throws for numbers that are 0 or too large. The upper limit also bounds how many fields a range
// can expand to in ResolveFields.
bool ParseFieldNumber(std::string_view s, std::uint32_t& n)
{
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || n > kMaxFieldNumber)
        throw FieldListError("--field: Feldnummer " + std::string(s) + " ist zu groß");
    if (n == 0)
        throw FieldListError("--field: ein Feld 0 gibt es nicht, die Felder zählen ab 1");
    return true;
}

// Turns one list entry into a number, a range or a title. quoted says that the caller has already
// removed the surrounding quotes; such an entry is a title even if it looks like a number, and a
// leading minus in it belongs to the title.
FieldItem ParseItem(std::string_view written, bool quoted)
{
    FieldItem item;
    std::string_view s = written;
    if (!quoted) {
        s = Trim(s);
        // The sign comes off before quotes are looked at, so -"2" subtracts the column titled 2,
        // while -2 subtracts the second field.
        if (!s.empty() && s.front() == '-') {
            item.subtract = true;
            s = Trim(s.substr(1));
        }
        if (!s.empty() && s.front() == '"') { // -"Soll, EUR"
            if (s.size() < 2 || s.back() != '"')
                throw FieldListError("--field: ein Anführungszeichen ist nicht geschlossen");
            s = s.substr(1, s.size() - 2);
            quoted = true;
        }
    }
    if (s.empty())
        throw FieldListError("--field: die Feldliste hat einen leeren Eintrag");
    // An unquoted entry starting with a digit must be a number or range, never a title: 2-4 gives
    // first 2 and last 4, a single 3 gives 3 for both, and 3- or 2023 Soll is refused. A title
    // that starts with a digit has to be quoted.
    if (!quoted && s.front() >= '0' && s.front() <= '9') {
        const std::size_t dash = s.find('-');
        const std::string_view a = s.substr(0, dash);
        const std::string_view b = dash == std::string_view::npos ? a : s.substr(dash + 1);
        if (!ParseFieldNumber(a, item.first) || !ParseFieldNumber(b, item.last))
            throw FieldListError("--field: \"" + std::string(s) +
                                 "\" ist weder Feldnummer noch Bereich (von-bis) noch Titel");
        if (item.last < item.first)
            throw FieldListError("--field: der Bereich " + std::string(s) + " ist verkehrt herum, gemeint ist wohl " +
                                 std::string(b) + "-" + std::string(a));
        return item;
    }
    item.title = std::string(Trim(s));
    if (item.title.empty())
        throw FieldListError("--field: die Feldliste hat einen leeren Eintrag");
    return item;
}

} // namespace

// Items keep their written order and duplicates are kept. An empty text or a trailing comma
// produces an empty item, which ParseItem refuses, so a returned list has at least one item.
FieldList ParseFieldList(std::string_view text)
{
    FieldList list;
    std::size_t i = 0;
    for (;;) {
        // An item: up to the next comma outside quotes.
        std::size_t j = i;
        bool inQuotes = false;
        for (; j < text.size(); ++j) {
            // A doubled quote flips the flag twice and so leaves it unchanged, and commas inside
            // quotes stay in the title.
            if (text[j] == '"')
                inQuotes = !inQuotes;
            else if (text[j] == ',' && !inQuotes)
                break;
        }
        if (inQuotes)
            throw FieldListError("--field: ein Anführungszeichen ist nicht geschlossen");
        const std::string_view written = Trim(text.substr(i, j - i));
        if (written.size() >= 2 && written.front() == '"' && written.back() == '"')
            list.items.push_back(ParseItem(written.substr(1, written.size() - 2), true));
        else
            list.items.push_back(ParseItem(written, false));
        if (j >= text.size())
            break;
        i = j + 1;
    }
    return list;
}

namespace {

// How a candidate splits the probe lines: the most common field count and the lines
// that have it.
struct SplitScore {
    // Both stay 0 when no line splits into two or more fields.
    std::size_t fields = 0;
    std::size_t lines = 0;
};

SplitScore ScoreDelimiter(const std::vector<std::string_view>& lines, char delimiter)
{
    std::map<std::size_t, std::size_t> counts;
    std::vector<FieldSpan> spans;
    for (const std::string_view line : lines) {
        SplitFields(line, delimiter, spans);
        ++counts[spans.size()];
    }
    SplitScore best;
    // The map runs from small to large field counts and a later one must have strictly more lines,
    // so on a tie the smaller count wins. Lines with a single field are left out, since the
    // candidate does not occur there as a delimiter.
    for (const auto& [fields, n] : counts)
        if (fields >= 2 && n > best.lines)
            best = {fields, n};
    return best;
}

} // namespace

// Tries semicolon, tab and bar together and the comma only when none of them fits, because a comma
// may just as well be a decimal mark. No answer means that the lines do not look like a table.
std::optional<char> DetectDelimiter(const std::vector<std::string_view>& allLines, const NumberFormat& format)
{
    std::vector<std::string_view> lines;
    for (const std::string_view line : allLines) {
        if (lines.size() >= kTableProbeLines)
            break;
        // Blank lines say nothing about the delimiter and do not use up the probe limit. Cutting
        // the lines to kMaxLineBytes also keeps the buffer position used below within its buffer.
        if (!Trim(line).empty())
            lines.push_back(line.substr(0, std::min(line.size(), kMaxLineBytes)));
    }
    if (lines.empty())
        return std::nullopt;
    // Consistent: at least half the lines have the most common count of two or more.
    const auto consistent = [&](const SplitScore& s) { return s.fields >= 2 && 2 * s.lines >= lines.size(); };
    std::optional<char> best;
    SplitScore bestScore;
    for (const char candidate : {';', '\t', '|'}) {
        const SplitScore score = ScoreDelimiter(lines, candidate);
        // Strictly more lines are needed to replace an earlier candidate, so ties go to the
        // semicolon, then the tab. Of five lines at least three must agree to be consistent.
        if (consistent(score) && score.lines > bestScore.lines) {
            best = candidate;
            bestScore = score;
        }
    }
    if (best)
        return best;
    if (!consistent(ScoreDelimiter(lines, ',')))
        return std::nullopt;
    if (format.decimalMark == DecimalMark::Comma) {
        // "Brot 2,50" splits at its decimal comma: where most lines read as a number
        // by the whole-line rule, the comma is their decimal mark, not a delimiter.
        std::size_t reading = 0;
        std::string buffer(kMaxLineBytes, '\0');
        for (const std::string_view line : lines) {
            const std::string_view text = ScanNumberTextBack(line, format, buffer.data() + line.size());
            double value;
            if (!text.empty() && TryParseNumberText(text, format.separator, value) == NumberStatus::Ok)
                ++reading;
        }
        // Quoted fields ("a","b") are a table whatever their last numbers read as.
        const std::size_t quoted = static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [](std::string_view l) { return l.find("\",\"") != std::string_view::npos; }));
        // Both tests need a clear majority. Of ten lines, six that read as numbers with four
        // quoted ones mean no table; with only five reading, or with five quoted, the comma is the
        // delimiter.
        if (2 * reading > lines.size() && 2 * quoted < lines.size())
            return std::nullopt;
    }
    return ',';
}

// Compares without regard to surrounding blanks or ASCII case; other letters must match byte for
// byte.
bool SameTitle(std::string_view fieldText, std::string_view title)
{
    std::string_view a = Trim(fieldText);
    // FieldText removes quotes only when they start the field. After a delimiter and a blank, as
    // in a; "Soll", they are still here and come off now.
    if (a.size() >= 2 && a.front() == '"' && a.back() == '"')
        a = Trim(a.substr(1, a.size() - 2));
    std::string_view b = Trim(title);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

namespace {

// The index of the field of line whose text is title, if any.
std::optional<std::uint32_t> FindTitle(std::string_view line, char delimiter, std::string_view title)
{
    std::vector<FieldSpan> spans;
    std::string buffer;
    line = line.substr(0, std::min(line.size(), kMaxLineBytes));
    SplitFields(line, delimiter, spans);
    // The leftmost match wins when a title occurs twice in the line.
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (SameTitle(FieldText(line, spans[i], buffer), title))
            return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

} // namespace

std::optional<std::size_t> FindTitleLine(const std::vector<std::string_view>& lines, char delimiter,
                                         const FieldList& list)
{
    if (!list.HasTitles())
        return std::nullopt;
    for (std::size_t i = 0; i < lines.size() && i < kTableProbeLines; ++i) {
        // One line has to contain all the titles; titles spread over two lines do not count.
        // Entries given by number place no demand on the line.
        const bool all = std::all_of(list.items.begin(), list.items.end(), [&](const FieldItem& item) {
            return item.title.empty() || FindTitle(lines[i], delimiter, item.title);
        });
        if (all)
            return i;
    }
    return std::nullopt;
}

// Expands the list into zero-based field indexes in the written order, so 2-4 gives 1, 2 and 3
// with the same sign. A field named twice appears twice and is counted twice. titleLine is used
// only for entries with titles and may be empty without them.
std::vector<ChosenField> ResolveFields(const FieldList& list, std::string_view titleLine, char delimiter)
{
    std::vector<ChosenField> fields;
    for (const FieldItem& item : list.items) {
        if (!item.title.empty()) {
            const std::optional<std::uint32_t> index = FindTitle(titleLine, delimiter, item.title);
            if (!index)
                throw FieldListError("--field: keine Spalte mit dem Titel \"" + item.title + "\"");
            fields.push_back({*index, item.subtract});
            continue;
        }
        for (std::uint32_t n = item.first; n <= item.last; ++n)
            fields.push_back({n - 1, item.subtract});
    }
    return fields;
}

// Cuts up to count lines off the start of text. For each, ends holds the offset just behind its
// line break: "a\r\nb" gives the lines a and b with ends 3 and 4. The lines are views into text
// and cut to kMaxLineBytes, while ends always refers to the full length.
ProbedLines ProbeLines(std::string_view text, std::size_t count)
{
    ProbedLines probed;
    const char* const base = text.data();
    const char* const end = base + text.size();
    const char* p = base;
    while (p != end && probed.lines.size() < count) {
        const char* const brk = FindLineBreakOrNul(p, end);
        const std::size_t length = static_cast<std::size_t>(brk - p);
        // A NUL ends the text. Bytes before it still form a line, whose end is the NUL itself
        // rather than the byte behind it.
        if (brk != end && *brk == '\0') {
            if (length > 0) {
                probed.lines.emplace_back(p, std::min(length, kMaxLineBytes));
                probed.ends.push_back(static_cast<std::size_t>(brk - base));
            }
            break;
        }
        probed.lines.emplace_back(p, std::min(length, kMaxLineBytes));
        const char* next = brk == end ? end : brk + 1;
        // A carriage return and line feed together are one break; otherwise an empty line would
        // appear between them.
        if (brk != end && *brk == '\r' && next != end && *next == '\n')
            ++next;
        probed.ends.push_back(static_cast<std::size_t>(next - base));
        p = next;
    }
    return probed;
}

// Settles the delimiter first, because finding the title line needs it, then the title line, then
// the field indexes. Only the first lines of text are looked at. Throws TableError when no
// delimiter or no title line is found.
TableSetup SetUpTable(std::string_view text, const FieldList& list, std::optional<char> delimiter,
                      const NumberFormat& format, std::string_view name)
{
    const ProbedLines probed = ProbeLines(text);
    TableSetup setup;
    const bool anyText =
        std::any_of(probed.lines.begin(), probed.lines.end(), [](std::string_view l) { return !Trim(l).empty(); });
    // A delimiter given by the caller is taken as it is, without testing it on the lines.
    if (delimiter) {
        setup.delimiter = *delimiter;
    } else if (anyText) {
        const std::optional<char> found = DetectDelimiter(probed.lines, format);
        if (!found)
            throw TableError("In " + std::string(name) +
                             " ist keine Tabelle zu finden: kein Trennzeichen (; Tabulator | ,) teilt die ersten "
                             "Zeilen einheitlich in Felder; --delimiter nennt es");
        setup.delimiter = *found;
    }
    if (!anyText)
        return setup; // no lines to read fields from, or only empty ones: they give 0
    if (list.HasTitles()) {
        setup.titleLine = FindTitleLine(probed.lines, setup.delimiter, list);
        if (!setup.titleLine) {
            std::string titles;
            std::size_t count = 0;
            for (const FieldItem& item : list.items)
                if (!item.title.empty())
                    titles += (count++ == 0 ? "\"" : ", \"") + item.title + "\"";
            throw TableError("In " + std::string(name) + " hat keine der ersten " + std::to_string(kTableProbeLines) +
                             " Zeilen " + (count == 1 ? "die Spalte " : "die Spalten ") + titles);
        }
        // Covers the title line with its line break and also any lines above it, so the offset is
        // where the data begins.
        setup.headerBytes = probed.ends[*setup.titleLine];
        setup.fields = ResolveFields(list, probed.lines[*setup.titleLine], setup.delimiter);
    } else {
        setup.fields = ResolveFields(list, {}, setup.delimiter);
    }
    return setup;
}

FieldReader::FieldReader(const NumberFormat& format, char delimiter, std::vector<ChosenField> fields)
    : format_(format)
    , delimiter_(delimiter)
    , fields_(std::move(fields))
    , quick_(delimiter != '"')
    , fused_(detail::ShortWaySeparator(format.separator))
    , byteClass_(scan::kScanTables[static_cast<std::size_t>(format.decimalMark)].byteClass)
{
    for (const ChosenField& f : fields_)
        needed_ = std::max<std::size_t>(needed_, std::size_t{f.index} + 1);
}

// The delimiter and the empty field list are placeholders: Read and Explain both return before
// using them once header_ is set.
FieldReader FieldReader::ForHeader(const NumberFormat& format)
{
    FieldReader reader(format, ';', {});
    reader.header_ = true;
    return reader;
}

LineStatus FieldReader::Read(std::string_view line, double& value, FieldScratch& scratch, LineRecord* record) const
{
    if (!record && !header_ && quick_)
        return ReadQuick(line, value, scratch);
    return ReadGeneral(line, value, scratch, record);
}

namespace {

// The first c in [from, size) of p, or size. With SSE2, 16 bytes at a time; the last
// bytes of a line of 16 or more are looked at in its last 16 bytes, shifted so that
// bit 0 stands for byte from, so no byte outside [0, size) is read. A line shorter
// than 16 bytes goes byte by byte.
std::size_t FindByteQuick(const char* p, std::size_t from, std::size_t size, char c) noexcept
{
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i needle = _mm_set1_epi8(c);
        for (std::size_t at = from; at < size; at += 16) {
            unsigned bits;
            if (at + 16 <= size) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
                bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)));
            } else {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size - 16));
                bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle))) >> (at - (size - 16));
            }
            if (bits != 0)
                return at + static_cast<std::size_t>(__builtin_ctz(bits));
        }
        return size;
    }
#endif
    while (from < size && p[from] != c)
        ++from;
    return from;
}

// Where the delimiter and the quotes stand in the first bytes of a line: bit i of
// delimiters (of quotes) is set when byte i is the delimiter (a quote), for the first
// covered bytes: the line's first 64, or all of a shorter line.
struct LineMasks {
    std::uint64_t delimiters = 0;
    std::uint64_t quotes = 0;
    std::size_t covered = 0;
};

#if defined(__SSE2__)
inline std::uint64_t ByteBits(__m128i block, __m128i needle) noexcept
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)));
}
#endif

// With SSE2 and a line of 16 bytes or more, four blocks of 16 without a branch: block
// c (bytes c to c + 15) is loaded from c where the line holds those bytes, else from
// the line's last 16 bytes (at = size - 16 < c), whose bits are shifted right by c - at
// so that bit 0 stands for byte c; the bits of the bytes at and past size shift out
// (bit j stands for byte c + j and exists for c + j <= at + 15 = size - 1 only), and a
// block that begins at or past size keeps none. So no byte outside the line is read
// and no bit stands for one, and the line's length, which differs from row to row,
// costs no branch.
inline LineMasks MaskLine(const char* p, std::size_t size, char delimiter) noexcept
{
    LineMasks m;
    m.covered = std::min<std::size_t>(size, 64);
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i d = _mm_set1_epi8(delimiter);
        const __m128i q = _mm_set1_epi8('"');
        const std::size_t last = size - 16;
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const std::size_t at1 = std::min<std::size_t>(16, last);
        const std::size_t at2 = std::min<std::size_t>(32, last);
        const std::size_t at3 = std::min<std::size_t>(48, last);
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at1));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at2));
        const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at3));
        m.delimiters = ByteBits(b0, d) | (ByteBits(b1, d) >> (16 - at1)) << 16 | (ByteBits(b2, d) >> (32 - at2)) << 32 |
            (ByteBits(b3, d) >> (48 - at3)) << 48;
        m.quotes = ByteBits(b0, q) | (ByteBits(b1, q) >> (16 - at1)) << 16 | (ByteBits(b2, q) >> (32 - at2)) << 32 |
            (ByteBits(b3, q) >> (48 - at3)) << 48;
        return m;
    }
#endif
    for (std::size_t i = 0; i < m.covered; ++i) {
        m.delimiters |= std::uint64_t{p[i] == delimiter} << i;
        m.quotes |= std::uint64_t{p[i] == '"'} << i;
    }
    return m;
}

// The lowest set bit of mask at or above from (< 64), or covered when there is none.
inline std::size_t NextBit(std::uint64_t mask, std::size_t from, std::size_t covered) noexcept
{
    const std::uint64_t rest = mask >> from;
    return rest != 0 ? from + static_cast<std::size_t>(__builtin_ctzll(rest)) : covered;
}

} // namespace

// The quick way, for a line read without a record: the same status, value and number
// text as ReadGeneral, by fewer steps.
//
// The split. ReadGeneral splits the line into its first needed_ fields (SplitFields)
// and takes each chosen field's text (FieldText). Field by field from offset 0, the
// careful steps below find the same bounds and texts without building either (the
// steps by the masks before them find what these find, see there):
// - A field that does not begin with '"' runs to the next delimiter or the line's end,
//   as SplitFields takes it (a quote inside it is a byte like any other), and its text
//   is its bytes, as FieldText returns a span that does not begin with '"'.
// - A field that begins with '"': SplitFields runs it to the closing quote (the first
//   quote after the opening one that is not doubled) and on to the next delimiter.
//   Where no quote follows the opening one, the field runs to the line's end and
//   FieldText gives the bytes after the opening quote (nothing doubled, nothing after
//   a closing quote). Where the first quote after the opening one is followed by the
//   delimiter or the line's end, it is not doubled, so it closes the field, which ends
//   right there; FieldText gives the bytes between the quotes, as its common case
//   does. Any other byte after that quote (a second quote: a doubled one; anything
//   else: bytes after the closing quote, which FieldText appends) needs a text built
//   in a buffer, and the whole line goes the general way.
// - A field that ends at the line's end is the last one: with fewer fields than the
//   highest chosen index, SplitFields gives fewer spans, FieldMissing. Past the last
//   needed field neither way looks at the line.
// The delimiter '"' (quick_ false) goes the general way: it would close a quoted field.
//
// The reading. ReadGeneral reads each chosen text by ScanNumberTextBack and
// TryParseNumberText. Here the fused scan goes first (only with a separator that
// ShortWaySeparator accepts, as in LineConverter): where it gives a value, that is
// the general way's value of the same text to the bit and its number text byte for
// byte (see FusedValue), with a digit in it, so not empty; where it gives none, the
// same two general steps follow. The values are then taken exactly as in ReadGeneral:
// a field without a number skipped, the first value as it stands, the others added
// with the total's addition, a subtracted one negated first, and the number text
// handed on where one field, not subtracted, was chosen. The number text is built at
// the end of the scratch buffer instead of at the text's length into it: the same
// bytes.
LineStatus FieldReader::ReadQuick(std::string_view line, double& value, FieldScratch& scratch) const
{
    scratch.numberText = {};
    line = line.substr(0, std::min(line.size(), kMaxLineBytes));
    const char* const p = line.data();
    const std::size_t size = line.size();
    if (scratch.texts.size() < needed_)
        scratch.texts.resize(needed_);
    FieldSpan* const texts = scratch.texts.data();
    // First by the masks of the covered bytes, bit operations only: each step finds
    // what the careful step below finds, the first quote or delimiter at or after the
    // offset asked for (NextBit gives covered where the masks hold none: that is the
    // line's end when they cover the whole line). Whatever a step cannot decide from
    // the masks alone (a search past the covered bytes, the byte after a closing quote
    // past them, or any byte there but the delimiter) leaves the field to the careful
    // step, which goes on from the same field and offset.
    const LineMasks masks = MaskLine(p, size, delimiter_);
    const std::size_t covered = masks.covered;
    const bool whole = covered == size;
    std::size_t k = 0;
    std::size_t begin = 0;
    // Quickest, for a tidy row: every quote among the covered bytes opens a field (at
    // offset 0 or after a delimiter outside quotes) or closes one (before a delimiter
    // outside quotes, or as the last covered byte). Then a quote at a field's start
    // opens it and the next quote closes it (it is not doubled: a delimiter follows
    // it), an unquoted field holds no quote, and the delimiters that end fields are
    // those outside quotes: where the parity of the quotes up to a byte is 0. So the
    // fields end at those delimiters in turn, as the steps below find them: a quoted
    // field's closing quote stands just before its end (the first quote after the
    // opening one closes it and a delimiter outside quotes follows), unless no quote
    // closes it before the line's end, where it runs to that end. A field that ends
    // past the covered bytes of a longer line is left to the steps below. A closing
    // quote as the last covered byte of a longer line is not looked behind: a field
    // that holds it ends past the covered bytes.
    if (size != 0) {
        const std::uint64_t quotes = masks.quotes;
        const std::uint64_t inside = detail::PrefixParity(quotes);
        const std::uint64_t closing = quotes & ~inside;
        const std::uint64_t ends = masks.delimiters & ~inside;
        const std::uint64_t lastBit = std::uint64_t{1} << (covered - 1);
        if ((quotes & inside & ~((ends << 1) | 1)) == 0 && (closing & ~((ends >> 1) | lastBit)) == 0) {
            std::uint64_t rest = ends;
            if (fields_.size() == 1) {
                // The same steps for the one field chosen, the fields before it passed
                // by their ends alone (a field's text is only needed where it is read).
                for (; k + 1 < needed_ && rest != 0; ++k) {
                    begin = static_cast<std::size_t>(__builtin_ctzll(rest)) + 1;
                    rest &= rest - 1;
                }
                if (k + 1 < needed_ && whole)
                    return LineStatus::FieldMissing; // field k runs to the line's end
            }
            for (; k < needed_; ++k) {
                std::size_t end;
                if (rest != 0) {
                    end = static_cast<std::size_t>(__builtin_ctzll(rest));
                    rest &= rest - 1;
                } else if (whole) {
                    end = size;
                } else {
                    break;
                }
                const bool quoted = begin < covered && ((quotes >> begin) & 1);
                const bool closed = quoted && end >= begin + 2 && ((closing >> (end - 1)) & 1);
                texts[k] = quoted ? FieldSpan{static_cast<std::uint32_t>(begin + 1),
                                              static_cast<std::uint32_t>(closed ? end - 1 : end)}
                                  : FieldSpan{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
                if (end == size) {
                    if (k + 1 < needed_)
                        return LineStatus::FieldMissing;
                    k = needed_;
                    break;
                }
                begin = end + 1;
            }
        }
    }
    for (; k < needed_ && begin < covered; ++k) {
        std::size_t end;
        if ((masks.quotes >> begin) & 1) {
            const std::size_t close = begin + 1 == covered ? covered : NextBit(masks.quotes, begin + 1, covered);
            if (close == covered && !whole)
                break;
            end = close == size ? size : close + 1;
            if (end < size && (end >= covered || !((masks.delimiters >> end) & 1)))
                break;
            texts[k] = {static_cast<std::uint32_t>(begin + 1), static_cast<std::uint32_t>(close)};
        } else {
            end = NextBit(masks.delimiters, begin, covered);
            if (end == covered && !whole)
                break;
            texts[k] = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
        }
        if (end == size) {
            if (k + 1 < needed_)
                return LineStatus::FieldMissing;
            k = needed_;
            break;
        }
        begin = end + 1;
    }
    // The careful steps, for the fields left.
    for (; k < needed_; ++k) {
        std::size_t end;
        if (begin < size && p[begin] == '"') {
            const std::size_t close = FindByteQuick(p, begin + 1, size, '"');
            if (close + 1 < size && p[close + 1] != delimiter_)
                return ReadGeneral(line, value, scratch); // a doubled quote, or bytes after the closing one
            texts[k] = {static_cast<std::uint32_t>(begin + 1), static_cast<std::uint32_t>(close)};
            end = close == size ? size : close + 1;
        } else {
            end = FindByteQuick(p, begin, size, delimiter_);
            texts[k] = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
        }
        if (end == size) {
            if (k + 1 < needed_)
                return LineStatus::FieldMissing;
            break;
        }
        begin = end + 1;
    }
    if (scratch.number.size() < kMaxLineBytes)
        scratch.number.resize(kMaxLineBytes);
    char* const bufferEnd = scratch.number.data() + kMaxLineBytes;
    const char separator = format_.separator;
    if (fields_.size() == 1) {
        // The loop below for one field: its value as it stands (negated where
        // subtracted), and its number text handed on where it is not subtracted.
        const ChosenField f = fields_[0];
        const FieldSpan t = texts[f.index];
        const std::string_view text(p + t.begin, t.end - t.begin);
        std::string_view number;
        double v;
        if (!fused_ || !scan::FusedValue(text, byteClass_, separator, bufferEnd, number, v)) {
            number = ScanNumberTextBack(text, format_, bufferEnd);
            if (number.empty())
                return LineStatus::NoNumber;
            const NumberStatus parsed = TryParseNumberText(number, separator, v);
            if (parsed != NumberStatus::Ok)
                return parsed == NumberStatus::Overflow ? LineStatus::Overflow : LineStatus::Invalid;
        }
        if (f.subtract) {
            value = -v;
        } else {
            value = v;
            scratch.numberText = number;
        }
        return LineStatus::Ok;
    }
    // Two fields or more: a sum, with no one number text (numberText stays empty).
    // Each chosen field's text read as a whole line is read: Ok (v set), NoNumber,
    // Invalid or Overflow, as ReadGeneral reads it. FusedValue<false>
    // is FusedValue's loops and value without the text's stores (a sum hands on no
    // number text); where it gives no value, the general steps decide.
    const auto readValue = [&](std::string_view text, double& v) {
        std::string_view number;
        if (fused_ && scan::FusedValue<false>(text, byteClass_, separator, nullptr, number, v))
            return LineStatus::Ok;
        number = ScanNumberTextBack(text, format_, bufferEnd);
        if (number.empty())
            return LineStatus::NoNumber;
        const NumberStatus parsed = TryParseNumberText(number, separator, v);
        if (parsed != NumberStatus::Ok)
            return parsed == NumberStatus::Overflow ? LineStatus::Overflow : LineStatus::Invalid;
        return LineStatus::Ok;
    };
    bool any = false;
    double sum = 0.0;
    for (const ChosenField& f : fields_) {
        const FieldSpan t = texts[f.index];
        const std::string_view text(p + t.begin, t.end - t.begin);
        double v;
        const LineStatus status = readValue(text, v);
        if (status == LineStatus::NoNumber)
            continue; // a field without a number counts 0
        if (status != LineStatus::Ok)
            return status;
        if (f.subtract)
            v = -v;
        if (!any)
            sum = v;
        else if (!detail::AddToSumWith<Extended>(sum, v))
            return LineStatus::Overflow;
        any = true;
    }
    if (!any)
        return LineStatus::NoNumber;
    value = sum;
    return LineStatus::Ok;
}

LineStatus FieldReader::ReadGeneral(std::string_view line, double& value, FieldScratch& scratch,
                                    LineRecord* record) const
{
    if (record)
        *record = {};
    scratch.numberText = {};
    const auto done = [&](LineStatus status) {
        if (record)
            record->status = status;
        return status;
    };
    if (header_)
        return done(LineStatus::Header);
    line = line.substr(0, std::min(line.size(), kMaxLineBytes));
    SplitFields(line, delimiter_, scratch.spans, needed_);
    if (scratch.spans.size() < needed_)
        return done(LineStatus::FieldMissing);
    if (scratch.number.size() < kMaxLineBytes)
        scratch.number.resize(kMaxLineBytes);
    bool any = false;
    double sum = 0.0;
    std::string_view lastNumber;
    for (const ChosenField& f : fields_) {
        const FieldSpan span = scratch.spans[f.index];
        const std::string_view text = FieldText(line, span, scratch.text);
        std::size_t start = 0, end = 0;
        const std::string_view number =
            ScanNumberTextBack(text, format_, scratch.number.data() + text.size(), record ? &start : nullptr, &end);
        if (number.empty())
            continue; // a field without a number counts 0
        lastNumber = number;
        double v;
        const NumberStatus parsed = TryParseNumberText(number, format_.separator, v);
        if (record && !any && record->length == 0) {
            const std::size_t s = FieldTextOffsetInLine(line, span, start);
            // The end behind the last byte taken, not behind a quote after it.
            const std::size_t e = end > 0 ? FieldTextOffsetInLine(line, span, end - 1) + 1 : s;
            record->start = static_cast<std::uint16_t>(s);
            record->length = static_cast<std::uint16_t>(e > s ? e - s : 0);
        }
        if (parsed != NumberStatus::Ok)
            return done(parsed == NumberStatus::Overflow ? LineStatus::Overflow : LineStatus::Invalid);
        if (f.subtract)
            v = -v;
        // The first value is the line's value as it stands (so one field gives exactly
        // what its text gives as a whole line, -0 included); the others are added.
        if (!any)
            sum = v;
        else if (!detail::AddToSumWith<Extended>(sum, v))
            return done(LineStatus::Overflow);
        any = true;
    }
    if (!any)
        return done(LineStatus::NoNumber);
    value = sum;
    if (fields_.size() == 1 && !fields_[0].subtract)
        scratch.numberText = lastNumber; // sum is v, that text's conversion, as it stands
    return done(LineStatus::Ok);
}

// Shows the same split and scan as Read, with one reading per chosen field in list order. It does
// not stop at a missing field and does not parse or add the numbers. Its buffers are its own, so
// no scratch is needed.
std::vector<FieldReading> FieldReader::Explain(std::string_view line) const
{
    std::vector<FieldReading> readings;
    if (header_)
        return readings;
    line = line.substr(0, std::min(line.size(), kMaxLineBytes));
    std::vector<FieldSpan> spans;
    SplitFields(line, delimiter_, spans, needed_);
    std::string buffer, number(kMaxLineBytes, '\0');
    for (const ChosenField& f : fields_) {
        FieldReading r;
        r.subtract = f.subtract;
        if (f.index >= spans.size()) {
            r.missing = true;
            readings.push_back(std::move(r));
            continue;
        }
        r.span = spans[f.index];
        const std::string_view text = FieldText(line, r.span, buffer);
        std::size_t start = 0, end = 0;
        // Copied into a string because the next field reuses the buffer the view may point into.
        r.numberText = std::string(ScanNumberTextBack(text, format_, number.data() + text.size(), &start, &end));
        r.numberStart = FieldTextOffsetInLine(line, r.span, start);
        // The last byte taken is mapped and 1 added, so that a closing quote behind the number is
        // not included. Without a number the range is empty, which also avoids computing end - 1
        // from 0.
        r.numberEnd = r.numberText.empty() ? r.numberStart : FieldTextOffsetInLine(line, r.span, end - 1) + 1;
        readings.push_back(std::move(r));
    }
    return readings;
}

} // namespace tallora

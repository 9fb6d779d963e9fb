// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LineMarks.h"

#include "app/AreaColours.h"
#include "app/StatusSummary.h"
#include "app/TextArea.h"
#include "summing/LineList.h"
#include "summing/NumberText.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPalette>
#include <QToolTip>

#include <algorithm>
#include <cstdint>

namespace tallora {

namespace {

// Texts of up to 48 characters come back whole; longer ones keep both ends and the full count. A
// text of 60 digits becomes its first 24, an ellipsis, its last 16 and "(60 Zeichen)".
QString Ascii(std::string_view bytes)
{
    // Number texts and the bytes they came from are digits, marks and signs; the
    // separator may be any byte of the code page.
    QString text = AreaBytesAsText(bytes);
    constexpr qsizetype kLongest = 48;
    if (text.size() > kLongest)
        text = text.left(24) + QStringLiteral("\u2026") + text.right(16) +
            QStringLiteral(" (%1 Zeichen)").arg(text.size());
    return text;
}

// The result is a view into line, so it lives only as long as the bytes behind line.
std::string_view Span(std::string_view line, const LineRecord& record)
{
    // substr throws for a start past the end, so such a record gives an empty view instead. A
    // length that reaches too far is cut by substr itself.
    if (record.start >= line.size())
        return {};
    return line.substr(record.start, record.length);
}

} // namespace

// The record gives only the place of the number and the status, so the number text and the value
// are worked out again here from the bytes. Each part becomes a line of the tooltip.
QString LineDescription(std::string_view line, const LineRecord& record, NumberFormat format,
                        std::string_view pastLimit)
{
    const char separator = format.separator;
    const std::string_view read = Span(line, record);
    const std::string numberText = ExtractNumberText(read, format);
    QStringList parts;
    if (record.status == LineStatus::Truncated) {
        // The number the run would have read without the limit: the last one of the rest.
        const std::string_view unread = Span(pastLimit, ScanLineRecord(pastLimit, format));
        if (unread.empty())
            parts << QStringLiteral("Zeile länger als %1 Bytes: die Zahl dahinter wurde nicht gelesen")
                         .arg(static_cast<qulonglong>(kMaxLineBytes));
        else
            parts << QStringLiteral("Zeile länger als %1 Bytes: die Zahl %2 dahinter wurde nicht gelesen")
                         .arg(static_cast<qulonglong>(kMaxLineBytes))
                         .arg(Ascii(unread));
    }
    // Without a number text there is nothing to convert, so the description ends here. For a cut
    // line the sentence about the unread rest is already in parts and stays in front.
    if (numberText.empty()) {
        parts << QStringLiteral("Keine Zahl in der Zeile, Ergebnis 0");
        return parts.join(QLatin1Char('\n'));
    }
    parts << QStringLiteral("Gelesen: ") + Ascii(read);
    parts << QStringLiteral("Zahltext: ") + Ascii(numberText);
    double value = 0;
    const NumberStatus parsed = TryParseNumberText(numberText, separator, value);
    // The stored status chooses the wording. The fresh conversion in parsed then settles what the
    // status alone leaves open.
    switch (record.status) {
    case LineStatus::Ok:
    // Truncated says only that the line was cut, not whether its first part converted, so parsed
    // decides for it just as for Ok.
    case LineStatus::Truncated:
        if (parsed == NumberStatus::Ok)
            parts << QStringLiteral("Wert: ") + Ascii(FormatNumber(value, separator));
        else if (parsed == NumberStatus::Overflow)
            parts << QStringLiteral("Wert außerhalb des Zahlbereichs, Ergebnis 0");
        else
            parts << QStringLiteral("Keine gültige Zahl, Ergebnis 0");
        break;
    case LineStatus::Invalid:
        parts << QStringLiteral("Keine gültige Zahl (mehr als ein Dezimalzeichen), Ergebnis 0");
        break;
    // Overflow covers two cases: the number itself does not fit, or it fits but the running total
    // would have left the range. A conversion that succeeds here means the second, so the value is
    // shown along with the reason.
    case LineStatus::Overflow:
        if (parsed == NumberStatus::Ok)
            parts << QStringLiteral("Wert: ") + Ascii(FormatNumber(value, separator))
                  << QStringLiteral("Die Summe verließe den Zahlbereich: nicht addiert, Ergebnis 0");
        else
            parts << QStringLiteral("Wert außerhalb des Zahlbereichs, Ergebnis 0");
        break;
    case LineStatus::NoNumber: parts << QStringLiteral("Keine Zahl in der Zeile, Ergebnis 0"); break;
    case LineStatus::FieldMissing: parts << QStringLiteral("Die Zeile hat das gewählte Feld nicht, Ergebnis 0"); break;
    case LineStatus::Header: parts << QStringLiteral("Kopfzeile der Tabelle, Ergebnis 0"); break;
    }
    return parts.join(QLatin1Char('\n'));
}

bool LineGaveNumber(std::string_view line, const LineRecord& record, NumberFormat format)
{
    if (record.status == LineStatus::Ok)
        return true;
    // A cut line with an empty span has no number in its first part, so the conversion is not
    // tried.
    if (record.status != LineStatus::Truncated || record.length == 0)
        return false;
    // The cut line's first part: its number was added when it converts (an addition
    // that overflowed is not told apart here).
    double value = 0;
    return TryParseNumberText(ExtractNumberText(Span(line, record), format), format.separator, value) ==
        NumberStatus::Ok;
}

// It appends, so it can be called batch by batch during a run, and the batches must come in line
// order because the index in status is the line number. clear() keeps the capacity of records for
// the next batch.
void LineStatuses::Take(std::vector<LineRecord>& records)
{
    for (const LineRecord& record : records) {
        status.push_back(static_cast<std::uint8_t>(record.status));
        ok += record.status == LineStatus::Ok ? 1 : 0;
    }
    records.clear();
}

// Sends the line through a SumRun of its own, so the place of the number follows the same rules as
// in the add; the result text is dropped. The run knows no earlier lines, so a status that came
// from the running total cannot come back, which is why RecordOf and SummariseAdd put the stored
// status over this one.
LineRecord ScanLineRecord(std::string_view line, NumberFormat format)
{
    std::vector<LineRecord> records;
    SumRun run(format, "\n", 1);
    run.KeepRecords(&records);
    std::string results;
    const LineList lines(line);
    run.AddLineList(lines, results);
    // If the run recorded no line, the caller gets a default record.
    return records.empty() ? LineRecord{} : records.front();
}

// Starts from the count of Ok lines and reads only the cut lines again, because their status does
// not tell whether a number was added.
AddSummary SummariseAdd(const LineStatuses& statuses, std::string_view text,
                        const std::function<std::string_view(std::size_t)>& lineAt,
                        const std::function<std::string_view(std::size_t)>& resultAt, NumberFormat format,
                        std::string_view resultList, std::optional<std::size_t> blankLines)
{
    AddSummary summary;
    summary.lines = statuses.status.size();
    summary.withNumber = statuses.ok;
    constexpr auto kTruncated = static_cast<std::uint8_t>(LineStatus::Truncated);
    const std::uint8_t* const status = statuses.status.data();
    for (std::size_t i = 0; i < summary.lines; ++i) {
        if (status[i] != kTruncated)
            continue;
        const std::string_view line = lineAt(i);
        LineRecord record = ScanLineRecord(line, format);
        // The scan sees only the part it is given and cannot know that the line was cut, so the
        // status is set back before LineGaveNumber judges by it.
        record.status = LineStatus::Truncated;
        if (!LineGaveNumber(line, record, format))
            continue;
        // A value that would have taken the total beyond the range was not added: its
        // result is 0 although the value is not.
        double value = 0;
        (void)TryParseNumberText(ExtractNumberText(Span(line, record), format), format.separator, value);
        // A value of 0 rightly has the result "0" and still counts. A value of 12 with the result
        // "0" was left out of the total and does not.
        if (value != 0 && resultAt(i) == "0")
            continue;
        ++summary.withNumber;
    }
    summary.total = ListTotal(resultList);
    // Counting blank lines is a pass over the whole text. When every line gave a number the pass
    // is skipped.
    if (summary.withNumber < summary.lines)
        summary.blank = blankLines ? *blankLines : CountBlankLines(text);
    return summary;
}

// "a", CR LF, a space, CR LF, CR LF gives 2: the line with the space and the empty one. After the
// last break start equals the size, so the loop ends without counting an empty last piece.
std::size_t CountBlankLines(std::string_view text)
{
    std::size_t blank = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t p = start;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        const std::size_t end = text.find("\r\n", p);
        // p stands on the first byte that is neither space nor tab. The line is blank if its break
        // starts right there, or if the text ends there without a break. A lone CR or LF counts as
        // content.
        if (end == p || (end == std::string_view::npos && p == text.size()))
            ++blank;
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return blank;
}

// The source area is the QObject parent and so deletes this object with itself.
TLineMarks::TLineMarks(TextArea* source) : QObject(source), source_(source)
{
    SetColours();
    connect(source, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length, int linesAdded, int, int, int, int, int) {
                Modified(position, type, length, linesAdded);
            });
    connect(source, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { MarkVisible(); });
    connect(source, &QsciScintilla::cursorPositionChanged, this, [this] { DescribeCaretLine(); });
    // Must be set before the filter is installed: eventFilter compares against viewport_, which
    // has no initial value. Keeping the pointer also spares asking the area for it while it is
    // being destroyed.
    viewport_ = source->viewport();
    viewport_->installEventFilter(this);
}

// The failure red takes saturation and value from the highlight within limits: a highlight with
// saturation 90 and value 240 gives a red with 170 and 210. That keeps it visible beside a pale or
// very dark highlight.
void TLineMarks::SetColours()
{
    const QPalette palette = source_->palette();
    // The Active group keeps the colour the same when the window loses the focus.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // The failure colour: a red as strong as the palette's highlight.
    const QColor failed =
        QColor::fromHsv(0, std::max(170, highlight.saturation()), std::clamp(highlight.value(), 150, 210));
    struct Style {
        int indicator, style;
        QColor colour;
    };
    for (const Style& s : {Style{kTakenIndicator, QsciScintillaBase::INDIC_STRAIGHTBOX, highlight},
                           Style{kFailedIndicator, QsciScintillaBase::INDIC_SQUIGGLELOW, failed},
                           Style{kNoNumberIndicator, QsciScintillaBase::INDIC_DOTS, NoNumberMark(palette)},
                           Style{kCutIndicator, QsciScintillaBase::INDIC_DASH, failed}}) {
        const auto n = static_cast<unsigned long>(s.indicator);
        source_->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, n, static_cast<long>(s.style));
        source_->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, n, s.colour);
        // Draws the indicator under the text, so that the box does not cover the digits.
        source_->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, n, 1L);
    }
    // Alpha values run to 255, so 48 is a faint fill and 150 a clearer outline. Only the box style
    // has a fill that needs them.
    source_->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, static_cast<unsigned long>(kTakenIndicator), 48L);
    source_->SendScintilla(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, static_cast<unsigned long>(kTakenIndicator),
                           150L);
}

// Call it while the area still holds the text the add read, because the length taken here is what
// StillValid compares with later. A Rescan has to be in place before, as the visible lines are
// read again at once.
void TLineMarks::Set(LineStatuses statuses, NumberFormat format)
{
    statuses_ = std::move(statuses.status);
    format_ = format;
    expectedLength_ = source_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // Without this MarkVisible would return early when the old marked range already covers the
    // view, and the old marks would stay.
    dirty_ = true;
    MarkVisible();
    DescribeCaretLine();
}

void TLineMarks::Clear()
{
    statuses_.clear();
    // Asks for the memory back, which is one byte for every line of the add.
    statuses_.shrink_to_fit();
    ClearIndicators();
    source_->setAccessibleDescription(QString());
}

TLineMarks::Aside TLineMarks::TakeAside()
{
    Aside aside{std::move(statuses_), format_, expectedLength_, std::move(rescan_)};
    // A moved-from vector or function is only in some valid state, so both are emptied explicitly.
    // Empty statuses_ is what every other method takes as "no add".
    statuses_.clear();
    rescan_ = {};
    ClearIndicators();
    source_->setAccessibleDescription(QString());
    return aside;
}

void TLineMarks::PutBack(Aside aside)
{
    statuses_ = std::move(aside.statuses);
    format_ = aside.format;
    expectedLength_ = aside.expectedLength;
    rescan_ = std::move(aside.rescan);
    // Marks dirty first so that MarkVisible does not skip the work. If it drops the statuses,
    // DescribeCaretLine finds them empty and leaves the description cleared.
    dirty_ = true;
    MarkVisible(); // drops them if the text is another one by now
    DescribeCaretLine();
}

// This is more than a test: it may call Clear, so a caller must not rely on statuses_ from before
// the call. Typing 3 bytes into a text of 100 makes both lengths 103 and the marks stay; a new
// text of 250 drops them.
bool TLineMarks::StillValid()
{
    if (statuses_.empty())
        return false;
    // The program replaces a text without modification notices: a length that the
    // user's edits do not explain means a new text.
    if (source_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) != expectedLength_) {
        Clear();
        return false;
    }
    return true;
}

std::optional<LineRecord> TLineMarks::RecordOf(int line)
{
    // StillValid comes first because it can empty statuses_, and the range check must see the size
    // after that.
    if (!StillValid() || line < 0 || static_cast<std::size_t>(line) >= statuses_.size())
        return std::nullopt;
    const std::uint8_t status = statuses_[static_cast<std::size_t>(line)];
    if (status == LineStatuses::kEdited)
        return std::nullopt;
    const std::string_view bytes = source_->ViewLineBytes(line);
    LineRecord record = rescan_ ? rescan_(line, bytes) : ScanLineRecord(bytes, format_);
    // The status of the run wins over the one of the new scan, which knows neither the total nor
    // the cut.
    record.status = static_cast<LineStatus>(status);
    return record;
}

QString TLineMarks::Description(int line)
{
    const std::optional<LineRecord> record = RecordOf(line);
    if (!record)
        return {};
    const std::string_view bytes = source_->ViewLineBytes(line);
    QString text;
    if (record->status != LineStatus::Truncated) {
        text = LineDescription(bytes, *record, format_);
    } else {
        text = LineDescription(bytes, *record, format_, PastLimit(line));
        // The first part's value, not added: the total would have left the range.
        double value = 0;
        // The result list is asked only while it is fresh, since otherwise its line need not
        // belong to this add. As in SummariseAdd, a value other than 0 with the result "0" means
        // that it was not added.
        if (results_ && !results_->OutOfDate() && results_->ViewLineBytes(line) == "0" &&
            TryParseNumberText(ExtractNumberText(Span(bytes, *record), format_), format_.separator, value) ==
                NumberStatus::Ok &&
            value != 0)
            text += QStringLiteral("\nDie Summe verließe den Zahlbereich: nicht addiert, Ergebnis 0");
    }
    // Reached only for a line with a record, so an edited line gets no further lines either.
    if (more_) {
        const QString more = more_(line);
        if (!more.isEmpty())
            text += QLatin1Char('\n') + more;
    }
    return text;
}

// The view points into Scintilla's own buffer and must be used before the text changes.
std::string_view TLineMarks::PastLimit(int line) const
{
    const long start = source_->LineStartPosition(line) + static_cast<long>(kMaxLineBytes);
    const long end =
        source_->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    // Only the last kMaxLineBytes bytes are taken, enough to find the last number. With a limit of
    // L and a line of 3L bytes, the range is 2L to 3L; for a line of 1.5L it is L to 1.5L.
    const long from = std::max(start, end - static_cast<long>(kMaxLineBytes));
    if (end <= from)
        return {};
    const char* data = reinterpret_cast<const char*>(static_cast<std::intptr_t>(
        source_->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), end - from)));
    return data ? std::string_view(data, static_cast<std::size_t>(end - from)) : std::string_view();
}

// Keeps statuses_ in step with the lines, so that the marks of untouched lines survive an edit
// above them.
void TLineMarks::Modified(int position, int type, int length, int linesAdded)
{
    const bool inserted = type & QsciScintillaBase::SC_MOD_INSERTTEXT;
    const bool deleted = type & QsciScintillaBase::SC_MOD_DELETETEXT;
    if (!inserted && !deleted)
        return;
    // Sent before the length and the statuses are brought up to date. A receiver that asks for
    // Valid() or a record directly from this signal would find a length that does not match and so
    // drop all marks.
    emit SourceEdited();
    if (statuses_.empty())
        return;
    expectedLength_ += inserted ? length : -length;
    const auto line = static_cast<std::size_t>(
        source_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    if (line < statuses_.size()) {
        statuses_[line] = LineStatuses::kEdited;
        const auto at = statuses_.begin() + static_cast<std::ptrdiff_t>(line) + 1;
        if (linesAdded > 0) {
            statuses_.insert(at, static_cast<std::size_t>(linesAdded), LineStatuses::kEdited);
        } else if (linesAdded < 0) {
            const std::size_t gone = std::min(static_cast<std::size_t>(-linesAdded), statuses_.size() - line - 1);
            statuses_.erase(at, at + static_cast<std::ptrdiff_t>(gone));
        }
    }
    // The indicators are set again on the next view update: not inside the notice.
    dirty_ = true;
}

// Clears the whole text and not just the marked lines, because edits may have moved the indicators
// away from those line numbers.
void TLineMarks::ClearIndicators()
{
    const long length = source_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    for (int indicator : {kTakenIndicator, kFailedIndicator, kNoNumberIndicator, kCutIndicator}) {
        source_->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
        source_->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, length);
    }
    // An empty range makes the next MarkVisible set the indicators again as soon as a line is
    // wanted.
    markedFirst_ = markedEnd_ = 0;
}

// With first 100, a screen of 40 and 1000 lines, [99, 141) is wanted and [60, 180) is marked. With
// only 120 lines both ends stop at 120.
LinesToMark LinesToMarkIn(const TextArea& area, int count)
{
    const int first = area.FirstVisibleLine();
    const int screen = std::max(1, area.LinesOnScreen());
    return {std::max(0, first - 1), std::min(count, first + screen + 1), std::max(0, first - screen),
            std::min(count, first + 2 * screen)};
}

void TLineMarks::MarkVisible()
{
    if (!StillValid())
        return;
    // The smaller of the two counts is used, so no line is asked for that lacks either a status or
    // text.
    const LinesToMark lines = LinesToMarkIn(
        *source_,
        static_cast<int>(std::min<std::size_t>(statuses_.size(), static_cast<std::size_t>(source_->ViewLineCount()))));
    // In the example of LinesToMarkIn nothing is done until the first line in view reaches 140
    // going down or 60 going up.
    if (!dirty_ && lines.wantFirst >= markedFirst_ && lines.wantEnd <= markedEnd_)
        return;
    ClearIndicators();
    dirty_ = false;
    // Has to follow ClearIndicators, which sets both bounds to 0.
    markedFirst_ = lines.first;
    markedEnd_ = lines.end;
    for (int line = markedFirst_; line < markedEnd_; ++line)
        if (const std::optional<LineRecord> record = RecordOf(line))
            MarkLine(line, *record);
}

void TLineMarks::MarkLine(int line, const LineRecord& record)
{
    const long start = source_->LineStartPosition(line);
    const long end =
        source_->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    // What was read ends at the line's end or at the byte limit, whichever comes first.
    const long readEnd = std::min(end, start + static_cast<long>(kMaxLineBytes));
    // The fill call works on the current indicator, so that has to be chosen before each fill.
    auto fill = [this](int indicator, long from, long to) {
        if (to <= from)
            return;
        source_->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
        source_->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from), to - from);
    };
    const long spanFrom = std::min(readEnd, start + record.start);
    const long spanTo = std::min(readEnd, spanFrom + record.length);
    switch (record.status) {
    case LineStatus::Ok: fill(kTakenIndicator, spanFrom, spanTo); break;
    // These lines have no number to point at, so everything that was read is underlined.
    case LineStatus::NoNumber:
    case LineStatus::FieldMissing:
    case LineStatus::Header: fill(kNoNumberIndicator, start, readEnd); break;
    case LineStatus::Invalid:
    case LineStatus::Overflow: fill(kFailedIndicator, spanFrom, spanTo); break;
    // Three marks: the box and the dashed line share the bytes of the number, and the squiggle
    // runs from the limit to the line's end.
    case LineStatus::Truncated:
        fill(kTakenIndicator, spanFrom, spanTo);
        fill(kCutIndicator, spanFrom, spanTo);
        fill(kFailedIndicator, readEnd, end);
        break;
    }
}

void TLineMarks::DescribeCaretLine()
{
    if (statuses_.empty())
        return;
    // An edited line gives an empty text, which replaces the description of the line the caret was
    // on before.
    source_->setAccessibleDescription(Description(source_->CaretLine()));
}

void TLineMarks::ShowDescriptionAtCaret()
{
    const int line = source_->CaretLine();
    const QString text = Description(line);
    if (text.isEmpty())
        return;
    const long position = source_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int x = static_cast<int>(source_->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position));
    const int y = static_cast<int>(source_->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position));
    const int height =
        static_cast<int>(source_->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
    // The positions are relative to the viewport; adding the line height puts the tooltip below
    // the caret line instead of over it.
    QToolTip::showText(source_->viewport()->mapToGlobal(QPoint(x, y + height)), text, source_->viewport());
}

bool TLineMarks::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the viewport also gets events while the area is being destroyed.
    if (event->type() == QEvent::PaletteChange && watched == viewport_)
        SetColours();
    if (event->type() == QEvent::ToolTip && watched == viewport_) {
        auto* help = static_cast<QHelpEvent*>(event);
        // At least 1, because the height is a divisor below.
        const int height =
            std::max(1, static_cast<int>(source_->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL)));
        const int line = source_->FirstVisibleLine() + help->pos().y() / height;
        const QString text = help->pos().y() >= 0 && line < source_->ViewLineCount() ? Description(line) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Qt hides the tooltip once the mouse leaves this rectangle, so the text of one line
            // does not stay up over another.
            const QRect lineRect(0, (line - source_->FirstVisibleLine()) * height, source_->viewport()->width(),
                                 height);
            QToolTip::showText(help->globalPos(), text, source_->viewport(), lineRect);
        }
        // The event ends here even without a text, so the viewport does not handle it as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Marks in the source area after an add: the bytes that formed each line's number
// (a light box in the highlight colour; on a cut line, whose number came from its
// first part, a dashed red line under it too), the lines that gave 0 (a dotted line under
// a line without a number, a low squiggle under a number text that did not convert
// or overflowed, and under the part of a line past the bytes that were read), and a
// German description of every line for the tooltip and the accessible description.
//
// The marks come from the run's per-line record; the text is never changed. Only
// the lines around the view carry indicators: they are set again when the view
// moves, as filling a range per line for a whole large text costs several seconds.

#include "summing/LineScan.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tallora {

class TextArea;
struct AddSummary;

// The tooltip of one source line (line as the run read it, at most kMaxLineBytes
// bytes) with its record: the text read, the number text, the value, and for a line
// that gave 0 the reason. For a cut line, pastLimit is the end of the line past the
// bytes read (its last kMaxLineBytes bytes at most), whose last number is named.
QString LineDescription(std::string_view line, const LineRecord& record, NumberFormat format,
                        std::string_view pastLimit = {});

// Whether the line's value was added (Ok; a cut line whose first part gave a number).
bool LineGaveNumber(std::string_view line, const LineRecord& record, NumberFormat format);

// The lines of area (of count lines) that marks are set for: those in view and one more
// either side are wanted; when they are not all marked, a screen more above and below
// is marked, so that scrolling line by line does not set them again at every step.
struct LinesToMark {
    int wantFirst = 0, wantEnd = 0; // [wantFirst, wantEnd) must be marked
    int first = 0, end = 0;         // [first, end) is marked when they are set again
};
LinesToMark LinesToMarkIn(const TextArea& area, int count);

// What the window keeps of an add's per-line record: the status of every line, one
// byte a line. Where a line's number text stands is read again from the line (by the
// same scan) when the line is shown: the run's record of 6 bytes a line would cost
// 60 MB for 10M lines.
struct LineStatuses {
    static constexpr std::uint8_t kEdited = 0xFF; // the line was edited after the add
    std::vector<std::uint8_t> status;             // a LineStatus, or kEdited
    std::size_t ok = 0;                           // lines of status Ok
    // Takes over the records the run has appended so far and empties records.
    void Take(std::vector<LineRecord>& records);
};

// The record the run makes of a line (at most kMaxLineBytes bytes, without its break):
// where its number text stands, and the status the line gives on its own.
LineRecord ScanLineRecord(std::string_view line, NumberFormat format);

// Lines, lines with a number, blank lines and the total of an add, from its statuses,
// the source text and the result list: lineAt(i) gives source line i as the run read
// it, resultAt(i) its line in the list (both asked for the few cut lines only);
// resultList is the part of the list with the sum line. blankLines: CountBlankLines(text)
// when it has been counted already (it is counted here when needed and not given).
AddSummary SummariseAdd(const LineStatuses& statuses, std::string_view text,
                        const std::function<std::string_view(std::size_t)>& lineAt,
                        const std::function<std::string_view(std::size_t)>& resultAt, NumberFormat format,
                        std::string_view resultList, std::optional<std::size_t> blankLines = std::nullopt);

// The lines of a text (cut at every CR LF, no empty last piece) that are empty or hold
// only spaces and tabs.
std::size_t CountBlankLines(std::string_view text);

class TLineMarks : public QObject {
    Q_OBJECT
public:
    // Scintilla indicator numbers (the container range, away from QScintilla's own).
    static constexpr int kTakenIndicator = 20;
    static constexpr int kFailedIndicator = 21;
    static constexpr int kNoNumberIndicator = 22;
    // Over the taken number of a cut line: read from its first part only.
    static constexpr int kCutIndicator = 23;

    explicit TLineMarks(TextArea* source);
    // The area of the result list: a cut line whose value would have taken the total
    // beyond the range is told apart by its result there, while the list is fresh.
    void SetResults(const TextArea* results) noexcept { results_ = results; }

    // The statuses of an add over the source area's current text.
    void Set(LineStatuses statuses, NumberFormat format);
    // Removes every mark (a new text was put into the area).
    void Clear();
    bool Empty() const noexcept { return statuses_.empty(); }
    // The record of a line, or none: no add, or the line was edited since.
    std::optional<LineRecord> RecordOf(int line);
    // The line's description, empty without a record.
    QString Description(int line);
    // Sets the indicators of the lines around the view (called on every view update).
    void MarkVisible();
    // Shows the caret line's description as a tooltip at the caret.
    void ShowDescriptionAtCaret();
    // Whether the marks still belong to the area's text (a new text drops them).
    bool Valid() { return StillValid(); }

    // How a line's number is found again when the line is shown (empty: by the whole
    // line rule, as the add without a column choice reads it).
    using Rescan = std::function<LineRecord(int line, std::string_view bytes)>;
    void SetRescan(Rescan rescan) { rescan_ = std::move(rescan); }
    // More lines for a line's description (empty: none), after what was read.
    using MoreDescription = std::function<QString(int line)>;
    void SetMoreDescription(MoreDescription more) { more_ = std::move(more); }
    // The marks of the last add, taken out while a new add runs (no marks are shown
    // meanwhile) and put back when that add fails and its list goes back into the
    // result area, so that the marks describe the list shown. Neither allocates.
    struct Aside {
        std::vector<std::uint8_t> statuses;
        NumberFormat format;
        long expectedLength = 0;
        Rescan rescan;
    };
    Aside TakeAside();
    void PutBack(Aside aside);

signals:
    // The user changed the source text.
    void SourceEdited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The marks' colours from the source area's palette (again when it changes).
    void SetColours();
    void Modified(int position, int type, int length, int linesAdded);
    bool StillValid();
    void ClearIndicators();
    void MarkLine(int line, const LineRecord& record);
    // The end of a line past the bytes read, at most kMaxLineBytes of it, in place.
    std::string_view PastLimit(int line) const;
    void DescribeCaretLine();

    TextArea* source_;
    const TextArea* results_ = nullptr;
    QObject* viewport_;                  // the source area's viewport, which shows the tooltips
    std::vector<std::uint8_t> statuses_; // LineStatuses::status
    NumberFormat format_;
    long expectedLength_ = 0; // the text's length, followed through the user's edits
    int markedFirst_ = 0;     // lines [markedFirst_, markedEnd_) carry indicators
    int markedEnd_ = 0;
    bool dirty_ = false; // indicators must be set again
    Rescan rescan_;
    MoreDescription more_;
};

} // namespace tallora

#pragma once
// Marks in the source area after an add: the bytes that formed each line's number
// (a light box in the highlight colour), the lines that gave 0 (a dotted line under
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
#include <string_view>
#include <vector>

namespace tallora {

class TextArea;
struct AddSummary;

// The tooltip of one source line (line as the run read it, at most kMaxLineBytes
// bytes) with its record: the text read, the number text, the value, and for a line
// that gave 0 the reason.
QString LineDescription(std::string_view line, const LineRecord& record, bool pointIsComma, char separator);

// Whether the line's value was added (Ok; a cut line whose first part gave a number).
bool LineGaveNumber(std::string_view line, const LineRecord& record, bool pointIsComma, char separator);

// Lines, lines with a number and the total of an add, from its records and its
// result list; lineAt(i) gives source line i as the run read it (asked for the few
// cut lines only).
AddSummary SummariseAdd(const std::vector<LineRecord>& records, const std::function<std::string_view(std::size_t)>& lineAt,
                        bool pointIsComma, char separator, std::string_view resultList);

class TLineMarks : public QObject {
    Q_OBJECT
public:
    // Scintilla indicator numbers (the container range, away from QScintilla's own).
    static constexpr int kTakenIndicator = 20;
    static constexpr int kFailedIndicator = 21;
    static constexpr int kNoNumberIndicator = 22;

    explicit TLineMarks(TextArea* source);

    // The records of an add over the source area's current text.
    void Set(std::vector<LineRecord> records, bool pointIsComma, char separator);
    // Removes every mark (a new text was put into the area).
    void Clear();
    bool Empty() const noexcept { return records_.empty(); }
    // The record of a line, or null: no add, or the line was edited since.
    const LineRecord* RecordOf(int line);
    // The line's description, empty without a record.
    QString Description(int line);
    // Sets the indicators of the lines around the view (called on every view update).
    void MarkVisible();
    // Shows the caret line's description as a tooltip at the caret.
    void ShowDescriptionAtCaret();

signals:
    // The user changed the source text.
    void SourceEdited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Modified(int position, int type, int length, int linesAdded);
    bool StillValid();
    void ClearIndicators();
    void MarkLine(int line, const LineRecord& record);
    void DescribeCaretLine();

    TextArea* source_;
    std::vector<LineRecord> records_;
    bool pointIsComma_ = false;
    char separator_ = ',';
    long expectedLength_ = 0; // the text's length, followed through the user's edits
    int markedFirst_ = 0;     // lines [markedFirst_, markedEnd_) carry indicators
    int markedEnd_ = 0;
    bool dirty_ = false; // indicators must be set again
};

} // namespace tallora

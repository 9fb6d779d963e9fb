// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hints in the source area after an add: which lines' numbers are likely not the
// amount the user means (a date, an IBAN, a balance column, ...), worked out once
// after the add for the count in the status bar and kept as a short list of lines,
// an indicator of their own under the number of the lines around the view, a plain
// German sentence per hint for the tooltip, and F8 / Shift+F8 to go from one line
// with a hint or a 0 result to the next.
//
// The add itself never works them out: they are a pass of their own over the text
// after it, and never change a value.

#include "summing/Fields.h"
#include "summing/Hints.h"
#include "summing/NumberFormat.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPalette;

namespace tallora {

class TextArea;
class TLineMarks;

// The plain German sentences of a line's hints, one a line ("Sieht aus wie ein
// Datum"); empty for none. decimalMark: the check box, which names the other notation.
QString HintDescription(const LineHints& hints, DecimalMark decimalMark);

// The indicator colour of the hints: an amber with a contrast of at least 3:1 to the
// palette's base.
QColor HintColour(const QPalette& palette);

// The hints of every line of an add, kept for the lines that have one.
struct HintIndex {
    struct Entry {
        std::size_t line;
        std::uint16_t bits;
    };
    std::vector<Entry> hinted;      // lines with a hint, in line order
    std::vector<std::size_t> stops; // lines with a hint or a 0 result, in line order
    std::string column;             // the amount column of a detected table (kHintColumn)

    // The hints of line (none where it has none).
    LineHints At(std::size_t line) const;
};

// How the add read the lines: by the whole-line rule (fields null), or by fields (the
// lines up to and including titleLine are the table's header).
struct HintSource {
    std::string_view text;                   // the source text as the add read it
    const std::vector<std::uint8_t>* status; // each line's LineStatus
    NumberFormat format;
    const FieldReader* fields = nullptr;
    std::optional<std::size_t> titleLine;
};

// Works out the hints of every line of source, a long text on up to threads threads
// (0: all cores); the result does not depend on their number.
HintIndex ComputeHints(const HintSource& source, unsigned threads = 0);

class THintMarks : public QObject {
    Q_OBJECT
public:
    static constexpr int kHintIndicator = 24;

    THintMarks(TextArea* source, TLineMarks* marks);

    // The hints of the add just made (the marks hold its statuses).
    void Set(HintIndex index, DecimalMark decimalMark);
    void Clear();
    // The hints of the last add, taken out while a new add runs and put back when it
    // fails (after the marks: the hints belong to them), as TLineMarks::TakeAside.
    struct Aside {
        HintIndex index;
        DecimalMark decimalMark = DecimalMark::Comma;
        bool shown = false;
    };
    Aside TakeAside();
    void PutBack(Aside aside);
    std::size_t Count() const noexcept { return index_.hinted.size(); }
    // The hints of a line, none without a valid add or for a line edited since.
    LineHints At(int line);
    // The tooltip lines of a line's hints.
    QString Description(int line);

    // Puts the caret on the next (previous) line after (before) the caret line with a
    // hint or a 0 result and scrolls it into view; false when there is none.
    bool GoToNextStop(bool forward);

    // Sets the indicators of the lines around the view.
    void MarkVisible();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Modified(int position, int type, int linesAdded);
    bool Valid();
    void ClearIndicators();
    void SetColour();

    TextArea* source_;
    TLineMarks* marks_;
    HintIndex index_;
    DecimalMark decimalMark_ = DecimalMark::Comma;
    bool shown_ = false;
    int markedFirst_ = 0;
    int markedEnd_ = 0;
    bool dirty_ = false;
};

} // namespace tallora

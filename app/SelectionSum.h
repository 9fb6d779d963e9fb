// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The count and total of the lines selected in the source area, in the status bar
// ("Auswahl: 12 Zeilen · Summe: 1234,5") while there is a selection. A line counts
// when the selection holds any of its bytes; a selection that ends at the start of a
// line leaves that line out.

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>

class QLabel;
class QStatusBar;
class QTimer;

namespace tallora {

class TextArea;

// "Auswahl: 12 Zeilen · Summe: 1234,5" (total as the list writes it, code page bytes).
QString SelectionText(std::size_t lines, const std::string& total);

class TSelectionSum : public QObject {
    Q_OBJECT
public:
    // The total of the source lines [first, end) as the list writes it; empty when
    // they cannot be added.
    using Adder = std::function<std::string(std::size_t first, std::size_t end)>;

    TSelectionSum(TextArea* source, QStatusBar* bar, Adder adder);

    // Works out the selection's line count and total again now.
    void Update();
    QString Text() const;
    QLabel* Label() const noexcept { return label_; }

private:
    TextArea* source_;
    QLabel* label_;
    QTimer* later_;
    Adder adder_;
};

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status bar line after an add: how many lines, how many gave a number, how many
// gave 0, and the total as the list writes it; "veraltet" once the source or the
// option has changed since. While a long add runs it shows its progress instead.

#include <QObject>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class QAction;
class QFontMetrics;
class QLabel;
class QProgressBar;
class QStatusBar;
class QWidget;

namespace tallora {

struct AddSummary {
    std::size_t lines = 0;      // source lines
    std::size_t withNumber = 0; // lines whose value was added
    std::string total;          // the total as the sum line writes it
    std::size_t blank = 0;      // lines without a number that are empty or hold only blanks
};

// "3 Zeilen · 3 mit Zahl · 0 ohne · Summe: -34048" (counts in groups of three digits:
// "10.000.000 Zeilen"), with "veraltet · " in front when
// the list no longer matches the source, and "5 ohne, 2 davon leer" where blank lines
// are among the lines without a number.
// What an add shows beside its counts: the lines with a hint (" · 7 Hinweise" behind
// the total), the chosen column (before the counts).
struct SummaryExtras {
    std::size_t hints = 0;
    QString column; // "Spalte 5 „Betrag“"; empty for whole lines
};

QString SummaryText(const AddSummary& summary, bool outOfDate, const SummaryExtras& extras = {});

// The summary line as it fits width pixels in the font: the counts give way, from the
// last to the first, so that the total stays in view.
QString FittedSummaryText(const AddSummary& summary, bool outOfDate, const QFontMetrics& metrics, int width,
                          const SummaryExtras& extras = {});

// The total as the result list writes it: the text after "Summe: " in its last line
// (the lines end in CR LF or LF). Empty when the list has no sum line.
std::string ListTotal(std::string_view resultList);

class TStatusSummary : public QObject {
    Q_OBJECT
public:
    // Puts a label and a (hidden) progress bar into the status bar. The copy action
    // ("Summe kopieren", Ctrl+Shift+C) works in window, which should add it to the
    // context menus that offer it.
    TStatusSummary(QStatusBar* bar, QWidget* window);

    void Show(const AddSummary& summary, const SummaryExtras& extras = {}); // a fresh list
    void SetOutOfDate();                                                    // the list no longer matches the source
    void Clear();
    // The summary of the last add, taken out while a new add runs and put back, out of
    // date or not as it was, when that add fails and its list is shown again.
    struct Aside {
        AddSummary summary;
        SummaryExtras extras;
        bool shown = false;
        bool outOfDate = false;
    };
    Aside TakeAside();
    void PutBack(Aside aside);
    bool OutOfDate() const noexcept { return outOfDate_; }
    bool HasTotal() const noexcept { return shown_; }
    // The whole summary line (or the caption of the work in progress).
    QString Text() const;
    // What the status bar shows of it at its present width.
    QString ShownText() const;
    QString Total() const;
    // Puts the total on the clipboard (nothing without a list or while it is out of
    // date).
    void CopyTotal() const;
    QAction* CopyAction() const noexcept { return copy_; }

    // A long piece of work: a caption and a bar that fills up to total.
    void BeginWork(const QString& caption, std::size_t total);
    void SetWorkDone(std::size_t done);
    void EndWork();
    bool Working() const noexcept { return working_; }
    QProgressBar* ProgressBar() const noexcept { return progress_; }

protected:
    // The line is fitted to the label again when the label's width changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refresh();

    QStatusBar* bar_;
    QLabel* label_;
    QProgressBar* progress_;
    QAction* copy_;
    AddSummary summary_;
    SummaryExtras extras_;
    bool shown_ = false;
    bool outOfDate_ = false;
    bool working_ = false;
    std::size_t workTotal_ = 0;
};

} // namespace tallora

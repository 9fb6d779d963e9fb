// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusSummary.h"

#include "app/TextArea.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>

namespace tallora {

namespace {

// A count with its digits in groups of three, as German writes them: "10.000.000".
QString Grouped(std::size_t n)
{
    QString digits = QString::number(static_cast<qulonglong>(n));
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char('.'));
    return digits;
}

// The parts of the summary line, in the order in which they give way to a narrow bar:
// the counts from the last to the first; the out-of-date mark and the total stay.
struct SummaryParts {
    QString mark;   // "veraltet", or empty
    QString column; // the chosen column, or empty
    QStringList counts;
    QString total;
    QString hints; // "7 Hinweise", or empty
    QString Joined(qsizetype countsShown) const
    {
        QStringList parts;
        if (!mark.isEmpty())
            parts << mark;
        if (!column.isEmpty())
            parts << column;
        parts << counts.mid(0, countsShown) << total;
        if (!hints.isEmpty())
            parts << hints;
        return parts.join(QStringLiteral(" \u00B7 "));
    }
};

SummaryParts PartsOf(const AddSummary& summary, bool outOfDate, const SummaryExtras& extras)
{
    SummaryParts parts;
    if (outOfDate)
        parts.mark = QStringLiteral("veraltet");
    parts.column = extras.column;
    if (extras.hints > 0)
        parts.hints =
            Grouped(extras.hints) + (extras.hints == 1 ? QStringLiteral(" Hinweis") : QStringLiteral(" Hinweise"));
    parts.counts << Grouped(summary.lines) + QString::fromUtf8(summary.lines == 1 ? " Zeile" : " Zeilen");
    parts.counts << Grouped(summary.withNumber) + QStringLiteral(" mit Zahl");
    QString without = Grouped(summary.lines - std::min(summary.lines, summary.withNumber)) + QStringLiteral(" ohne");
    if (summary.blank > 0)
        without += QStringLiteral(", ") + Grouped(summary.blank) + QStringLiteral(" davon leer");
    parts.counts << without;
    parts.total = QStringLiteral("Summe: ") + AreaBytesAsText(summary.total);
    return parts;
}

} // namespace

QString SummaryText(const AddSummary& summary, bool outOfDate, const SummaryExtras& extras)
{
    const SummaryParts parts = PartsOf(summary, outOfDate, extras);
    return parts.Joined(parts.counts.size());
}

QString FittedSummaryText(const AddSummary& summary, bool outOfDate, const QFontMetrics& metrics, int width,
                          const SummaryExtras& extras)
{
    const SummaryParts parts = PartsOf(summary, outOfDate, extras);
    for (qsizetype shown = parts.counts.size(); shown > 0; --shown) {
        const QString text = parts.Joined(shown);
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    }
    return parts.Joined(0);
}

std::string ListTotal(std::string_view list)
{
    while (!list.empty() && (list.back() == '\n' || list.back() == '\r'))
        list.remove_suffix(1);
    const std::size_t lineStart = list.find_last_of("\r\n");
    std::string_view last = lineStart == std::string_view::npos ? list : list.substr(lineStart + 1);
    constexpr std::string_view kSum = "Summe: ";
    if (last.substr(0, kSum.size()) != kSum)
        return {};
    last.remove_prefix(kSum.size());
    return std::string(last);
}

TStatusSummary::TStatusSummary(QStatusBar* bar, QWidget* window) : QObject(bar), bar_(bar)
{
    label_ = new QLabel(bar);
    label_->setObjectName(QStringLiteral("StatusSummary"));
    label_->setContextMenuPolicy(Qt::NoContextMenu); // the status bar's menu serves it
    // Named also while it is empty; screen readers get the summary as its description.
    label_->setAccessibleName(QStringLiteral("Zusammenfassung"));
    // The label takes the room the bar has, however narrow, and fits the line to it.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->installEventFilter(this);
    bar->addWidget(label_, 1);
    // Hidden until there is something to show: the classic look draws a sunken panel
    // around every shown item, and the bar at start is an empty one.
    label_->hide();
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("StatusProgress"));
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(12);
    progress_->setMaximumWidth(160);
    progress_->setAccessibleName(QStringLiteral("Fortschritt der Addition"));
    progress_->hide();
    bar->addPermanentWidget(progress_);

    copy_ = new QAction(QStringLiteral("Summe kopieren"), window);
    copy_->setObjectName(QStringLiteral("CopyTotal"));
    copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copy_->setShortcutContext(Qt::WindowShortcut);
    copy_->setEnabled(false);
    window->addAction(copy_);
    connect(copy_, &QAction::triggered, this, [this] { CopyTotal(); });

    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(bar_);
        menu.addAction(copy_);
        menu.exec(bar_->mapToGlobal(pos));
    });
}

void TStatusSummary::Show(const AddSummary& summary, const SummaryExtras& extras)
{
    summary_ = summary;
    extras_ = extras;
    shown_ = true;
    outOfDate_ = false;
    Refresh();
}

void TStatusSummary::SetOutOfDate()
{
    if (!shown_ || outOfDate_)
        return;
    outOfDate_ = true;
    Refresh();
}

void TStatusSummary::Clear()
{
    shown_ = false;
    outOfDate_ = false;
    summary_ = {};
    extras_ = {};
    Refresh();
}

TStatusSummary::Aside TStatusSummary::TakeAside()
{
    Aside aside{std::move(summary_), std::move(extras_), shown_, outOfDate_};
    Clear();
    return aside;
}

void TStatusSummary::PutBack(Aside aside)
{
    summary_ = std::move(aside.summary);
    extras_ = std::move(aside.extras);
    shown_ = aside.shown;
    outOfDate_ = aside.outOfDate;
    Refresh();
}

QString TStatusSummary::Text() const
{
    return working_ ? label_->text() : shown_ ? SummaryText(summary_, outOfDate_, extras_) : QString();
}

QString TStatusSummary::ShownText() const
{
    return label_->text();
}

bool TStatusSummary::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == label_ && event->type() == QEvent::Resize && shown_ && !working_)
        label_->setText(
            FittedSummaryText(summary_, outOfDate_, label_->fontMetrics(), label_->contentsRect().width(), extras_));
    return QObject::eventFilter(watched, event);
}

QString TStatusSummary::Total() const
{
    return shown_ ? AreaBytesAsText(summary_.total) : QString();
}

void TStatusSummary::CopyTotal() const
{
    if (shown_ && !outOfDate_)
        QGuiApplication::clipboard()->setText(Total());
}

void TStatusSummary::BeginWork(const QString& caption, std::size_t total)
{
    working_ = true;
    workTotal_ = total;
    label_->setText(caption);
    label_->setAccessibleDescription(caption);
    label_->show();
    // A bar of up to 1000 steps: a count of lines may not fit an int.
    progress_->setRange(0, total == 0 ? 0 : 1000);
    progress_->setValue(0);
    progress_->show();
}

void TStatusSummary::SetWorkDone(std::size_t done)
{
    if (!working_ || workTotal_ == 0)
        return;
    progress_->setValue(static_cast<int>(std::min<std::size_t>(done, workTotal_) * 1000 / workTotal_));
}

void TStatusSummary::EndWork()
{
    working_ = false;
    progress_->hide();
    Refresh();
}

void TStatusSummary::Refresh()
{
    // An out-of-date total is no longer the text's: it is not offered for copying.
    copy_->setEnabled(shown_ && !outOfDate_);
    label_->setVisible(shown_ || working_);
    if (working_)
        return;
    label_->setText(
        shown_ ? FittedSummaryText(summary_, outOfDate_, label_->fontMetrics(), label_->contentsRect().width(), extras_)
               : QString());
    // Screen readers get the whole line.
    label_->setAccessibleDescription(Text());
}

} // namespace tallora

#include "app/StatusSummary.h"

#include "app/TextArea.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>

namespace tallora {

namespace {

QString Count(std::size_t n, const char* one, const char* many)
{
    return QString::number(static_cast<qulonglong>(n)) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

} // namespace

QString SummaryText(const AddSummary& summary, bool outOfDate, const SummaryExtras& extras)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    QString text;
    if (outOfDate)
        text = QStringLiteral("veraltet") + dot;
    if (!extras.column.isEmpty())
        text += extras.column + dot;
    text += Count(summary.lines, "Zeile", "Zeilen") + dot;
    text += QString::number(static_cast<qulonglong>(summary.withNumber)) + QStringLiteral(" mit Zahl") + dot;
    text += QString::number(static_cast<qulonglong>(summary.lines - std::min(summary.lines, summary.withNumber))) +
        QStringLiteral(" ohne") + dot;
    text += QStringLiteral("Summe: ") + AreaBytesAsText(summary.total);
    if (extras.hints > 0)
        text += dot + Count(extras.hints, "Hinweis", "Hinweise");
    return text;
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
    bar->addWidget(label_, 1);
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

QString TStatusSummary::Text() const
{
    return label_->text();
}

QString TStatusSummary::Total() const
{
    return shown_ ? AreaBytesAsText(summary_.total) : QString();
}

void TStatusSummary::CopyTotal() const
{
    if (shown_)
        QGuiApplication::clipboard()->setText(Total());
}

void TStatusSummary::BeginWork(const QString& caption, std::size_t total)
{
    working_ = true;
    workTotal_ = total;
    label_->setText(caption);
    label_->setAccessibleDescription(caption);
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
    copy_->setEnabled(shown_);
    if (working_)
        return;
    label_->setText(shown_ ? SummaryText(summary_, outOfDate_, extras_) : QString());
    label_->setAccessibleDescription(label_->text());
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SelectionSum.h"

#include "app/TextArea.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace tallora {

// Keeps a status bar label that tells how many source lines the selection touches and what they
// add up to. Scintilla's update notice starts a timer, whose timeout calls Update; that turns the
// selection into a line range, asks the adder callback for the total, and shows or hides the
// label.
QString SelectionText(std::size_t lines, const std::string& total)
{
    return QStringLiteral("Auswahl: %1 %2 \u00B7 Summe: ")
               .arg(static_cast<qulonglong>(lines))
               .arg(lines == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen")) +
        AreaBytesAsText(total);
}

TSelectionSum::TSelectionSum(TextArea* source, QStatusBar* bar, Adder adder)
    : QObject(bar), source_(source), adder_(std::move(adder))
{
    label_ = new QLabel(bar);
    label_->setObjectName(QStringLiteral("SelectionSummary"));
    label_->setAccessibleName(QStringLiteral("Auswahl"));
    label_->setContextMenuPolicy(Qt::NoContextMenu);
    label_->hide();
    bar->addPermanentWidget(label_);
    // A selection dragged with the mouse changes at every step: added once it rests.
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    // With no delay, the timeout comes once control is back in the event loop; notices arriving
    // before then restart the timer and end in one Update.
    later_->setInterval(0);
    connect(later_, &QTimer::timeout, this, [this] { Update(); });
    connect(source, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        // Edited text can change the total while the selection stays put, so content changes count
        // too.
        if (updated & (QsciScintillaBase::SC_UPDATE_SELECTION | QsciScintillaBase::SC_UPDATE_CONTENT))
            later_->start();
    });
}

void TSelectionSum::Update()
{
    // A direct call makes a pending timeout needless.
    later_->stop();
    const long start = source_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long end = source_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    if (start == end) {
        label_->hide();
        label_->clear();
        return;
    }
    const auto lineOf = [this](long position) {
        return static_cast<std::size_t>(
            source_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    };
    const std::size_t first = lineOf(start);
    std::size_t last = lineOf(end);
    if (last > first && source_->LineStartPosition(static_cast<int>(last)) == end)
        --last;
    const std::string total = adder_ ? adder_(first, last + 1) : std::string();
    if (total.empty()) {
        label_->hide();
        label_->clear();
        return;
    }
    label_->setText(SelectionText(last + 1 - first, total));
    label_->setAccessibleDescription(label_->text());
    label_->show();
}

QString TSelectionSum::Text() const
{
    // isHidden() reports only the label's own hiding, so the text is returned even while the
    // window is not shown.
    return label_->isHidden() ? QString() : label_->text();
}

} // namespace tallora

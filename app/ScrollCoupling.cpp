// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ScrollCoupling.h"

#include "app/TextArea.h"

#include <QPalette>
#include <QScrollBar>

namespace tallora {

TScrollCoupling::TScrollCoupling(TextArea* source, TextArea* results)
    : QObject(source), source_(source), results_(results)
{
    connect(source->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FollowScroll(source_, results_); });
    connect(results->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FollowScroll(results_, source_); });
    // Scrolling that Scintilla does itself (keys, the wheel, the caret) moves the
    // scroll bar without its signal: it is reported with the next view update.
    connect(source, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & QsciScintillaBase::SC_UPDATE_V_SCROLL)
            FollowScroll(source_, results_);
    });
    connect(results, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & QsciScintillaBase::SC_UPDATE_V_SCROLL)
            FollowScroll(results_, source_);
    });
    connect(source, &QsciScintilla::cursorPositionChanged, this, [this] { FollowCaret(source_, results_); });
    connect(results, &QsciScintilla::cursorPositionChanged, this, [this] { FollowCaret(results_, source_); });
}

void TScrollCoupling::FollowScroll(TextArea* from, TextArea* to)
{
    if (following_)
        return;
    following_ = true;
    const int line = from->FirstVisibleLine();
    if (to->FirstVisibleLine() != line)
        to->SetFirstVisibleLine(line);
    following_ = false;
}

void TScrollCoupling::FollowCaret(TextArea* from, TextArea* to)
{
    if (following_)
        return;
    const int line = from->CaretLine();
    // The sum line has no source line, and a source line past the list has no result.
    if (to->CaretLine() == line || !to->HasListLine(line))
        return;
    following_ = true;
    to->PutCaretOnLine(line);
    // Scintilla redraws a caret move of an area without the focus only in part: the
    // band would stay off the caret's line (after a drop into the other area, say).
    to->viewport()->update();
    // A result line picked in the list: the source line is shown from its start.
    if (to == source_ && to->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET) > 0)
        to->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0UL);
    following_ = false;
}

void TScrollCoupling::Align()
{
    // From the first list on, the current line shows in both areas as a quiet band.
    for (TextArea* area : {source_, results_})
        area->ShowCurrentLine();
    following_ = true;
    results_->SetFirstVisibleLine(source_->FirstVisibleLine());
    const int line = source_->CaretLine();
    if (results_->HasListLine(line))
        results_->PutCaretOnLine(line);
    following_ = false;
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Couples the source area and the result area line by line: they scroll together
// vertically (each keeps its own horizontal scroll), the caret line of either is the
// current line of both, and a click in a result line puts the source area's caret
// on its source line.

#include <QObject>

namespace tallora {

class TextArea;

class TScrollCoupling : public QObject {
    Q_OBJECT
public:
    TScrollCoupling(TextArea* source, TextArea* results);

    // Scrolls the result area to the source area's first visible line and puts its
    // caret on the source area's caret line (after the result list was replaced); from
    // the first call on, both areas show their caret line as the current line.
    void Align();

private:
    void FollowScroll(TextArea* from, TextArea* to);
    void FollowCaret(TextArea* from, TextArea* to);

    TextArea* source_;
    TextArea* results_;
    bool following_ = false; // a change made here, not by the user
};

} // namespace tallora

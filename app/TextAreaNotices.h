// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inside the text area's own files: its changes made without modification notices.

#include "app/TextArea.h"

namespace tallora {

// Modification notices off for a change the program makes itself: QScintilla's
// handling of each notice converts the inserted text to a QString and measures its
// place from the start of the text, which makes bulk inserts slow and large.
class TextArea::NoticesOff {
public:
    explicit NoticesOff(TextArea& area) : area_(area), mask_(area.SendScintilla(SCI_GETMODEVENTMASK))
    {
        area_.SendScintilla(SCI_SETMODEVENTMASK, 0UL);
    }
    ~NoticesOff()
    {
        area_.SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask_));
        area_.DropLineIndex();
    }
    NoticesOff(const NoticesOff&) = delete;
    NoticesOff& operator=(const NoticesOff&) = delete;

private:
    TextArea& area_;
    long mask_;
};

} // namespace tallora

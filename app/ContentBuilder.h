// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text area's new content, built piece by piece away from the view.

#include "app/TextArea.h"

#include <cstddef>
#include <string_view>

namespace tallora {

// Builds a new content piece by piece, away from the view, and puts it in place of the
// content in one step, as ReplaceContent does. Until Commit the area is as it was (its
// Bytes stay valid); a builder destroyed uncommitted leaves no trace.
class TextArea::ContentBuilder {
public:
    // Takes room for sizeHint bytes at once (more are taken as they come).
    ContentBuilder(TextArea& area, std::size_t sizeHint);
    ~ContentBuilder();
    ContentBuilder(const ContentBuilder&) = delete;
    ContentBuilder& operator=(const ContentBuilder&) = delete;
    // The bytes hold no NUL. Throws FileError(kCapacityMessage) when the memory
    // runs out; the area is untouched.
    void Append(std::string_view bytes);
    // Throws FileError(kCapacityMessage) when the view cannot take the new
    // content; the area is then as it was, caret and view included.
    void Commit();

private:
    TextArea& area_;
    void* loader_ = nullptr; // Scintilla's loader of the new document
};

} // namespace tallora

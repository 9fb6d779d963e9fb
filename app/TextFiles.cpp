#include "app/TextFiles.h"

#include "app/TextArea.h"
#include "platform/FileAccess.h"
#include "summing/LineList.h"

#include <new>

namespace tallora {

void LoadTextFile(TextArea& area, const std::string& path) {
    std::string text;
    try {
        // The file is open (under its shared lock) only inside ReadWholeFile.
        text = NormalizeLineBreaks(ReadWholeFile(path));
    } catch (const std::bad_alloc&) {
        throw FileError(kCapacityMessage);
    }
    TextArea::DrawingPause pause(area);
    // The same text: content, caret and scroll position stay as they are. (A text
    // with a NUL never equals a content, which holds none.)
    if (text == area.Bytes()) return;
    area.ReplaceContent(text);  // up to its first NUL
}

void SaveTextFile(const TextArea& area, const std::string& path) {
    WriteWholeFile(path, area.Bytes());
}

} // namespace tallora

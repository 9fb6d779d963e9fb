#include "app/TextFiles.h"

#include "app/TextArea.h"
#include "platform/FileAccess.h"
#include "summing/LineList.h"

#include <new>
#include <utility>

namespace tallora {

void LoadTextFile(TextArea& area, const std::string& path) {
    std::string text;
    bool cutAtNul = false;
    try {
        // The file is open (under its shared lock) only inside ReadFileText, which
        // reads no further than the first NUL: nothing after it reaches the area.
        FileText file = ReadFileText(path);
        cutAtNul = file.CutAtNul;
        text = NormalizeLineBreaks(std::move(file.Bytes));
    } catch (const std::bad_alloc&) {
        throw FileError(kCapacityMessage);
    }
    TextArea::DrawingPause pause(area);
    // The same text: content, caret and scroll position stay as they are. (A text
    // that a NUL ended never equals a content, as the file's text with the NUL and
    // what follows it would not.)
    if (!cutAtNul && text == area.Bytes()) return;
    area.ReplaceContent(text);
}

void SaveTextFile(const TextArea& area, const std::string& path) {
    WriteWholeFile(path, area.Bytes());
}

} // namespace tallora

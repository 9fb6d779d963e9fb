// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TextFiles.h"

#include "app/ContentBuilder.h"
#include "app/TextArea.h"
#include "platform/FileAccess.h"
#include "summing/LineList.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace tallora {

bool LoadTextFile(TextArea& area, const std::string& path)
{
    // The file is read block by block up to its first NUL, its line breaks normalised
    // on the way, and the blocks go straight into the area's new document: no copy of
    // the whole text is made on this side. While the text equals the area's content
    // nothing is built; at the first difference the equal part is taken from the
    // content itself. The file stays open under its shared lock until the end.
    try {
        TextFileReader file(path);
        // Refused by its size before any room is taken for it (its text could still
        // end early at a NUL, but the room below is taken from the size).
        if (file.FileSize() >= static_cast<std::size_t>(kMaxFileBytes))
            throw FileError(OpenFailedMessage(path));
        TextArea::DrawingPause pause(area);
        const std::string_view current = area.Bytes();
        std::optional<TextArea::ContentBuilder> builder;
        std::size_t same = 0; // bytes of the new text equal to the content so far
        auto differ = [&](std::size_t piece) {
            // Room for the text, taken at once (Scintilla fills it with zeros, so room
            // beyond the text is memory spent): when the end of the text has been read,
            // what came so far; else the file's size, grown by the share of added CRs
            // seen so far and a little more. Scintilla grows it when the rest of the
            // file adds more.
            std::size_t room = same + piece + 2;
            if (!file.AtEnd() && file.BytesRead() > 0) {
                const double growth = static_cast<double>(room) / static_cast<double>(file.BytesRead());
                room = std::max(room,
                                static_cast<std::size_t>(static_cast<double>(file.FileSize()) * growth * 1.01) + 4096);
                // Never more at once than a text may have; Scintilla grows it if needed.
                room = std::min(room, static_cast<std::size_t>(kMaxFileBytes));
            }
            builder.emplace(area, room);
            builder->Append(current.substr(0, same));
        };
        auto take = [&](std::string_view piece) {
            if (piece.empty())
                return;
            if (!builder) {
                if (current.size() - same >= piece.size() &&
                    std::memcmp(current.data() + same, piece.data(), piece.size()) == 0) {
                    same += piece.size();
                    return;
                }
                differ(piece.size());
            }
            builder->Append(piece);
        };
        LineBreakNormaliser normaliser;
        std::string normalised;
        normalised.reserve(2 * TextFileReader::kBlockBytes);
        for (std::string_view block = file.Next(); !block.empty(); block = file.Next()) {
            normalised.clear();
            normaliser.Append(block, normalised);
            take(normalised);
        }
        normalised.clear();
        normaliser.Finish(normalised);
        take(normalised);
        // The same text: content, caret and scroll position stay as they are. A text
        // that a NUL ended never equals a content, as the file's text with the NUL and
        // what follows it would not.
        if (!builder && (same != current.size() || file.CutAtNul()))
            differ(0);
        if (!builder)
            return false;
        builder->Commit();
        return true;
    } catch (const std::bad_alloc&) {
        throw FileError(kCapacityMessage);
    }
}

void SaveTextFile(const TextArea& area, const std::string& path)
{
    WriteWholeFile(path, area.Bytes());
}

} // namespace tallora

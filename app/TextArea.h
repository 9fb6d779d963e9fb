#pragma once
// A multi-line plain text area on Scintilla's byte buffer: CR LF line breaks, no
// wrapping, both scroll bars, bytes in the locale's code page, never converted.

#include <Qsci/qsciscintilla.h>

#include "platform/FileAccess.h"
#include "summing/LineList.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallora {

class TextArea : public QsciScintilla {
    Q_OBJECT
public:
    explicit TextArea(QWidget* parent = nullptr);
    ~TextArea() override;

    // The line list of the content (cut at every CR LF, no empty last piece).
    int LineCount() const;
    // Line index without its break, at most 4096 bytes; no copy of the whole text.
    std::string LineAt(int index) const;
    void ClearLines();
    void AppendLine(std::string_view line);
    std::string AreaText() const;

    // The whole content as one contiguous view; valid until the next change.
    std::string_view Bytes() const;
    // Replaces the whole content in one step (up to the first NUL). Throws
    // FileError("Text überschreitet Memo-Kapazität") when the area cannot take it.
    void ReplaceContent(std::string_view bytes);
    // Builds a new content piece by piece, away from the view, and puts it in place of
    // the content in one step, as ReplaceContent does. Until Commit the area is as it
    // was (its Bytes stay valid); a builder destroyed uncommitted leaves no trace.
    class ContentBuilder {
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
        void* loader_ = nullptr;  // Scintilla's loader of the new document
    };

    // Puts a block of lines, each already followed by CR LF, in place of the content:
    // the same bytes as ClearLines and one AppendLine per line, in one step.
    void SetResultLines(std::string_view linesWithBreaks);

    // Drawing stays off from the first SuspendDrawing to the matching ResumeDrawing,
    // which redraws the area once. Calls nest.
    void SuspendDrawing();
    void ResumeDrawing();
    class DrawingPause {
    public:
        explicit DrawingPause(TextArea& area) : area_(area) { area_.SuspendDrawing(); }
        ~DrawingPause() { area_.ResumeDrawing(); }
        DrawingPause(const DrawingPause&) = delete;
        DrawingPause& operator=(const DrawingPause&) = delete;

    private:
        TextArea& area_;
    };

private:
    class NoticesOff;
    void ContentModified(int position, int modificationType);
    const LineList& Lines() const;
    void DropLineIndex();
    // Inserts bytes at the end of the content, caret and view staying where they are.
    void AppendBytes(std::string_view bytes);

    mutable std::optional<LineList> lines_;  // dropped on every change of the content
    int drawingPauses_ = 0;
    void* originalDocument_ = nullptr;  // the view's first Scintilla document
};

// kCapacityMessage (platform/FileAccess.h) is the message of a text that an area
// cannot take, also when loading it runs out of memory.

// Whether the system code page (the locale's charset, SystemCodePage) is UTF-8;
// otherwise the text areas run in Scintilla's 8-bit mode.
bool LocaleIsUtf8();

} // namespace tallora

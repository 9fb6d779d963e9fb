#pragma once
// A multi-line plain text area on Scintilla's byte buffer: CR LF line breaks, no
// wrapping, both scroll bars, bytes in the locale's code page, never converted.

#include <Qsci/qsciscintilla.h>

#include "platform/FileAccess.h"
#include "summing/LineList.h"

#include <QString>

#include <array>
#include <unordered_map>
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
        void* loader_ = nullptr; // Scintilla's loader of the new document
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

    // The view: lines as Scintilla shows them (the line list's lines; an empty last
    // piece is a view line too), without building the line list.
    int ViewLineCount() const;
    int FirstVisibleLine() const;
    void SetFirstVisibleLine(int line);
    int LinesOnScreen() const;
    int CaretLine() const;
    // Whether the line list holds this line (the empty last piece is none).
    bool HasListLine(int line) const;
    // Puts an empty selection at the start of the line; the view does not scroll.
    void PutCaretOnLine(int line);
    // Offset of the line's first byte in the content.
    long LineStartPosition(int line) const;
    // The line's bytes as the line list gives them (at most 4096, without its break),
    // read in place; valid until the next change. Unlike Bytes() it leaves Scintilla's
    // gap where it is, so it stays cheap while the user types in a large text.
    std::string_view ViewLineBytes(int line) const;
    // Appends bytes (no NUL) at the end as the program's own change, in pieces as they
    // come: no undo step and no modification notices; caret and view stay. False
    // when the area cannot take them (the content is then as before the call).
    bool AppendResultBytes(std::string_view bytes);
    // After the last piece: no undo history, caret and view at the start, as after
    // ReplaceContent.
    void FinishResultBytes();
    // The caret line drawn on a band of the palette's highlight in its base (see
    // CurrentLineBand), also without the focus.
    void ShowCurrentLine();
    // The whole text (the areas have one style) in the out-of-date grey of the palette
    // (see OutOfDateText), without the current-line band; or back in the palette's text.
    void SetOutOfDate(bool outOfDate);
    bool OutOfDate() const noexcept { return outOfDate_; }

protected:
    // In an 8-bit locale typed, pasted and dropped text goes into the area in the
    // locale's code page, and copied bytes leave it decoded from it.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;
    // The viewport: the bytes whose code page character is not the Latin-1 one are
    // drawn again over what Scintilla drew. At a fractional scale factor the area's own
    // paint event draws its frame on whole device pixels, so it stays visible.
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // A changed palette (the desktop's colour settings) is taken over: ground, text,
    // caret, selection and the current-line band.
    void changeEvent(QEvent* event) override;

private:
    class NoticesOff;
    // Only the keys of a plain text field stay bound: caret movement, selection,
    // undo/redo, cut/copy/paste/delete, select-all, Enter and Escape.
    void KeepPlainTextKeys();
    // In an 8-bit locale: the table of the code page's characters.
    void SetUpCodePage();
    // Text in the code page's bytes; a character it lacks becomes '?'.
    QByteArray EncodeForArea(const QString& text) const;
    QString DecodeFromArea(const QByteArray& bytes) const;
    void InsertTyped(const QString& text);
    void DrawCodePageCharacters(QPaintEvent* event);
    // The colours of the palette as the area draws with them.
    void ApplyColours();
    // The style's frame at a whole scale factor, the area's own at a fractional one.
    void FitFrameToScale();
    void DrawFrame();

    void ContentModified(int position, int modificationType);
    const LineList& Lines() const;
    void DropLineIndex();
    // Inserts bytes at the end of the content, caret and view staying where they are.
    void AppendBytes(std::string_view bytes);

    mutable std::optional<LineList> lines_; // dropped on every change of the content
    int drawingPauses_ = 0;
    bool ownFrame_ = false; // the frame is drawn by DrawFrame, not by the style
    bool currentLine_ = false;
    bool outOfDate_ = false;
    void* originalDocument_ = nullptr; // the view's first Scintilla document
    // Set in an 8-bit locale whose charset the toolkit knows: each byte's character,
    // and whether it differs from the Latin-1 character Scintilla draws for it.
    bool codePageMapped_ = false;
    std::array<char16_t, 256> codePageChars_{};
    std::unordered_map<char16_t, char> codePageBytes_; // each character's (first) byte
    std::array<bool, 256> drawnWrong_{};
};

// kCapacityMessage (platform/FileAccess.h) is the message of a text that an area
// cannot take, also when loading it runs out of memory.

// Whether the system code page (the locale's charset, SystemCodePage) is UTF-8;
// otherwise the text areas run in Scintilla's 8-bit mode.
bool LocaleIsUtf8();

// Bytes of the areas' code page as text for the user interface (tooltips, status
// bar, clipboard).
QString AreaBytesAsText(std::string_view bytes);

} // namespace tallora

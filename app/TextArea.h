// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A multi-line plain text area on Scintilla's byte buffer: CR LF line breaks, no
// wrapping, both scroll bars, bytes in the locale's code page, never converted.

#include <Qsci/qsciscintilla.h>

#include "app/CodePage.h"
#include "platform/FileAccess.h"
#include "summing/LineList.h"

#include <QString>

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
    // Builds a new content away from the view and puts it in place in one step
    // (app/ContentBuilder.h).
    class ContentBuilder;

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
    // when the area cannot take them: for their size, the content is then as before
    // the call; for want of memory (RefusedForMemory), Scintilla's buffers may be left
    // inconsistent, and the content must be dropped unchanged (RestoreContentSetAside).
    bool AppendResultBytes(std::string_view bytes);
    // Whether the last refused AppendResultBytes was refused for want of memory.
    bool RefusedForMemory() const noexcept { return refusedForMemory_; }
    // After the last piece: no undo history, caret and view at the start, as after
    // ReplaceContent.
    void FinishResultBytes();

    // An emptied area whose content can come back: SetContentAside shows an empty
    // content and keeps the current one (with its caret, view and undo history) until
    // RestoreContentSetAside puts it back or DropContentSetAside lets it go. Throws
    // std::bad_alloc when the area cannot be emptied so; it is then unchanged.
    void SetContentAside();
    void RestoreContentSetAside();
    void DropContentSetAside();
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
    // Keys type as in a plain Qt text field: Ctrl or Ctrl+Shift with a key types nothing.
    void keyPressEvent(QKeyEvent* event) override;
    // No rectangular selection: Alt with the mouse selects as without it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;
    // The viewport: the bytes whose code page character is not the Latin-1 one are
    // drawn again over what Scintilla drew. At a fractional scale factor the area's own
    // paint event draws its frame on whole device pixels, so it stays visible.
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // After dropped text the caret and its line's band stand where the text went in,
    // not where the drag was last seen.
    void dropEvent(QDropEvent* event) override;
    // A changed palette (the desktop's colour settings) is taken over: ground, text,
    // caret, selection and the current-line band.
    void changeEvent(QEvent* event) override;

private:
    class NoticesOff;
    // Only the keys of a plain text field stay bound: caret movement, selection (no
    // rectangular one), undo/redo, cut/copy/paste/delete, select-all, Enter and Escape.
    void KeepPlainTextKeys();
    void InsertTyped(const QString& text);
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
    bool refusedForMemory_ = false;
    void* asideDocument_ = nullptr; // SetContentAside's document, with the view's place in it
    long asideAnchor_ = 0, asideCaret_ = 0, asideFirstLine_ = 0, asideXOffset_ = 0;
    void* originalDocument_ = nullptr; // the view's first Scintilla document
    const AreaCodePage codePage_;      // mapped in an 8-bit locale whose charset the toolkit knows
};

// kCapacityMessage (platform/FileAccess.h) is the message of a text that an area
// cannot take, also when loading it runs out of memory.

} // namespace tallora

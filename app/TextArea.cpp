// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TextArea.h"

#include "app/AreaColours.h"
#include "app/ContentBuilder.h"
#include "app/TextAreaNotices.h"

#include "platform/Application.h"
#include "platform/FileAccess.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QDropEvent>
#include <QFont>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace tallora {

TextArea::TextArea(QWidget* parent) : QsciScintilla(parent)
{
    // A document without style bytes: plain text needs none, and a large text then
    // takes half the memory. The view's first document is kept alive and shown again
    // before the base class goes, so QScintilla's own record of it stays true.
    originalDocument_ = SendScintillaPtrResult(SCI_GETDOCPOINTER);
    if (originalDocument_) {
        SendScintilla(SCI_ADDREFDOCUMENT, 0UL, originalDocument_);
        const long created = SendScintilla(SCI_CREATEDOCUMENT, 0UL, static_cast<long>(SC_DOCUMENTOPTION_STYLES_NONE));
        if (void* document = reinterpret_cast<void*>(static_cast<std::intptr_t>(created))) {
            SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
            SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document); // the view holds it now
        }
    }

    // A plain text control: no lexer, no margins, no folding, no wrapping.
    setLexer(nullptr);
    setMargins(0);
    setFolding(NoFoldStyle);
    setWrapMode(WrapNone);
    setAutoIndent(false);
    setBraceMatching(NoBraceMatch);
    setAutoCompletionSource(AcsNone);
    setCaretLineVisible(false);
    setIndentationGuides(false);
    setEolVisibility(false);
    setWhitespaceVisibility(WsInvisible);
    // The areas show no annotations. While they are displayable Scintilla sets every
    // line's height from its annotation each time a document is put into the view
    // (44 ms for a 10M-line text); with none there is nothing to draw either way.
    setAnnotationDisplay(AnnotationHidden);

    // Enter inserts CR LF; pasted or dropped text has its line ends converted.
    setEolMode(EolWindows);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1UL);

    // The bytes are those of the locale's code page and are never converted.
    if (LocaleIsUtf8())
        setUtf8(true);
    else
        SendScintilla(SCI_SETCODEPAGE, 0UL);

    // Scintilla sizes its fonts in points: a pixel-sized font would come out tiny.
    QFont font = FormFont();
    if (font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / logicalDpiY());
    setFont(font);

    // Both scroll bars; the horizontal one spans the widest line seen so far.
    SendScintilla(SCI_SETHSCROLLBAR, 1UL);
    SendScintilla(SCI_SETVSCROLLBAR, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    KeepPlainTextKeys();
    FitFrameToScale();

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int, int, int, int, int, int, int) {
                ContentModified(position, type);
            });
}

TextArea::~TextArea()
{
    DropContentSetAside();
    if (originalDocument_) {
        SendScintilla(SCI_SETDOCPOINTER, 0UL, originalDocument_);
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, originalDocument_);
    }
}

void TextArea::ContentModified(int, int modificationType)
{
    if (modificationType & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE))
        DropLineIndex();
}

void TextArea::DropLineIndex()
{
    lines_.reset();
}

std::string_view TextArea::Bytes() const
{
    // Scintilla keeps its text with a gap; asking for the character pointer closes the
    // gap at the end, so the whole content is contiguous until the next change.
    const char* data = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    const long length = SendScintilla(SCI_GETLENGTH);
    if (!data || length <= 0)
        return {};
    return {data, static_cast<std::size_t>(length)};
}

const LineList& TextArea::Lines() const
{
    const std::string_view bytes = Bytes();
    if (!lines_ || lines_->Content().data() != bytes.data() || lines_->Content().size() != bytes.size())
        lines_.emplace(bytes);
    return *lines_;
}

int TextArea::LineCount() const
{
    return static_cast<int>(Lines().LineCount());
}

std::string TextArea::LineAt(int index) const
{
    if (index < 0)
        return {};
    return std::string(Lines().LineAt(static_cast<std::size_t>(index)));
}

std::string TextArea::AreaText() const
{
    return std::string(Bytes());
}

void TextArea::SuspendDrawing()
{
    if (drawingPauses_++ == 0)
        setUpdatesEnabled(false);
}

void TextArea::ResumeDrawing()
{
    if (drawingPauses_ == 0 || --drawingPauses_ != 0)
        return;
    setUpdatesEnabled(true);
    viewport()->update();
}

void TextArea::AppendBytes(std::string_view bytes)
{
    if (bytes.empty())
        return;
    NoticesOff quiet(*this);
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
}

void TextArea::ClearLines()
{
    NoticesOff quiet(*this);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
}

void TextArea::AppendLine(std::string_view line)
{
    // The text that an area holds has no NUL byte.
    line = CutAtFirstNul(line);
    const long length = SendScintilla(SCI_GETLENGTH);
    const bool endsInBreak = length >= 2 &&
        SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(length - 2)) == '\r' &&
        SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(length - 1)) == '\n';
    std::string piece;
    piece.reserve(line.size() + 2);
    if (length == 0 || endsInBreak) {
        // The empty last piece becomes the line: the line and a break go at the end.
        piece.append(line);
        piece.append("\r\n");
    } else {
        // The last line has no break: it gets one, and the new line stays without.
        piece.append("\r\n");
        piece.append(line);
    }
    AppendBytes(piece);
}

void TextArea::ReplaceContent(std::string_view bytes)
{
    // The current document stays as it is until the new one is complete, so a view into
    // the area's own bytes stays valid and a refused text leaves everything as it was.
    bytes = CutAtFirstNul(bytes);
    DrawingPause pause(*this);
    ContentBuilder builder(*this, bytes.size());
    builder.Append(bytes);
    builder.Commit();
}

void TextArea::SetResultLines(std::string_view linesWithBreaks)
{
    ReplaceContent(linesWithBreaks);
}

int TextArea::ViewLineCount() const
{
    return static_cast<int>(SendScintilla(SCI_GETLINECOUNT));
}

int TextArea::FirstVisibleLine() const
{
    return static_cast<int>(SendScintilla(SCI_GETFIRSTVISIBLELINE));
}

void TextArea::SetFirstVisibleLine(int line)
{
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(0, line)));
}

int TextArea::LinesOnScreen() const
{
    return static_cast<int>(SendScintilla(SCI_LINESONSCREEN));
}

int TextArea::CaretLine() const
{
    return static_cast<int>(
        SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(SendScintilla(SCI_GETCURRENTPOS))));
}

bool TextArea::HasListLine(int line) const
{
    const int count = ViewLineCount();
    if (line < 0 || line >= count)
        return false;
    if (line < count - 1)
        return true;
    // The last view line is a line of the list unless it is the empty last piece.
    return SendScintilla(SCI_GETLENGTH) > LineStartPosition(line);
}

void TextArea::PutCaretOnLine(int line)
{
    SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(LineStartPosition(line)));
}

long TextArea::LineStartPosition(int line) const
{
    return SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(std::max(0, line)));
}

std::string_view TextArea::ViewLineBytes(int line) const
{
    if (line < 0 || line >= ViewLineCount())
        return {};
    const long start = LineStartPosition(line);
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const long length = std::min<long>(end - start, static_cast<long>(kMaxLineBytes));
    if (length <= 0)
        return {};
    const char* data = reinterpret_cast<const char*>(
        static_cast<std::intptr_t>(SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), length)));
    if (!data)
        return {};
    return {data, static_cast<std::size_t>(length)};
}

bool TextArea::AppendResultBytes(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    const long before = SendScintilla(SCI_GETLENGTH);
    bool refused = false;
    SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    try {
        AppendBytes(bytes);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    const long status = SendScintilla(SCI_GETSTATUS);
    if (refused || status != SC_STATUS_OK || SendScintilla(SCI_GETLENGTH) != before + static_cast<long>(bytes.size())) {
        // Scintilla reports a failed allocation in its status; a piece silently not
        // taken (the positions would pass the document's range) is one of size.
        refusedForMemory_ = refused || status == SC_STATUS_BADALLOC;
        SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
        // A buffer of Scintilla's that failed to grow keeps the size it was to have:
        // the document must not be changed again, only dropped.
        if (refusedForMemory_)
            return false;
        // Back to the content before the piece.
        const long now = SendScintilla(SCI_GETLENGTH);
        if (now > before) {
            NoticesOff quiet(*this);
            SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
            SendScintilla(SCI_DELETERANGE, static_cast<unsigned long>(before), now - before);
            SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
        }
        return false;
    }
    return true;
}

void TextArea::FinishResultBytes()
{
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETEMPTYSELECTION, 0UL);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, 0UL);
    SendScintilla(SCI_SETXOFFSET, 0UL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL); // grows again with the lines drawn
}

void TextArea::SetContentAside()
{
    DropContentSetAside();
    void* const current = SendScintillaPtrResult(SCI_GETDOCPOINTER);
    const long anchor = SendScintilla(SCI_GETANCHOR);
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long firstLine = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const long xOffset = SendScintilla(SCI_GETXOFFSET);
    SendScintilla(SCI_ADDREFDOCUMENT, 0UL, current);
    try {
        // An empty new document, with this one's settings, in the view's place.
        ContentBuilder builder(*this, 0);
        builder.Commit();
    } catch (...) {
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, current);
        throw std::bad_alloc();
    }
    asideDocument_ = current;
    asideAnchor_ = anchor;
    asideCaret_ = caret;
    asideFirstLine_ = firstLine;
    asideXOffset_ = xOffset;
}

void TextArea::RestoreContentSetAside()
{
    if (!asideDocument_)
        return;
    void* const aside = std::exchange(asideDocument_, nullptr);
    // The settings that Scintilla keeps with a document, as the view has them now.
    const long codePage = SendScintilla(SCI_GETCODEPAGE);
    const long eolMode = SendScintilla(SCI_GETEOLMODE);
    const long lineEnds = SendScintilla(SCI_GETLINEENDTYPESALLOWED);
    const long tabWidth = SendScintilla(SCI_GETTABWIDTH);
    const long indent = SendScintilla(SCI_GETINDENT);
    const long useTabs = SendScintilla(SCI_GETUSETABS);
    {
        NoticesOff quiet(*this);
        // The document shown now goes first, so its memory is free for the view's
        // return to the old one.
        SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
        try {
            SendScintilla(SCI_SETDOCPOINTER, 0UL, aside);
        } catch (const std::bad_alloc&) {}
        SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
    }
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, aside); // the view holds it now
    SendScintilla(SCI_SETCODEPAGE, static_cast<unsigned long>(codePage));
    SendScintilla(SCI_SETEOLMODE, static_cast<unsigned long>(eolMode));
    SendScintilla(SCI_SETLINEENDTYPESALLOWED, static_cast<unsigned long>(lineEnds));
    SendScintilla(SCI_SETTABWIDTH, static_cast<unsigned long>(tabWidth));
    SendScintilla(SCI_SETINDENT, static_cast<unsigned long>(indent));
    SendScintilla(SCI_SETUSETABS, static_cast<unsigned long>(useTabs));
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(asideAnchor_), asideCaret_);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(asideFirstLine_));
    SendScintilla(SCI_SETXOFFSET, static_cast<unsigned long>(asideXOffset_));
    DropLineIndex();
}

void TextArea::DropContentSetAside()
{
    if (void* const aside = std::exchange(asideDocument_, nullptr))
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, aside);
}

void TextArea::ShowCurrentLine()
{
    currentLine_ = true;
    ApplyColours();
}

void TextArea::SetOutOfDate(bool outOfDate)
{
    outOfDate_ = outOfDate;
    ApplyColours();
}

void TextArea::ApplyColours()
{
    const QPalette& colours = palette();
    const QColor text = outOfDate_ ? OutOfDateText(colours) : colours.color(QPalette::Active, QPalette::Text);
    const QColor base = colours.color(QPalette::Active, QPalette::Base);
    for (const unsigned long style : {static_cast<unsigned long>(STYLE_DEFAULT), 0UL}) {
        SendScintilla(SCI_STYLESETFORE, style, text);
        SendScintilla(SCI_STYLESETBACK, style, base);
    }
    const bool band = currentLine_ && !outOfDate_;
    if (band)
        setCaretLineBackgroundColor(CurrentLineBand(colours));
    setCaretLineVisible(band);
    SendScintilla(SCI_SETCARETLINEVISIBLEALWAYS, band ? 1UL : 0UL);
}

void TextArea::dropEvent(QDropEvent* event)
{
    QsciScintilla::dropEvent(event);
    // Scintilla keeps drawing the caret and the current-line band at the drag position
    // until the drag leaves; after a drop the caret stands after the dropped text.
    QDragLeaveEvent leave;
    QsciScintilla::dragLeaveEvent(&leave);
}

void TextArea::changeEvent(QEvent* event)
{
    QsciScintilla::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Scintilla keeps the colours it was given when the area was made.
    const QPalette& colours = palette();
    setCaretForegroundColor(colours.color(QPalette::Active, QPalette::Text));
    setSelectionBackgroundColor(colours.color(QPalette::Active, QPalette::Highlight));
    setSelectionForegroundColor(colours.color(QPalette::Active, QPalette::HighlightedText));
    ApplyColours();
}

} // namespace tallora

namespace tallora {

void TextArea::KeepPlainTextKeys()
{
    using C = QsciCommand::Command;
    static constexpr C kKept[] = {
        // caret movement and the selection that follows it
        C::LineDown,
        C::LineDownExtend,
        C::LineUp,
        C::LineUpExtend,
        C::ParaDown,
        C::ParaDownExtend,
        C::ParaUp,
        C::ParaUpExtend,
        C::CharLeft,
        C::CharLeftExtend,
        C::CharRight,
        C::CharRightExtend,
        C::WordLeft,
        C::WordLeftExtend,
        C::WordRight,
        C::WordRightExtend,
        C::WordLeftEnd,
        C::WordLeftEndExtend,
        C::WordRightEnd,
        C::WordRightEndExtend,
        C::WordPartLeft,
        C::WordPartLeftExtend,
        C::WordPartRight,
        C::WordPartRightExtend,
        C::Home,
        C::HomeExtend,
        C::HomeDisplay,
        C::HomeDisplayExtend,
        C::HomeWrap,
        C::HomeWrapExtend,
        C::VCHome,
        C::VCHomeExtend,
        C::VCHomeWrap,
        C::VCHomeWrapExtend,
        C::LineEnd,
        C::LineEndExtend,
        C::LineEndDisplay,
        C::LineEndDisplayExtend,
        C::LineEndWrap,
        C::LineEndWrapExtend,
        C::DocumentStart,
        C::DocumentStartExtend,
        C::DocumentEnd,
        C::DocumentEndExtend,
        C::PageUp,
        C::PageUpExtend,
        C::PageDown,
        C::PageDownExtend,
        C::StutteredPageUp,
        C::StutteredPageUpExtend,
        C::StutteredPageDown,
        C::StutteredPageDownExtend,
        // deleting, the clipboard, undo and redo, select-all
        C::Delete,
        C::DeleteBack,
        C::DeleteBackNotLine,
        C::DeleteWordLeft,
        C::DeleteWordRight,
        C::DeleteWordRightEnd,
        C::SelectionCut,
        C::SelectionCopy,
        C::Paste,
        C::Undo,
        C::Redo,
        C::SelectAll,
        // Enter breaks the line; Escape stays the area's own key
        C::Newline,
        C::Cancel,
    };
    // Every other command (duplicate, cut, copy, delete or swap lines, change case,
    // move lines, zoom, overtype, indent) loses its keys: in a list of amounts such a
    // key would silently change what is added.
    for (QsciCommand* command : standardCommands()->commands()) {
        if (std::find(std::begin(kKept), std::end(kKept), command->command()) != std::end(kKept))
            continue;
        command->setKey(0);
        command->setAlternateKey(0);
    }
}

void TextArea::InsertTyped(const QString& text)
{
    const QByteArray bytes = codePage_.Encode(text);
    SendScintilla(SCI_REPLACESEL, 0UL, bytes.constData());
}

namespace {

// Whether a plain Qt text field types the key's text: text with a printable (or a
// formatting) character first, not with Ctrl or Ctrl+Shift alone. AltGr arrives as
// Ctrl+Alt on some keyboards and types; Alt, Meta and the keypad type as well.
bool TypesText(const QKeyEvent& event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    if (first.isPrint() || first.category() == QChar::Other_PrivateUse)
        return true;
    return first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate();
}

} // namespace

void TextArea::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (!text.isEmpty() && !TypesText(*event)) {
        // Scintilla types the text of every key it has no command for (Ctrl+1 would
        // put a 1 into an amount): the key goes on without its text, so only a
        // command bound to it runs.
        QKeyEvent silent(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                         event->nativeVirtualKey(), event->nativeModifiers(), QString(), event->isAutoRepeat(),
                         static_cast<quint16>(event->count()));
        QsciScintilla::keyPressEvent(&silent);
        event->setAccepted(silent.isAccepted());
        return;
    }
    bool printable = !text.isEmpty();
    for (QChar c : text)
        printable = printable && c.isPrint();
    if (codePage_.Mapped() && printable && !isReadOnly()) {
        InsertTyped(text);
        event->accept();
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

namespace {

// Alt with the mouse would start Scintilla's rectangular selection; a plain text field
// selects as without it.
void WithoutAlt(QMouseEvent* event)
{
    event->setModifiers(event->modifiers() & ~Qt::AltModifier);
}

} // namespace

void TextArea::mousePressEvent(QMouseEvent* event)
{
    WithoutAlt(event);
    QsciScintilla::mousePressEvent(event);
}

void TextArea::mouseMoveEvent(QMouseEvent* event)
{
    WithoutAlt(event);
    QsciScintilla::mouseMoveEvent(event);
}

void TextArea::mouseReleaseEvent(QMouseEvent* event)
{
    WithoutAlt(event);
    QsciScintilla::mouseReleaseEvent(event);
}

void TextArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    WithoutAlt(event);
    QsciScintilla::mouseDoubleClickEvent(event);
}

void TextArea::inputMethodEvent(QInputMethodEvent* event)
{
    if (codePage_.Mapped() && event->preeditString().isEmpty() && !event->commitString().isEmpty() && !isReadOnly()) {
        InsertTyped(event->commitString());
        event->accept();
        return;
    }
    QsciScintilla::inputMethodEvent(event);
}

QByteArray TextArea::fromMimeData(const QMimeData* source, bool& rectangular) const
{
    QByteArray bytes = QsciScintilla::fromMimeData(source, rectangular);
    if (codePage_.Mapped() && source->hasText())
        bytes = codePage_.Encode(source->text());
    return bytes;
}

QMimeData* TextArea::toMimeData(const QByteArray& text, bool rectangular) const
{
    QMimeData* data = QsciScintilla::toMimeData(text, rectangular);
    if (codePage_.Mapped() && data)
        data->setText(codePage_.Decode(text));
    return data;
}

void TextArea::paintEvent(QPaintEvent* event)
{
    QsciScintilla::paintEvent(event);
    if (codePage_.Mapped())
        DrawCodePageCharacters(*this, codePage_, event->region());
}

bool TextArea::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)
        FitFrameToScale();
    const bool handled = QsciScintilla::event(event);
    if (event->type() == QEvent::Paint && ownFrame_)
        DrawFrame();
    return handled;
}

void TextArea::FitFrameToScale()
{
    // At a whole scale factor the style draws its own frame (the desktop style's
    // one-pixel grey, the classic look's two-pixel sunken edge); at a fractional one
    // the area draws a frame on whole device pixels instead.
    const qreal ratio = devicePixelRatioF();
    const bool fractional = std::abs(ratio - std::round(ratio)) > 1e-6;
    if (fractional == ownFrame_)
        return;
    ownFrame_ = fractional;
    if (ownFrame_) {
        setFrameStyle(QFrame::Panel | QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
}

void TextArea::DrawFrame()
{
    // The style's one-pixel frame lies between two device pixels at a fractional scale
    // factor (1.25, 1.5, 1.75) and is lost; this one fills whole device pixels: the
    // frame's logical pixel, widened to the next device pixel edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qreal ratio = devicePixelRatioF();
    const qreal line = std::ceil(ratio) / ratio;
    const qreal w = width();
    const qreal h = height();
    const QColor colour = palette().color(QPalette::Window).darker(140);
    painter.fillRect(QRectF(0, 0, w, line), colour);
    painter.fillRect(QRectF(0, h - line, w, line), colour);
    painter.fillRect(QRectF(0, 0, line, h), colour);
    painter.fillRect(QRectF(w - line, 0, line, h), colour);
}

} // namespace tallora

#include "app/TextArea.h"

#include "platform/Application.h"
#include "platform/FileAccess.h"

#include <QFont>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace tallora {

bool LocaleIsUtf8() {
    // The charset as captured at start-up: Qt moves LC_CTYPE to UTF-8 while the
    // QApplication is made, whatever the user's locale says.
    const QByteArray codeset = SystemCodePage().toLower();
    return codeset == "utf-8" || codeset == "utf8";
}

TextArea::TextArea(QWidget* parent) : QsciScintilla(parent) {
    // A document without style bytes: plain text needs none, and a large text then
    // takes half the memory. The view's first document is kept alive and shown again
    // before the base class goes, so QScintilla's own record of it stays true.
    originalDocument_ = SendScintillaPtrResult(SCI_GETDOCPOINTER);
    if (originalDocument_) {
        SendScintilla(SCI_ADDREFDOCUMENT, 0UL, originalDocument_);
        const long created = SendScintilla(SCI_CREATEDOCUMENT, 0UL,
                                           static_cast<long>(SC_DOCUMENTOPTION_STYLES_NONE));
        if (void* document = reinterpret_cast<void*>(static_cast<std::intptr_t>(created))) {
            SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
            SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);  // the view holds it now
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
    if (font.pixelSize() > 0) font.setPointSizeF(font.pixelSize() * 72.0 / logicalDpiY());
    setFont(font);

    // Both scroll bars; the horizontal one spans the widest line seen so far.
    SendScintilla(SCI_SETHSCROLLBAR, 1UL);
    SendScintilla(SCI_SETVSCROLLBAR, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int, int, int, int, int, int, int) {
                ContentModified(position, type);
            });
}

TextArea::~TextArea() {
    if (originalDocument_) {
        SendScintilla(SCI_SETDOCPOINTER, 0UL, originalDocument_);
        SendScintilla(SCI_RELEASEDOCUMENT, 0UL, originalDocument_);
    }
}

void TextArea::ContentModified(int, int modificationType) {
    if (modificationType & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_MOD_BEFOREINSERT |
                            SC_MOD_BEFOREDELETE))
        DropLineIndex();
}

// Modification notices off for a change the program makes itself: QScintilla's
// handling of each notice converts the inserted text to a QString and measures its
// place from the start of the text, which makes bulk inserts slow and large.
class TextArea::NoticesOff {
public:
    explicit NoticesOff(TextArea& area)
        : area_(area), mask_(area.SendScintilla(SCI_GETMODEVENTMASK)) {
        area_.SendScintilla(SCI_SETMODEVENTMASK, 0UL);
    }
    ~NoticesOff() {
        area_.SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask_));
        area_.DropLineIndex();
    }
    NoticesOff(const NoticesOff&) = delete;
    NoticesOff& operator=(const NoticesOff&) = delete;

private:
    TextArea& area_;
    long mask_;
};

void TextArea::DropLineIndex() {
    lines_.reset();
}

std::string_view TextArea::Bytes() const {
    // Scintilla keeps its text with a gap; asking for the character pointer closes the
    // gap at the end, so the whole content is contiguous until the next change.
    const char* data = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    const long length = SendScintilla(SCI_GETLENGTH);
    if (!data || length <= 0) return {};
    return {data, static_cast<std::size_t>(length)};
}

const LineList& TextArea::Lines() const {
    const std::string_view bytes = Bytes();
    if (!lines_ || lines_->Content().data() != bytes.data() ||
        lines_->Content().size() != bytes.size())
        lines_.emplace(bytes);
    return *lines_;
}

int TextArea::LineCount() const {
    return static_cast<int>(Lines().LineCount());
}

std::string TextArea::LineAt(int index) const {
    if (index < 0) return {};
    return std::string(Lines().LineAt(static_cast<std::size_t>(index)));
}

std::string TextArea::AreaText() const {
    return std::string(Bytes());
}

void TextArea::SuspendDrawing() {
    if (drawingPauses_++ == 0) setUpdatesEnabled(false);
}

void TextArea::ResumeDrawing() {
    if (drawingPauses_ == 0 || --drawingPauses_ != 0) return;
    setUpdatesEnabled(true);
    viewport()->update();
}

void TextArea::AppendBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    NoticesOff quiet(*this);
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.data());
}

void TextArea::ClearLines() {
    NoticesOff quiet(*this);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
}

void TextArea::AppendLine(std::string_view line) {
    // The text that an area holds has no NUL byte.
    line = CutAtFirstNul(line);
    const long length = SendScintilla(SCI_GETLENGTH);
    const bool endsInBreak =
        length >= 2 && SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(length - 2)) == '\r' &&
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

} // namespace tallora

// Scintilla's loader (SCI_CREATELOADER): a new document, filled away from the view, that
// the view takes only once it is complete. Declared here as Scintilla publishes it (its
// header is not installed): same name, same namespace, same functions, so that the
// object from the library is the type the calls expect.
class ILoader {
public:
    virtual int Release() = 0;
    // Gives an SC_STATUS_ code; SC_STATUS_BADALLOC when the memory runs out.
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;

protected:
    ~ILoader() = default;
};

namespace tallora {

namespace {

// Handed to the loader in pieces of this size: a position of Scintilla's 32-bit builds
// never overflows, and the memory grows step by step.
constexpr std::size_t kLoadPiece = std::size_t{16} << 20;

} // namespace

TextArea::ContentBuilder::ContentBuilder(TextArea& area, std::size_t sizeHint) : area_(area) {
    // The document options of the current document (no style bytes), large positions
    // for a text beyond 32-bit ones. Two bytes more than the text, so that closing the
    // gap for the character pointer (which wants one free byte after the text) never
    // has to copy the whole buffer.
    const long options = area_.SendScintilla(SCI_GETDOCUMENTOPTIONS) |
                         (sizeHint >= 0x7fff0000u ? SC_DOCUMENTOPTION_TEXT_LARGE : 0);
    area_.SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
    ILoader* loader = nullptr;
    try {
        loader = reinterpret_cast<ILoader*>(static_cast<std::intptr_t>(
            area_.SendScintilla(SCI_CREATELOADER, static_cast<unsigned long>(sizeHint + 2), options)));
    } catch (const std::bad_alloc&) {
        loader = nullptr;
    }
    if (!loader || area_.SendScintilla(SCI_GETSTATUS) != SC_STATUS_OK) {
        area_.SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
        if (loader) loader->Release();
        throw FileError(kCapacityMessage);
    }
    loader_ = loader;
}

TextArea::ContentBuilder::~ContentBuilder() {
    // Not committed: the whole new document goes; the area never saw it.
    if (loader_) static_cast<ILoader*>(loader_)->Release();
}

void TextArea::ContentBuilder::Append(std::string_view bytes) {
    auto* loader = static_cast<ILoader*>(loader_);
    if (!loader) throw FileError(kCapacityMessage);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kLoadPiece, bytes.size() - done);
        int status = SC_STATUS_FAILURE;
        try {
            status = loader->AddData(bytes.data() + done, static_cast<std::ptrdiff_t>(piece));
        } catch (const std::bad_alloc&) {
            status = SC_STATUS_BADALLOC;
        }
        if (status != SC_STATUS_OK) throw FileError(kCapacityMessage);
        done += piece;
    }
}

void TextArea::ContentBuilder::Commit() {
    auto* loader = static_cast<ILoader*>(loader_);
    if (!loader) throw FileError(kCapacityMessage);
    loader_ = nullptr;
    void* document = loader->ConvertToDocument();
    TextArea& area = area_;

    // The settings that Scintilla keeps with a document, not with the view.
    const long codePage = area.SendScintilla(SCI_GETCODEPAGE);
    const long eolMode = area.SendScintilla(SCI_GETEOLMODE);
    const long lineEnds = area.SendScintilla(SCI_GETLINEENDTYPESALLOWED);
    const long tabWidth = area.SendScintilla(SCI_GETTABWIDTH);
    const long indent = area.SendScintilla(SCI_GETINDENT);
    const long useTabs = area.SendScintilla(SCI_GETUSETABS);

    // The view takes the new document; the old one is kept until that has worked.
    void* const previous = area.SendScintillaPtrResult(SCI_GETDOCPOINTER);
    const long anchor = area.SendScintilla(SCI_GETANCHOR);
    const long caret = area.SendScintilla(SCI_GETCURRENTPOS);
    const long firstLine = area.SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const long xOffset = area.SendScintilla(SCI_GETXOFFSET);
    area.SendScintilla(SCI_ADDREFDOCUMENT, 0UL, previous);
    bool taken = false;
    {
        NoticesOff quiet(area);
        area.SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
        try {
            area.SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
            taken = area.SendScintilla(SCI_GETSTATUS) == SC_STATUS_OK &&
                    area.SendScintillaPtrResult(SCI_GETDOCPOINTER) == document;
        } catch (const std::bad_alloc&) {
            taken = false;
        }
        if (!taken) {
            area.SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
            area.SendScintilla(SCI_SETDOCPOINTER, 0UL, previous);
        }
    }
    area.SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);  // the view holds it, or nobody
    area.SendScintilla(SCI_RELEASEDOCUMENT, 0UL, previous);  // the view holds it, or nobody
    if (!taken) {
        area.SendScintilla(SCI_SETSTATUS, static_cast<unsigned long>(SC_STATUS_OK));
        area.SendScintilla(SCI_SETSEL, static_cast<unsigned long>(anchor), caret);
        area.SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(firstLine));
        area.SendScintilla(SCI_SETXOFFSET, static_cast<unsigned long>(xOffset));
        throw FileError(kCapacityMessage);
    }

    // Like setting a window text: no undo step for the old or the new text, caret and
    // view at the start.
    area.SendScintilla(SCI_SETCODEPAGE, static_cast<unsigned long>(codePage));
    area.SendScintilla(SCI_SETEOLMODE, static_cast<unsigned long>(eolMode));
    area.SendScintilla(SCI_SETLINEENDTYPESALLOWED, static_cast<unsigned long>(lineEnds));
    area.SendScintilla(SCI_SETTABWIDTH, static_cast<unsigned long>(tabWidth));
    area.SendScintilla(SCI_SETINDENT, static_cast<unsigned long>(indent));
    area.SendScintilla(SCI_SETUSETABS, static_cast<unsigned long>(useTabs));
    area.SendScintilla(SCI_EMPTYUNDOBUFFER);
    area.SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    area.SendScintilla(SCI_SETEMPTYSELECTION, 0UL);
    area.SendScintilla(SCI_SETFIRSTVISIBLELINE, 0UL);
    area.SendScintilla(SCI_SETXOFFSET, 0UL);
    area.SendScintilla(SCI_SETSCROLLWIDTH, 1UL);  // grows again with the lines drawn
    area.DropLineIndex();
}

void TextArea::ReplaceContent(std::string_view bytes) {
    // The current document stays as it is until the new one is complete, so a view into
    // the area's own bytes stays valid and a refused text leaves everything as it was.
    bytes = CutAtFirstNul(bytes);
    DrawingPause pause(*this);
    ContentBuilder builder(*this, bytes.size());
    builder.Append(bytes);
    builder.Commit();
}

void TextArea::SetResultLines(std::string_view linesWithBreaks) {
    ReplaceContent(linesWithBreaks);
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ContentBuilder.h"

#include "app/TextAreaNotices.h"
#include "platform/FileAccess.h"

#include <algorithm>
#include <cstdint>
#include <new>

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

TextArea::ContentBuilder::ContentBuilder(TextArea& area, std::size_t sizeHint) : area_(area)
{
    // The document options of the current document (no style bytes), large positions
    // for a text beyond 32-bit ones. Two bytes more than the text, so that closing the
    // gap for the character pointer (which wants one free byte after the text) never
    // has to copy the whole buffer.
    const long options =
        area_.SendScintilla(SCI_GETDOCUMENTOPTIONS) | (sizeHint >= 0x7fff0000u ? SC_DOCUMENTOPTION_TEXT_LARGE : 0);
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
        if (loader)
            loader->Release();
        throw FileError(kCapacityMessage);
    }
    loader_ = loader;
}

TextArea::ContentBuilder::~ContentBuilder()
{
    // Not committed: the whole new document goes; the area never saw it.
    if (loader_)
        static_cast<ILoader*>(loader_)->Release();
}

void TextArea::ContentBuilder::Append(std::string_view bytes)
{
    auto* loader = static_cast<ILoader*>(loader_);
    if (!loader)
        throw FileError(kCapacityMessage);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kLoadPiece, bytes.size() - done);
        int status = SC_STATUS_FAILURE;
        try {
            status = loader->AddData(bytes.data() + done, static_cast<std::ptrdiff_t>(piece));
        } catch (const std::bad_alloc&) {
            status = SC_STATUS_BADALLOC;
        }
        if (status != SC_STATUS_OK)
            throw FileError(kCapacityMessage);
        done += piece;
    }
}

void TextArea::ContentBuilder::Commit()
{
    auto* loader = static_cast<ILoader*>(loader_);
    if (!loader)
        throw FileError(kCapacityMessage);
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
    area.SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document); // the view holds it, or nobody
    area.SendScintilla(SCI_RELEASEDOCUMENT, 0UL, previous); // the view holds it, or nobody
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
    area.SendScintilla(SCI_SETSCROLLWIDTH, 1UL); // grows again with the lines drawn
    area.DropLineIndex();
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Line lists of a text whose line break is CR LF, and the line-break normalisation
// that turns a loaded file into such a text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallora {

// A line read from a line list holds at most this many bytes.
inline constexpr std::size_t kMaxLineBytes = 4096;

// Turns every CR LF, lone CR and lone LF into CR LF. Returns the input itself
// (moved, no copy) when nothing has to change; otherwise one copy of exactly the
// final size. Every other byte, NUL included, is kept.
std::string NormalizeLineBreaks(std::string text);

// The number of bytes NormalizeLineBreaks adds to the text (0: it stays as it is).
std::size_t CountAddedLineBreakBytes(std::string_view text) noexcept;

// The text up to, without, its first NUL byte.
std::string_view CutAtFirstNul(std::string_view text) noexcept;

// The line list of a content: cut at every CR LF, an empty last piece is no line.
// Holds a view of the content, which must outlive it and stay unchanged.
class LineList {
public:
    explicit LineList(std::string_view content);
    std::size_t LineCount() const noexcept;
    // Line i without its break, at most kMaxLineBytes bytes.
    std::string_view LineAt(std::size_t index) const noexcept;
    // Line i without its break, whole.
    std::string_view FullLineAt(std::size_t index) const noexcept;
    std::string_view Content() const noexcept { return content_; }

private:
    std::string_view content_;
    std::vector<std::size_t> starts_; // start offset of every line
};

// Lines of loaded file bytes, read as if the bytes had been normalised first:
// CR LF, a lone CR and a lone LF each end a line, and an empty last piece is no
// line. The bytes hold no NUL (cut them with CutAtFirstNul first). This gives the
// same lines as LineList(NormalizeLineBreaks(bytes)) without making the copy.

// The first CR or LF at or after p, or end.
const char* FindLineBreak(const char* p, const char* end) noexcept;

// Behind the line break at brk (a CR or LF before end): a CR LF is one break.
inline const char* SkipLineBreak(const char* brk, const char* end) noexcept
{
    const char* const next = brk + 1;
    return *brk == '\r' && next != end && *next == '\n' ? next + 1 : next;
}

// The smallest offset at or after pos at which a line of text starts, or text.size().
// An offset right behind a CR counts as a start only when no LF follows the CR
// within text: a caller that cuts text into pieces there must know the next byte.
std::size_t NextLineStart(std::string_view text, std::size_t pos) noexcept;
// The same within [pos, limit): the first line start there, or limit when none is.
// Reads the bytes from pos - 1 up to limit only (the one at limit to see a CR LF
// through), so that searching each piece of one long line costs that piece.
std::size_t NextLineStart(std::string_view text, std::size_t pos, std::size_t limit) noexcept;

// Line breaks turned into CR LF piece by piece, the same bytes as NormalizeLineBreaks
// on the whole text: a CR at the end of one piece waits for the first byte of the next.
class LineBreakNormaliser {
public:
    // Appends the normalised form of piece to out.
    void Append(std::string_view piece, std::string& out);
    // Appends what the end of the text still owes (the break of a final CR).
    void Finish(std::string& out);

private:
    bool pendingCr_ = false;
};

// Calls visit(line) for every line of text, line cut at kMaxLineBytes.
template <class Visit> void ForEachLoadedLine(std::string_view text, Visit&& visit)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* brk = FindLineBreak(p, end);
        std::size_t length = static_cast<std::size_t>(brk - p);
        visit(std::string_view(p, length < kMaxLineBytes ? length : kMaxLineBytes));
        if (brk == end)
            break;
        p = SkipLineBreak(brk, end);
    }
}

// The first ASCII digit at or after p, or end.
const char* FindDigit(const char* p, const char* end) noexcept;

// The first CR, LF or NUL at or after p, or end.
const char* FindLineBreakOrNul(const char* p, const char* end) noexcept;

// Like ForEachLoadedLine on CutAtFirstNul(text), in one pass. True when a NUL ended
// the text.
template <class Visit> bool ForEachLoadedLineToNul(std::string_view text, Visit&& visit)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* brk = FindLineBreakOrNul(p, end);
        std::size_t length = static_cast<std::size_t>(brk - p);
        if (brk != end && *brk == '\0') {
            if (length > 0)
                visit(std::string_view(p, length < kMaxLineBytes ? length : kMaxLineBytes));
            return true;
        }
        visit(std::string_view(p, length < kMaxLineBytes ? length : kMaxLineBytes));
        if (brk == end)
            break;
        p = SkipLineBreak(brk, end);
    }
    return false;
}

// Loaded file bytes that arrive in blocks of any size (a pipe), cut into runs of
// whole lines for ForEachLoadedLine. The lines of all runs together are the lines of
// all bytes, whatever the blocks were. Of a line longer than kMaxLineBytes + 1 only
// the first kMaxLineBytes bytes are kept, and one byte that stands for the rest: '0'
// when a digit was dropped, else a blank. So memory stays bounded by the block size,
// the lines read the same (cut at kMaxLineBytes) and the adding run can still tell
// whether the line's last number lay past the cut.
class LoadedTextBuffer {
public:
    // Room for n more bytes: fill some of it, then call Added with the count.
    char* Room(std::size_t n);
    // Takes the count bytes just put into Room. Gives the whole lines now at hand, or
    // everything left once atEnd is set or a NUL has ended the text. The view holds
    // until the next call of Room.
    std::string_view Added(std::size_t count, bool atEnd);
    // True once the end of the input or a NUL byte has been seen.
    bool Ended() const noexcept { return ended_; }

private:
    std::string buffer_;
    std::size_t filled_ = 0;    // bytes of buffer_ in use
    std::size_t handedOut_ = 0; // bytes at the front already given out as lines
    bool skipping_ = false;     // dropping the rest of an overlong line
    bool ended_ = false;
};

} // namespace tallora

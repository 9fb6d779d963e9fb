// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/LineList.h"

#include "summing/WideScan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallora {

namespace {

const char* FindByte(const char* p, const char* end, char c) noexcept
{
    if (p == end)
        return end;
    const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
}

bool HasDigit(const char* p, const char* end) noexcept
{
    return FindDigit(p, end) != end;
}

} // namespace

std::size_t CountAddedLineBreakBytes(std::string_view text) noexcept
{
    // Every LF and every CR gains one byte, except the two of a CR LF pair:
    // added = LFs + CRs - 2 * pairs.
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t breaks = 0, pairs = 0;
#if defined(__SSE2__)
    // Per byte lane, 8-bit counters (a match compares to -1, which is subtracted),
    // summed into the totals before they can wrap.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 17) { // the second load reads one byte further
        __m128i breakCount = zero, pairCount = zero;
        for (int round = 0; round < 255 && end - p >= 17; ++round, p += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i isCr = _mm_cmpeq_epi8(block, cr);
            breakCount = _mm_sub_epi8(breakCount, _mm_or_si128(isCr, _mm_cmpeq_epi8(block, lf)));
            pairCount = _mm_sub_epi8(pairCount, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
        }
        const __m128i b = _mm_sad_epu8(breakCount, zero);
        const __m128i q = _mm_sad_epu8(pairCount, zero);
        breaks += static_cast<std::size_t>(_mm_cvtsi128_si32(b) + _mm_cvtsi128_si32(_mm_srli_si128(b, 8)));
        pairs += static_cast<std::size_t>(_mm_cvtsi128_si32(q) + _mm_cvtsi128_si32(_mm_srli_si128(q, 8)));
    }
#endif
    for (; p != end; ++p) {
        if (*p == '\r' || *p == '\n')
            ++breaks;
        if (*p == '\r' && p + 1 != end && p[1] == '\n')
            ++pairs;
    }
    return breaks - 2 * pairs;
}

std::string NormalizeLineBreaks(std::string text)
{
    const std::size_t added = CountAddedLineBreakBytes(text);
    if (added == 0)
        return text;

    std::string result;
    result.reserve(text.size() + added);
    LineBreakNormaliser normaliser;
    normaliser.Append(text, result);
    normaliser.Finish(result);
    return result;
}

void LineBreakNormaliser::Append(std::string_view piece, std::string& out)
{
    const char* p = piece.data();
    const char* const end = p + piece.size();
    if (pendingCr_ && p != end) {
        out += "\r\n";
        if (*p == '\n')
            ++p;
        pendingCr_ = false;
    }
    while (p != end) {
        const char* const brk = FindLineBreak(p, end);
        out.append(p, static_cast<std::size_t>(brk - p));
        if (brk == end)
            break;
        if (*brk == '\r' && brk + 1 == end) {
            pendingCr_ = true; // its LF may open the next piece
            break;
        }
        out += "\r\n";
        p = SkipLineBreak(brk, end);
    }
}

void LineBreakNormaliser::Finish(std::string& out)
{
    if (pendingCr_)
        out += "\r\n";
    pendingCr_ = false;
}

std::string_view CutAtFirstNul(std::string_view text) noexcept
{
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    if (!nul)
        return text;
    return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
}

LineList::LineList(std::string_view content) : content_(content)
{
    const char* const begin = content.data();
    const char* const end = begin + content.size();
    if (begin == end)
        return;
    starts_.push_back(0);
    for (const char* p = FindByte(begin, end, '\n'); p != end; p = FindByte(p + 1, end, '\n'))
        if (p != begin && p[-1] == '\r' && p + 1 != end)
            starts_.push_back(static_cast<std::size_t>(p + 1 - begin));
}

std::size_t LineList::LineCount() const noexcept
{
    return starts_.size();
}

std::string_view LineList::FullLineAt(std::size_t index) const noexcept
{
    if (index >= starts_.size())
        return {};
    const std::size_t start = starts_[index];
    std::size_t stop;
    if (index + 1 < starts_.size())
        stop = starts_[index + 1] - 2;
    else if (content_.size() >= start + 2 && content_.ends_with("\r\n"))
        stop = content_.size() - 2;
    else
        stop = content_.size();
    return content_.substr(start, stop - start);
}

std::string_view LineList::LineAt(std::size_t index) const noexcept
{
    std::string_view line = FullLineAt(index);
    return line.size() > kMaxLineBytes ? line.substr(0, kMaxLineBytes) : line;
}

const char* FindLineBreak(const char* p, const char* end) noexcept
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

const char* FindDigit(const char* p, const char* end) noexcept
{
#if defined(__SSE2__)
    // A byte is a digit when it minus '0' is at most 9 as an unsigned byte.
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    while (end - p >= 16) {
        const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end && static_cast<unsigned char>(*p - '0') >= 10)
        ++p;
    return p;
}

const char* FindLineBreakOrNul(const char* p, const char* end) noexcept
{
    if (scan::WideScanOn())
        return scan::WideLineBreakOrNul(p, end);
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)), _mm_cmpeq_epi8(block, nul)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end && *p != '\r' && *p != '\n' && *p != '\0')
        ++p;
    return p;
}

std::size_t NextLineStart(std::string_view text, std::size_t pos) noexcept
{
    return NextLineStart(text, pos, text.size());
}

std::size_t NextLineStart(std::string_view text, std::size_t pos, std::size_t limit) noexcept
{
    if (pos >= limit)
        return limit;
    if (pos == 0)
        return 0;
    // pos itself starts a line when the byte before it ends one.
    const char before = text[pos - 1];
    if (before == '\n' || (before == '\r' && text[pos] != '\n'))
        return pos;
    const char* const begin = text.data();
    const char* const brk = FindLineBreak(begin + pos, begin + limit);
    if (brk == begin + limit)
        return limit;
    const std::size_t next = static_cast<std::size_t>(SkipLineBreak(brk, begin + text.size()) - begin);
    return next < limit ? next : limit;
}

char* LoadedTextBuffer::Room(std::size_t n)
{
    if (handedOut_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + handedOut_, filled_ - handedOut_);
        filled_ -= handedOut_;
        handedOut_ = 0;
    }
    if (buffer_.size() < filled_ + n)
        buffer_.resize(filled_ + n);
    return buffer_.data() + filled_;
}

std::string_view LoadedTextBuffer::Added(std::size_t count, bool atEnd)
{
    if (ended_)
        return {};
    char* const base = buffer_.data();
    const std::size_t old = filled_;
    filled_ += count;
    if (const void* nul = count ? std::memchr(base + old, '\0', count) : nullptr) {
        filled_ = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
        atEnd = true;
    }
    ended_ = atEnd;

    if (skipping_) {
        // Drop the new bytes up to the break that ends the overlong line.
        const char* brk = FindLineBreak(base + old, base + filled_);
        const std::size_t dropped = static_cast<std::size_t>(brk - (base + old));
        // The kept line's last byte stands for what is dropped: '0' once a digit was.
        if (base[old - 1] != '0' && HasDigit(base + old, brk))
            base[old - 1] = '0';
        std::memmove(base + old, brk, filled_ - old - dropped);
        filled_ -= dropped;
        skipping_ = filled_ == old && !atEnd;
        if (skipping_)
            return {};
    }

    std::size_t cut = filled_;
    if (!atEnd) {
        // Behind the last break; a CR at the very end may still get the LF of its pair.
        // The bytes before this call's hold no break but a CR at their very end (they
        // are the unfinished line the last call kept), so the search stops there: a
        // line that arrives in many small blocks costs its own bytes, not their square.
        const std::size_t low = old > 0 ? old - 1 : 0;
        std::size_t i = filled_;
        if (i > low && base[i - 1] == '\r')
            --i;
        while (i > low && base[i - 1] != '\n' && base[i - 1] != '\r')
            --i;
        cut = i > low ? i : 0;
        // An unfinished line longer than a line list gives keeps its first bytes only.
        if (filled_ - cut > kMaxLineBytes + 1 && FindLineBreak(base + cut, base + filled_) == base + filled_) {
            char* const stand = base + cut + kMaxLineBytes;
            *stand = HasDigit(stand, base + filled_) ? '0' : ' ';
            filled_ = cut + kMaxLineBytes + 1;
            skipping_ = true;
        }
    }
    handedOut_ = cut;
    return {base, cut};
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/Hints.h"

#include "summing/LineList.h"
#include "summing/LineOrderSum.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tallora {

namespace {

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool IsUpper(char c) noexcept
{
    return c >= 'A' && c <= 'Z';
}

bool IsAsciiLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || IsUpper(c);
}

bool IsAlnum(char c) noexcept
{
    return IsDigit(c) || IsAsciiLetter(c);
}

std::string Lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (IsUpper(c))
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view TrimBlanks(std::string_view s) noexcept
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Reads an unsigned decimal of digits [from, to) of s; false if empty or no digits.
bool Number(std::string_view s, int& n)
{
    if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), IsDigit))
        return false;
    n = 0;
    for (const char c : s)
        n = n * 10 + (c - '0');
    return true;
}

bool DayMonth(int day, int month) noexcept
{
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// The token of date and time characters around [start, end) of line.
std::string_view TokenAround(std::string_view line, std::size_t start, std::size_t end, const char* marks)
{
    const auto in = [&](char c) { return IsDigit(c) || std::strchr(marks, c) != nullptr; };
    while (start > 0 && in(line[start - 1]))
        --start;
    while (end < line.size() && in(line[end]))
        ++end;
    return line.substr(start, end - start);
}

// Splits token at sep into exactly count parts (a trailing sep allowed with allowTrailing).
bool SplitParts(std::string_view token, char sep, std::size_t count, std::string_view* parts, bool allowTrailing)
{
    if (allowTrailing && !token.empty() && token.back() == sep)
        token.remove_suffix(1);
    std::size_t n = 0;
    for (;;) {
        const std::size_t at = token.find(sep);
        if (n == count)
            return false;
        parts[n++] = token.substr(0, at);
        if (at == std::string_view::npos)
            break;
        token.remove_prefix(at + 1);
    }
    return n == count;
}

bool LooksLikeDate(std::string_view token)
{
    while (!token.empty() && (token.front() == '-' || token.front() == '/' || token.front() == '.'))
        token.remove_prefix(1);
    std::string_view p[3];
    int a, b, c;
    // 15.04.2020, 15.04.20, 15.04.
    if (SplitParts(token, '.', 3, p, true) && Number(p[0], a) && Number(p[1], b) && p[0].size() <= 2 &&
        p[1].size() <= 2 && DayMonth(a, b) && (p[2].size() == 2 || p[2].size() == 4) && Number(p[2], c))
        return true;
    if (token.size() >= 4 && token.back() == '.' && SplitParts(token, '.', 2, p, true) && Number(p[0], a) &&
        Number(p[1], b) && p[0].size() <= 2 && p[1].size() == 2 && DayMonth(a, b))
        return true;
    // 2024-01-01
    if (SplitParts(token, '-', 3, p, false) && p[0].size() == 4 && p[1].size() == 2 && p[2].size() == 2 &&
        Number(p[0], a) && Number(p[1], b) && Number(p[2], c) && DayMonth(c, b))
        return true;
    // 15/04/2024, 04/15/2024
    if (SplitParts(token, '/', 3, p, false) && Number(p[0], a) && Number(p[1], b) && Number(p[2], c) &&
        p[0].size() <= 2 && p[1].size() <= 2 && (p[2].size() == 2 || p[2].size() == 4) &&
        (DayMonth(a, b) || DayMonth(b, a)))
        return true;
    return false;
}

bool LooksLikeTime(std::string_view token)
{
    std::string_view p[3];
    int h, m, s;
    if (SplitParts(token, ':', 2, p, false))
        return p[0].size() <= 2 && p[1].size() == 2 && Number(p[0], h) && Number(p[1], m) && h < 24 && m < 60;
    if (SplitParts(token, ':', 3, p, false))
        return p[0].size() <= 2 && p[1].size() == 2 && p[2].size() == 2 && Number(p[0], h) && Number(p[1], m) &&
            Number(p[2], s) && h < 24 && m < 60 && s < 60;
    return false;
}

// Whether [start, end) of line overlaps an IBAN: two capitals, two digits, then 11 to
// 30 letters and digits, in groups with single blanks or none.
bool IbanFrom(std::string_view line, std::size_t from, std::size_t start, std::size_t end)
{
    for (std::size_t i = from; i + 4 <= line.size() && i < end; ++i) {
        if (!IsUpper(line[i]) || !IsUpper(line[i + 1]) || !IsDigit(line[i + 2]) || !IsDigit(line[i + 3]))
            continue;
        if (i > 0 && IsAlnum(line[i - 1]))
            continue;
        std::size_t j = i + 4, chars = 4;
        while (j < line.size()) {
            if (IsDigit(line[j]) || IsUpper(line[j])) {
                ++j;
                ++chars;
            } else if (line[j] == ' ' && j + 1 < line.size() && (IsDigit(line[j + 1]) || IsUpper(line[j + 1])) &&
                       chars < 34) {
                ++j;
            } else {
                break;
            }
        }
        if (chars >= 15 && chars <= 34 && start < j)
            return true;
    }
    return false;
}

bool IsIbanByte(char c) noexcept
{
    return IsDigit(c) || IsUpper(c) || c == ' ';
}

// The labels of sum lines, lower case. The Übertrag forms (UTF-8, Latin-1) must not
// go on with a letter ("Übertragung").
using namespace std::string_view_literals;
constexpr std::string_view kSumLabels[] = {
    "summe"sv, "gesamt"sv, "total"sv, "saldo"sv, "kontostand"sv, "uebertrag"sv, "endbetrag"sv, "zu zahlen"sv,
};
constexpr std::string_view kCarryLabels[] = {"\xc3\x9c"
                                             "bertrag"sv,
                                             "\xc3\xbc"
                                             "bertrag"sv,
                                             "\xdc"
                                             "bertrag"sv,
                                             "\xfc"
                                             "bertrag"sv};

constexpr char LowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first bytes of the labels: one pass over the line looks for them alone.
struct LabelStarts {
    bool start[256] = {};
    constexpr LabelStarts()
    {
        for (const std::string_view w : kSumLabels)
            start[static_cast<unsigned char>(w[0])] = true;
        for (const std::string_view w : kCarryLabels)
            start[static_cast<unsigned char>(w[0])] = true;
    }
};
constexpr LabelStarts kLabelStarts;

// The first two bytes of the labels, as a line may write them (ASCII letters in
// either case): a bit per byte pair, the first byte in the low 8 bits of the index.
struct LabelPairs {
    std::uint64_t bits[1024] = {};
    constexpr void Set(unsigned first, unsigned second) { Set1(first | second << 8); }
    constexpr void Set1(unsigned pair) { bits[pair >> 6] |= std::uint64_t{1} << (pair & 63); }
    static constexpr unsigned Upper(unsigned c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
    constexpr void Add(std::string_view w)
    {
        const auto a = static_cast<unsigned char>(w[0]);
        const auto b = static_cast<unsigned char>(w[1]);
        for (const unsigned x : {unsigned{a}, Upper(a)})
            for (const unsigned y : {unsigned{b}, Upper(b)})
                Set(x, y);
    }
    constexpr LabelPairs()
    {
        for (const std::string_view w : kSumLabels)
            Add(w);
        for (const std::string_view w : kCarryLabels)
            Add(w);
    }
    bool Has(char first, char second) const noexcept
    {
        const unsigned pair =
            static_cast<unsigned char>(first) | static_cast<unsigned>(static_cast<unsigned char>(second)) << 8;
        return (bits[pair >> 6] >> (pair & 63)) & 1;
    }
};
constexpr LabelPairs kLabelPairs;

// The labels' first two bytes with bit 5 set (see HasSumLabel), each pair once.
constexpr unsigned char kLabelPairsBit5[][2] = {{'s', 'u'}, {'s', 'a'}, {'g', 'e'}, {'t', 'o'},   {'k', 'o'},
                                                {'u', 'e'}, {'e', 'n'}, {'z', 'u'}, {0xe3, 0xbc}, {0xfc, 'b'}};

constexpr bool InLabelPairsBit5(std::string_view w)
{
    const auto a = static_cast<unsigned char>(static_cast<unsigned char>(w[0]) | 0x20);
    const auto b = static_cast<unsigned char>(static_cast<unsigned char>(w[1]) | 0x20);
    for (const auto& pair : kLabelPairsBit5)
        if (pair[0] == a && pair[1] == b)
            return true;
    return false;
}

constexpr bool AllLabelsInPairsBit5()
{
    for (const std::string_view w : kSumLabels)
        if (!InLabelPairsBit5(w))
            return false;
    for (const std::string_view w : kCarryLabels)
        if (!InLabelPairsBit5(w))
            return false;
    return true;
}
static_assert(AllLabelsInPairsBit5(), "a label's first two bytes are missing from kLabelPairsBit5");

bool WordAt(std::string_view line, std::size_t i, std::string_view word) noexcept
{
    if (i + word.size() > line.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (LowerAscii(line[i + k]) != word[k])
            return false;
    return true;
}

// Whether a label starts at i.
bool LabelAt(std::string_view line, std::size_t i) noexcept
{
    const char c = LowerAscii(line[i]);
    for (const std::string_view w : kSumLabels)
        if (w[0] == c && WordAt(line, i, w))
            return true;
    for (const std::string_view w : kCarryLabels)
        if (w[0] == c && WordAt(line, i, w)) {
            const std::size_t after = i + w.size();
            if (after >= line.size() || !IsAsciiLetter(line[after]))
                return true;
        }
    return false;
}

} // namespace

namespace detail {

bool HasSumLabelByWords(std::string_view line) noexcept
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (kLabelStarts.start[static_cast<unsigned char>(LowerAscii(line[i]))] && LabelAt(line, i))
            return true;
    }
    return false;
}

// As HasSumLabelByWords. A label matches where its bytes stand, lowered, so its first
// two bytes stand there in one of the cases kLabelPairs holds; every label is longer
// than one byte, so none starts at the line's last byte. Only positions with such a
// pair are looked at word by word, and the words are compared as there.
//
// With SSE2, 16 positions at a time are first tested by their two bytes with bit 5
// set (c | 0x20): an ASCII letter lowered is the letter with bit 5 set, any other
// byte is its own lowered form, so wherever a label's lowered bytes stand the bytes
// with bit 5 set equal the label's with bit 5 set. The test lets more positions pass
// than the pair table (a capital's neighbours in Latin-1), never fewer; each is then
// looked at word by word.
bool HasSumLabelByPairs(std::string_view line) noexcept
{
    const char* const p = line.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (line.size() >= 17) {
        const __m128i bit5 = _mm_set1_epi8(0x20);
        __m128i firsts[std::size(kLabelPairsBit5)], seconds[std::size(kLabelPairsBit5)];
        for (std::size_t w = 0; w < std::size(kLabelPairsBit5); ++w) {
            firsts[w] = _mm_set1_epi8(static_cast<char>(kLabelPairsBit5[w][0]));
            seconds[w] = _mm_set1_epi8(static_cast<char>(kLabelPairsBit5[w][1]));
        }
        // 16 positions from at, all of whose second bytes are in the line.
        const auto block = [&](std::size_t at) {
            const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), bit5);
            const __m128i y = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1)), bit5);
            __m128i hit = _mm_setzero_si128();
            for (std::size_t w = 0; w < std::size(kLabelPairsBit5); ++w)
                hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(x, firsts[w]), _mm_cmpeq_epi8(y, seconds[w])));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            while (mask != 0) {
                if (LabelAt(line, at + static_cast<std::size_t>(__builtin_ctz(mask))))
                    return true;
                mask &= mask - 1;
            }
            return false;
        };
        for (; i + 17 <= line.size(); i += 16)
            if (block(i))
                return true;
        // The last positions in one more block that ends with the line, over some
        // positions looked at already: looking again finds what it found.
        return i + 1 < line.size() && block(line.size() - 17);
    }
#endif
    for (; i + 1 < line.size(); ++i)
        if (kLabelPairs.Has(p[i], p[i + 1]) && LabelAt(line, i))
            return true;
    return false;
}

#if defined(__SSE2__)
namespace {

// The pairs of kLabelPairsBit5 in 8 groups (a bit each; pair w in group w % 8), and
// for each half of a byte the groups with a pair whose first (second) byte has that
// half: a byte's groups are those of its low half and of its high half together.
struct LabelNibbles {
    alignas(16) unsigned char firstLow[16] = {};
    alignas(16) unsigned char firstHigh[16] = {};
    alignas(16) unsigned char secondLow[16] = {};
    alignas(16) unsigned char secondHigh[16] = {};
    constexpr LabelNibbles()
    {
        for (std::size_t w = 0; w < std::size(kLabelPairsBit5); ++w) {
            const auto group = static_cast<unsigned char>(1u << (w % 8));
            const unsigned a = kLabelPairsBit5[w][0];
            const unsigned b = kLabelPairsBit5[w][1];
            firstLow[a & 15] |= group;
            firstHigh[a >> 4] |= group;
            secondLow[b & 15] |= group;
            secondHigh[b >> 4] |= group;
        }
    }
};
constexpr LabelNibbles kLabelNibbles;

// The positions of the 16 from p (all of whose second bytes are readable) where the
// two bytes with bit 5 set have a group in common, a bit each.
__attribute__((target("ssse3"), always_inline)) inline unsigned NibbleCandidates(const char* p) noexcept
{
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i halves = _mm_set1_epi8(0x0f);
    const auto table = [](const unsigned char* t) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t)); };
    const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bit5);
    const __m128i y = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), bit5);
    const __m128i first =
        _mm_and_si128(_mm_shuffle_epi8(table(kLabelNibbles.firstLow), _mm_and_si128(x, halves)),
                      _mm_shuffle_epi8(table(kLabelNibbles.firstHigh), _mm_and_si128(_mm_srli_epi16(x, 4), halves)));
    const __m128i second =
        _mm_and_si128(_mm_shuffle_epi8(table(kLabelNibbles.secondLow), _mm_and_si128(y, halves)),
                      _mm_shuffle_epi8(table(kLabelNibbles.secondHigh), _mm_and_si128(_mm_srli_epi16(y, 4), halves)));
    const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(first, second), _mm_setzero_si128());
    return ~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xffffu;
}

// Whether a label starts at one of the positions of mask (a bit each) from at.
bool LabelAtAny(std::string_view line, std::size_t at, unsigned mask) noexcept
{
    for (; mask != 0; mask &= mask - 1)
        if (LabelAt(line, at + static_cast<std::size_t>(__builtin_ctz(mask))))
            return true;
    return false;
}

// As HasSumLabelByPairs, with the pair test by table lookups: where a label's bytes
// stand, their bytes with bit 5 set are a pair w of kLabelPairsBit5 (as there). The
// first byte's low half is then that of pair w's first byte, so firstLow holds w's
// group for it, and so do firstHigh for its high half and the second byte's tables
// for it: the four lookups share w's bit, their AND is not 0, and the position is
// looked at word by word. Positions of bytes that are no pair pass too where halves
// of different pairs meet; LabelAt then says no.
__attribute__((target("ssse3"))) bool LabelByNibbles(std::string_view line) noexcept
{
    if (line.size() < 17) {
        // A short line in one block, from a copy with zeros after it: the positions
        // looked at are those below line.size() - 1, whose two bytes are the line's
        // own, as HasSumLabelByPairs looks at them; LabelAt reads the line itself.
        if (line.size() < 2)
            return false;
        alignas(16) char copy[32] = {};
        // The copy in two pieces of a fixed size that overlap (the same bytes as one
        // copy of the line), without a library call.
        const std::size_t n = line.size();
        const auto fixed = [&](auto word) {
            constexpr std::size_t k = sizeof word;
            std::memcpy(&word, line.data(), k);
            std::memcpy(copy, &word, k);
            std::memcpy(&word, line.data() + n - k, k);
            std::memcpy(copy + n - k, &word, k);
        };
        if (n >= 8)
            fixed(std::uint64_t{});
        else if (n >= 4)
            fixed(std::uint32_t{});
        else
            fixed(std::uint16_t{});
        const unsigned mask = NibbleCandidates(copy) & ((1u << (line.size() - 1)) - 1);
        return mask != 0 && LabelAtAny(line, 0, mask);
    }
    const char* const p = line.data();
    std::size_t i = 0;
    for (; i + 17 <= line.size(); i += 16)
        if (const unsigned mask = NibbleCandidates(p + i); mask != 0 && LabelAtAny(line, i, mask))
            return true;
    // The last positions in one more block that ends with the line (as in
    // HasSumLabelByPairs).
    if (i + 1 < line.size()) {
        const std::size_t at = line.size() - 17;
        if (const unsigned mask = NibbleCandidates(p + at); mask != 0 && LabelAtAny(line, at, mask))
            return true;
    }
    return false;
}

} // namespace
#endif

bool Ssse3Holds() noexcept
{
#if defined(__SSE2__)
    static const bool has = __builtin_cpu_supports("ssse3") != 0;
    return has;
#else
    return false;
#endif
}

bool HasSumLabelByNibbles(std::string_view line) noexcept
{
#if defined(__SSE2__)
    return LabelByNibbles(line);
#else
    return HasSumLabelByPairs(line);
#endif
}

bool HasSumLabel(std::string_view line) noexcept
{
#if defined(__SSE2__)
    if (Ssse3Holds())
        return LabelByNibbles(line);
#endif
    return HasSumLabelByPairs(line);
}

bool InIbanFromLineStart(std::string_view line, std::size_t start, std::size_t end)
{
    return IbanFrom(line, 0, start, end);
}

// As InIbanFromLineStart. An IBAN that begins at i < start overlaps the number only
// where its run of digits, capitals and blanks goes on to beyond start, over every
// byte from i to start; so i lies within the bytes of that kind just before start,
// and the candidates before them need no look.
// IbanFrom itself looks further only at an i (with i + 4 <= line.size() and i < end)
// where line[i] and line[i + 1] are capitals: it begins at the first of them.
bool InIban(std::string_view line, std::size_t start, std::size_t end)
{
    bool capital = false;
    for (std::size_t i = start; i < std::min(end, line.size()); ++i)
        capital = capital || IsUpper(line[i]);
    return InIbanOf(line, start, end, capital);
}

// As InIban. The first capital pair from the start of the bytes before start is
// looked for on the way back over them (the last pair passed on the way is the
// first), at each i below start with line[i + 1] in the line, as the look forward
// takes them; only where there is none there does the look go on from start. A
// pair there has its first capital at an i < end, in [start, end), and without
// capitals there (capitalInNumber false) there is none: no IBAN overlaps the number.
bool InIbanOf(std::string_view line, std::size_t start, std::size_t end, bool capitalInNumber)
{
    const std::size_t stop = std::min(end, line.size() >= 3 ? line.size() - 3 : 0);
    std::size_t from = std::min(start, line.size());
    std::size_t pair = std::string_view::npos;
    while (from > 0 && IsIbanByte(line[from - 1])) {
        --from;
        if (IsUpper(line[from]) && from + 1 < line.size() && IsUpper(line[from + 1]))
            pair = from;
    }
    if (pair != std::string_view::npos)
        return pair < stop && IbanFrom(line, pair, start, end);
    if (!capitalInNumber)
        return false;
    from = std::min(start, line.size());
    while (from < stop && !(IsUpper(line[from]) && IsUpper(line[from + 1])))
        ++from;
    return from < stop && IbanFrom(line, from, start, end);
}

bool DateAroundByToken(std::string_view line, std::size_t start, std::size_t end)
{
    const std::string_view token = TokenAround(line, start, end, ".-/");
    return token.find_first_of(".-/") != std::string_view::npos && LooksLikeDate(token);
}

// As DateAroundByToken. The token holds the number's bytes; every form LooksLikeDate
// takes is digits and one kind of mark ('.', '-', '/') only, and the leading marks it
// drops are of these too. So a number with any other byte ("8,07", "+5", "1 000") is
// part of no date, and its token need not be built.
bool DateAround(std::string_view line, std::size_t start, std::size_t end)
{
    for (std::size_t i = start; i < end; ++i) {
        const char c = line[i];
        if (!IsDigit(c) && c != '.' && c != '-' && c != '/')
            return false;
    }
    return DateAroundByToken(line, start, end);
}

} // namespace detail

namespace {

using detail::HasSumLabel;
using detail::InIban;

// Whether s holds a word of letters other than a currency word.
bool HasWordInByWords(std::string_view s) noexcept
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!IsAsciiLetter(s[i]))
            continue;
        std::size_t j = i;
        while (j < s.size() && IsAsciiLetter(s[j]))
            ++j;
        const std::string_view word = s.substr(i, j - i);
        const auto is = [&](std::string_view currency) {
            if (word.size() != currency.size())
                return false;
            for (std::size_t k = 0; k < word.size(); ++k)
                if (LowerAscii(word[k]) != currency[k])
                    return false;
            return true;
        };
        if (!is("eur") && !is("euro") && !is("usd") && !is("chf"))
            return true;
        i = j;
    }
    return false;
}

// As HasWordInByWords: a word of letters is a currency word only if it has 3 or 4
// letters, so any other is a word at once; letters are tested with one comparison
// (bit 5 set lowers an ASCII capital, and no other byte lands in 'a'..'z' by it).
bool HasWordIn(std::string_view s) noexcept
{
    const auto letter = [](char c) {
        return static_cast<unsigned char>((static_cast<unsigned char>(c) | 0x20) - 'a') < 26;
    };
    const char* p = s.data();
    const char* const e = p + s.size();
    while (p != e) {
        if (!letter(*p)) {
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (q != e && letter(*q))
            ++q;
        const std::size_t n = static_cast<std::size_t>(q - p);
        if (n != 3 && n != 4)
            return true;
        char w[4];
        for (std::size_t k = 0; k < n; ++k)
            w[k] = static_cast<char>(p[k] | 0x20);
        const std::string_view word(w, n);
        if (word != "eur" && word != "euro" && word != "usd" && word != "chf")
            return true;
        p = q;
    }
    return false;
}

// Letters in line outside [start, end), not counting a currency word. The number
// between the two sides parts a word that would run across it.
bool HasWordsBesides(std::string_view line, std::size_t start, std::size_t end) noexcept
{
    return HasWordIn(line.substr(0, start)) || HasWordIn(line.substr(end));
}
bool HasWordsBesidesByWords(std::string_view line, std::size_t start, std::size_t end) noexcept
{
    return HasWordInByWords(line.substr(0, start)) || HasWordInByWords(line.substr(end));
}

// Titles that name the amount column, by preference.
constexpr const char* kAmountTitles[] = {"betrag", "umsatz", "amount", "brutto", "netto", "wert", "preis", "summe"};

bool HasDigit(std::string_view s) noexcept
{
    return std::any_of(s.begin(), s.end(), IsDigit);
}

} // namespace

std::string HintWords(const LineHints& hints)
{
    std::string words;
    AppendHintWords(hints, words);
    return words;
}

void AppendHintWords(const LineHints& hints, std::string& out)
{
    static constexpr const char* kWords[] = {"datum",          "uhrzeit",   "iban",           "ziffernfolge",
                                             "summenzeile",    "kopfzeile", "minus-getrennt", "andere-schreibweise",
                                             "minus-dahinter", "klammern",  "prozent",        "spalte:"};
    bool first = true;
    for (std::size_t i = 0; i < std::size(kWords); ++i) {
        if (!(hints.bits & (1u << i)))
            continue;
        if (!first)
            out.push_back(',');
        first = false;
        out.append(kWords[i]);
        if ((1u << i) == kHintColumn)
            out.append(hints.column);
    }
}

HintReader::HintReader(const NumberFormat& format, const ProbedLines& probed, const FieldReader* fields,
                       std::optional<std::size_t> titleLine)
    : format_(format), fields_(fields)
{
    // Do the amounts carry decimal marks? Two numbers with cents ("2,50", "-12,50")
    // among the first lines say so.
    std::size_t cents = 0;
    const char mark = format.DecimalChar();
    for (const std::string_view line : probed.lines)
        for (std::size_t i = 1; i + 2 < line.size(); ++i)
            if (line[i] == mark && IsDigit(line[i - 1]) && IsDigit(line[i + 1]) && IsDigit(line[i + 2]) &&
                (i + 3 == line.size() || !IsDigit(line[i + 3])))
                ++cents;
    decimalAmounts_ = cents >= 2;
    if (fields) {
        table_.delimiter = fields->Delimiter();
        table_.titleLine = titleLine.value_or(0);
        return; // the user chose the column: no table hints
    }
    const std::optional<char> delimiter = DetectDelimiter(probed.lines, format);
    if (!delimiter)
        return;
    // The title line: a line of two or more named fields and no digit, with as many
    // fields as the next non-empty line; of these the one with the most fields.
    std::vector<FieldSpan> spans, nextSpans;
    std::string text;
    std::optional<std::size_t> title;
    for (std::size_t i = 0; i < probed.lines.size(); ++i) {
        const std::string_view line = probed.lines[i];
        if (HasDigit(line))
            continue;
        SplitFields(line, *delimiter, spans);
        std::size_t named = 0;
        for (const FieldSpan& s : spans)
            named += !TrimBlanks(FieldText(line, s, text)).empty();
        if (spans.size() < 2 || named < 2 || (title && spans.size() <= table_.fieldCount))
            continue;
        std::size_t next = i + 1;
        while (next < probed.lines.size() && TrimBlanks(probed.lines[next]).empty())
            ++next;
        if (next == probed.lines.size())
            continue;
        SplitFields(probed.lines[next], *delimiter, nextSpans);
        if (nextSpans.size() != spans.size())
            continue;
        title = i;
        table_.fieldCount = spans.size();
    }
    if (!title)
        return;
    table_.delimiter = *delimiter;
    table_.titleLine = *title;
    const std::string_view line = probed.lines[*title];
    SplitFields(line, *delimiter, spans);
    for (const char* word : kAmountTitles) {
        for (std::size_t f = 0; f < spans.size() && !table_.amountColumn; ++f) {
            const std::string name(TrimBlanks(FieldText(line, spans[f], text)));
            if (Lowered(name).find(word) != std::string::npos) {
                table_.amountColumn = f;
                table_.amountTitle = name;
            }
        }
        if (table_.amountColumn)
            break;
    }
    std::replace(table_.amountTitle.begin(), table_.amountTitle.end(), ',', ' ');
}

LocalHints HintReader::Local(std::string_view line, const LineRecord& record, bool gave, double value) const
{
    // LocalByRules with the quick forms of its rules; what differs is said where it
    // differs, and why it gives the same.
    LocalHints hints;
    line = line.substr(0, std::min(line.size(), kMaxLineBytes));
    // A line that begins with a byte other than a blank is not blank.
    if ((line.empty() || line.front() == ' ' || line.front() == '\t') && TrimBlanks(line).empty()) {
        hints.flags = LocalHints::kBlank;
        return hints;
    }
    if (record.length == 0 || !gave || record.status == LineStatus::Header)
        return hints;
    hints.flags = LocalHints::kRead;
    const std::size_t start = record.start;
    const std::size_t end = std::min<std::size_t>(line.size(), std::size_t{record.start} + record.length);
    const std::string_view span = line.substr(start, end - start);
    const char decimal = format_.DecimalChar();
    const char grouping = format_.GroupingChar();

    // One pass over the span for what the rules read of it, instead of one look each:
    // whether it holds nothing but digits and the date marks (DateAround's rejection),
    // whether it holds a capital (InIbanOf), the last grouping and decimal mark
    // (rfind) and the last byte that is no digit. From that last byte: the span is
    // digits after an optional sign (the digit run) where it has more bytes than the
    // sign and no byte from the sign on is other than a digit, that is where the last
    // such byte is none or the sign; the bytes after the last grouping mark are all
    // digits where no byte past it is other than one, that is where it is that last
    // byte.
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t signBytes = !span.empty() && (span.front() == '-' || span.front() == '+') ? 1 : 0;
    bool dateBytes = true;
    bool capital = false;
    std::size_t lastGroup = npos, lastDecimal = npos, lastNonDigit = npos;
    for (std::size_t k = 0; k < span.size(); ++k) {
        const char c = span[k];
        if (IsDigit(c))
            continue;
        lastNonDigit = k;
        capital = capital || IsUpper(c);
        if (c != '.' && c != '-' && c != '/')
            dateBytes = false;
        if (c == grouping)
            lastGroup = k;
        if (c == decimal)
            lastDecimal = k;
    }
    const bool digitsAfterSign = span.size() > signBytes && (lastNonDigit == npos || lastNonDigit < signBytes);

    if (dateBytes && detail::DateAroundByToken(line, start, end)) // detail::DateAround
        hints.bits |= kHintDate;
    if ((start > 0 && line[start - 1] == ':') || (end < line.size() && line[end] == ':'))
        if (LooksLikeTime(TokenAround(line, start, end, ":")))
            hints.bits |= kHintTime;
    if (detail::InIbanOf(line, start, end, capital)) // InIban
        hints.bits |= kHintIban;
    if (!(hints.bits & (kHintDate | kHintIban))) {
        const std::size_t digits = span.size() - signBytes;
        if (digitsAfterSign && digits >= (decimalAmounts_ ? 7u : 13u) && digits <= 34)
            hints.bits |= kHintDigitRun;
    }

    if (HasSumLabel(line))
        hints.flags |= LocalHints::kSumLabel;
    else if (value != 0.0 && !HasWordsBesides(line, start, end))
        hints.flags |= LocalHints::kNoWords;

    if (!fields_ && table_.delimiter != 0 && table_.amountColumn) {
        thread_local std::vector<FieldSpan> spans;
        SplitFields(line, table_.delimiter, spans);
        if (spans.size() == table_.fieldCount) {
            std::size_t f = 0;
            while (f + 1 < spans.size() && spans[f].end < start)
                ++f;
            if (f != *table_.amountColumn)
                hints.flags |= LocalHints::kColumnRow;
        }
    }

    const bool signed_ = signBytes != 0;
    if (!signed_) {
        std::size_t i = start;
        std::size_t blanks = 0;
        while (i > 0 && line[i - 1] == ' ')
            --i, ++blanks;
        if (blanks > 0 && i > 0 && line[i - 1] == '-') {
            std::size_t k = i - 1;
            while (k > 0 && line[k - 1] == ' ')
                --k;
            if (k == 0 || !IsDigit(line[k - 1]))
                hints.bits |= kHintMinusApart;
        }
    }
    if (end < line.size() && line[end] == '-' && span.back() != decimal &&
        (end + 1 == line.size() || !IsDigit(line[end + 1])))
        hints.bits |= kHintMinusAfter;
    {
        std::size_t i = start;
        while (i > 0 && line[i - 1] == ' ')
            --i;
        std::size_t j = end;
        while (j < line.size() && line[j] == ' ')
            ++j;
        if (i > 0 && line[i - 1] == '(' && j < line.size() && line[j] == ')' && lastDecimal != npos)
            hints.bits |= kHintParentheses;
        const std::string_view rest = line.substr(j);
        if (rest.starts_with("%") || (!rest.empty() && LowerAscii(rest[0]) == 'p' && WordAt(rest, 0, "prozent")))
            hints.bits |= kHintPercent;
    }
    if (!(hints.bits & (kHintDate | kHintTime))) {
        const bool shortTail = lastGroup != npos && span.size() - lastGroup - 1 >= 1 &&
            span.size() - lastGroup - 1 <= 2 && lastNonDigit == lastGroup && HasDigit(span.substr(0, lastGroup));
        const bool swapped = lastDecimal != npos && lastGroup != npos && lastDecimal < lastGroup;
        if ((shortTail && lastDecimal == npos) || swapped)
            hints.bits |= kHintOtherNotation;
    }
    return hints;
}

LocalHints HintReader::LocalByRules(std::string_view line, const LineRecord& record, std::optional<double> value) const
{
    LocalHints hints;
    line = line.substr(0, std::min(line.size(), kMaxLineBytes));
    if (TrimBlanks(line).empty()) {
        hints.flags = LocalHints::kBlank;
        return hints;
    }
    if (record.length == 0 || !value || record.status == LineStatus::Header)
        return hints;
    hints.flags = LocalHints::kRead;
    const std::size_t start = record.start;
    const std::size_t end = std::min<std::size_t>(line.size(), std::size_t{record.start} + record.length);
    const std::string_view span = line.substr(start, end - start);
    const char decimal = format_.DecimalChar();
    const char grouping = format_.GroupingChar();

    // A date or a time has a mark beside or inside its digits; most numbers have
    // none, and their tokens need no look.
    if (detail::DateAroundByToken(line, start, end))
        hints.bits |= kHintDate;
    if ((start > 0 && line[start - 1] == ':') || (end < line.size() && line[end] == ':'))
        if (LooksLikeTime(TokenAround(line, start, end, ":")))
            hints.bits |= kHintTime;
    if (detail::InIbanFromLineStart(line, start, end))
        hints.bits |= kHintIban;
    if (!(hints.bits & (kHintDate | kHintIban))) {
        std::string_view digits = span;
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        const bool plain = !digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit);
        // Account, customer, order and reference numbers have at most 34 digits (the
        // longest IBAN); a longer run is no such number.
        if (plain && digits.size() >= (decimalAmounts_ ? 7u : 13u) && digits.size() <= 34)
            hints.bits |= kHintDigitRun;
    }

    // A sum line: its label says so, or (Join) its value is the sum of the lines
    // above it and it carries no words but a currency.
    if (detail::HasSumLabelByWords(line))
        hints.flags |= LocalHints::kSumLabel;
    else if (*value != 0.0 && !HasWordsBesidesByWords(line, start, end))
        hints.flags |= LocalHints::kNoWords;

    // A row of the table whose number stands outside the amount column (Join knows
    // whether the line is a row, below the title line).
    if (!fields_ && table_.delimiter != 0 && table_.amountColumn) {
        thread_local std::vector<FieldSpan> spans;
        SplitFields(line, table_.delimiter, spans);
        if (spans.size() == table_.fieldCount) {
            std::size_t f = 0;
            while (f + 1 < spans.size() && spans[f].end < start)
                ++f;
            if (f != *table_.amountColumn)
                hints.flags |= LocalHints::kColumnRow;
        }
    }

    // Signs and marks around the number.
    const bool signed_ = !span.empty() && (span.front() == '-' || span.front() == '+');
    if (!signed_) {
        std::size_t i = start;
        std::size_t blanks = 0;
        while (i > 0 && line[i - 1] == ' ')
            --i, ++blanks;
        if (blanks > 0 && i > 0 && line[i - 1] == '-') {
            std::size_t k = i - 1;
            while (k > 0 && line[k - 1] == ' ')
                --k;
            if (k == 0 || !IsDigit(line[k - 1]))
                hints.bits |= kHintMinusApart;
        }
    }
    if (end < line.size() && line[end] == '-' && span.back() != decimal &&
        (end + 1 == line.size() || !IsDigit(line[end + 1])))
        hints.bits |= kHintMinusAfter;
    {
        std::size_t i = start;
        while (i > 0 && line[i - 1] == ' ')
            --i;
        std::size_t j = end;
        while (j < line.size() && line[j] == ' ')
            ++j;
        if (i > 0 && line[i - 1] == '(' && j < line.size() && line[j] == ')' &&
            span.find(decimal) != std::string_view::npos)
            hints.bits |= kHintParentheses;
        const std::string_view rest = line.substr(j);
        if (rest.starts_with("%") || (!rest.empty() && LowerAscii(rest[0]) == 'p' && WordAt(rest, 0, "prozent")))
            hints.bits |= kHintPercent;
    }
    // The other notation: a grouping mark followed by one or two digits at the end
    // ("12.50" with the comma as decimal mark), or a decimal mark before a grouping one
    // ("1,234.56").
    if (!(hints.bits & (kHintDate | kHintTime))) {
        const std::size_t lastGroup = span.rfind(grouping);
        const std::size_t lastDecimal = span.rfind(decimal);
        const bool shortTail = lastGroup != std::string_view::npos && span.size() - lastGroup - 1 >= 1 &&
            span.size() - lastGroup - 1 <= 2 && HasDigit(span.substr(0, lastGroup)) &&
            std::all_of(span.begin() + static_cast<std::ptrdiff_t>(lastGroup) + 1, span.end(), IsDigit);
        const bool swapped =
            lastDecimal != std::string_view::npos && lastGroup != std::string_view::npos && lastDecimal < lastGroup;
        if ((shortTail && lastDecimal == std::string_view::npos) || swapped)
            hints.bits |= kHintOtherNotation;
    }
    return hints;
}

LineHints HintReader::Join(const LocalHints& local, std::optional<double> value)
{
    LineHints hints;
    hints.bits = JoinBits(local, value, state_);
    if (hints.bits & kHintColumn)
        hints.column = table_.amountTitle;
    return hints;
}

namespace {

// TryAddToSum(sum, value): the double addition where it is that step
// (scan::AddSpeculative, whose band NeedsExtendedStep proves), else the step itself.
bool AddToGroup(double& sum, double value, [[maybe_unused]] bool doubleAdd) noexcept
{
#if TALLORA_HAVE_SPECULATIVE_ADD
    const double s = sum + value;
    if (doubleAdd && !scan::NeedsExtendedStep(sum, value, s)) [[likely]] {
        sum = s;
        return true;
    }
#endif
    return TryAddToSum(sum, value);
}

} // namespace

bool HintReader::DoubleAddHolds() noexcept
{
    return scan::SpeculativeAddHolds();
}

std::uint16_t HintReader::JoinBits(const LocalHints& local, bool gave, double value, HintState& state,
                                   bool doubleAdd) const noexcept
{
    const std::uint64_t index = state.line++;
    if (local.flags & LocalHints::kBlank) {
        state.groupLines = 0;
        state.groupSum = 0.0;
        return 0;
    }
    if (!(local.flags & LocalHints::kRead) || !gave)
        return 0;
    std::uint16_t bits = local.bits;

    // A sum line: its label says so, or its value is the sum of the lines above it
    // (back to a blank or sum line) and it carries no words but a currency.
    const bool sumLine = (local.flags & LocalHints::kSumLabel) ||
        (state.groupLines >= 2 && value == state.groupSum && (local.flags & LocalHints::kNoWords));
    if (sumLine) {
        bits |= kHintSumLine;
        state.groupLines = 0;
        state.groupSum = 0.0;
    } else if (AddToGroup(state.groupSum, value, doubleAdd)) {
        ++state.groupLines;
    }

    // The table: lines above its title line, and rows whose number stands outside
    // the amount column.
    if (!fields_ && table_.delimiter != 0) {
        if (index < table_.titleLine)
            bits |= kHintHeader;
        else if (index > table_.titleLine && (local.flags & LocalHints::kColumnRow))
            bits |= kHintColumn;
    }
    return bits;
}

LineHints HintReader::Next(std::string_view line, const LineRecord& record, std::optional<double> value)
{
    return Join(Local(line, record, value), value);
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of loaded text read by one chosen field with the wide scan (built for the
// wide target: call it only where kWideScan holds, from functions built with
// TALLORA_WIDE_TARGET).

#include "summing/Fields.h"
#include "summing/LineConverter.h"
#include "summing/WideScanDetail.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#if TALLORA_WIDE_SCAN_BUILT
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tallora::scan::wide {

// Whether the wide field loop serves a run that reads its lines by reader: the wide
// scan on (WideScanOn(), read when the loop is chosen, as a converter reads it when it
// is made), and a reader with one chosen field that the fused scan reads
// (FieldReader::OneFusedField).
inline bool FieldsTakeWideWay(const FieldReader* reader) noexcept
{
    return reader && reader->OneFusedField() && WideScanOn();
}

// The value of a line of 1 to 64 bytes at p read by its one chosen field (index), and
// with echo its echo, as the converter's ConvertEcho gives them for it (its reader's
// Read, then EchoNumberTextTo of the number text); false where this does not decide
// the line, which then goes to the converter.
//
// Why the same. Read takes the quick way (ReadQuick); for a line of at most 64 bytes
// its masks cover the whole line, and where the line is tidy (the test below, the
// same as there) its quickest steps give each field's text from the masks alone. The
// masks here are the same: bit i stands for the line's byte i (the load leaves the
// bytes past the line 0 and reads none of them; the delimiter mask is cut to the
// line, a quote is no 0 byte). The chosen field begins behind the index-th delimiter
// outside quotes (the first field at 0) and ends at the next one or at the line's end,
// as the steps there pass the fields before it by their ends; with fewer such
// delimiters the line lacks the field (FieldMissing), which is left to the converter,
// as is an untidy line. Its text is then [tb, te), as there: the bytes inside the
// quotes of a quoted field (to the line's end where no quote closes it), else the
// field's bytes.
// ReadQuick reads that text by FusedValue, and where that gives no value by the
// general steps. WideCore of the text's window (the text's last byte at byte 63, the
// bytes in front 0: LineWindow(text) exactly, as the text is at most 64 bytes, made
// here by a byte permutation of the line's register instead of a second load) gives
// FusedValue's value, and with echo the echo of FusedValue's text (see WideCore),
// which is Read's number text for one field not subtracted; for a text without a
// digit or a decimal mark it gives kFailed, where ReadQuick's general steps find no
// number text (NoNumber), so the converter gives kFailed too, and no echo. Where
// WideCore returns false, the line goes to the converter. The separator is one that
// ShortWaySeparator accepts, so EchoSeparatorAllowed allows it (as for WideCore on a
// whole line), and the converter would echo the text too.
TALLORA_WIDE_TARGET TALLORA_WIDE_INLINE bool WideOneField(const char* p, std::size_t length, char delimiter,
                                                          unsigned index, const WideScanChars& chars, double& value,
                                                          char* echo, std::size_t* echoed) noexcept
{
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    const std::uint64_t in = _bzhi_u64(kAll, static_cast<unsigned>(length));
    const __m512i bytes = _mm512_maskz_loadu_epi8(in, p);
    const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"'));
    const std::uint64_t delimiters = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(delimiter)) & in;
    const std::uint64_t inside = tallora::detail::PrefixParity(quotes);
    const std::uint64_t closing = quotes & ~inside;
    const std::uint64_t ends = delimiters & ~inside;
    const std::uint64_t lastBit = std::uint64_t{1} << (length - 1);
    if ((quotes & inside & ~((ends << 1) | 1)) != 0 || (closing & ~((ends >> 1) | lastBit)) != 0) [[unlikely]]
        return false; // not tidy
    if (index > static_cast<unsigned>(_mm_popcnt_u64(ends))) [[unlikely]]
        return false; // the line lacks the field
    // the index-th end (from 1): the lowest set bit of ends after index - 1 are cleared
    const unsigned begin =
        index == 0 ? 0u : static_cast<unsigned>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << (index - 1), ends))) + 1u;
    const std::uint64_t later = ends & ~_bzhi_u64(kAll, begin);
    const unsigned end = later != 0 ? static_cast<unsigned>(_tzcnt_u64(later)) : static_cast<unsigned>(length);
    const bool quoted = begin < length && ((quotes >> begin) & 1) != 0;
    const bool closed = quoted && end >= begin + 2 && ((closing >> (end - 1)) & 1) != 0;
    const unsigned tb = quoted ? begin + 1 : begin;
    const unsigned te = quoted && closed ? end - 1 : end;
    const unsigned size = te - tb;
    // byte j of the window: the line's byte j - 64 + te for the top size bytes, else 0
    const __m512i iota =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i from = _mm512_add_epi8(iota, _mm512_set1_epi8(static_cast<char>(te))); // mod 64: j - 64 + te
    const __mmask64 top = ~_bzhi_u64(kAll, 64 - size);
    const __m512i window = _mm512_maskz_permutexvar_epi8(top, from, bytes);
    return WideCore<false>(window, true, std::string_view(p + tb, size), chars, nullptr, nullptr, value, echo, echoed);
}

// WideLoadedLines (see there for the walk, the values and what is written), for a
// converter that reads by fields with a reader that FieldsTakeWideWay accepts: the
// same walk and writing, each line of 1 to 64 bytes read by WideOneField where that
// decides it, every other line by the converter (ConvertEcho, or ConvertValue
// without kEcho), as the line-by-line run reads it.
template <bool kEcho, class Step>
TALLORA_WIDE_TARGET inline bool WideFieldLines(std::string_view text, std::size_t first, std::size_t later,
                                               LineConverter& converter, const FieldReader& reader, LineWriter* writer,
                                               Step&& step, std::size_t& end, std::size_t& lines)
{
    const WideScanChars chars = converter.WideChars();
    const char delimiter = reader.Delimiter();
    const unsigned index = reader.Fields()[0].index;
    const char* const base = text.data();
    const char* const e = base + text.size();
    const char* const stop = base + later;
    const char* p = base + first;
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    const char* block = p;  // where the block of ends was loaded
    std::uint64_t ends = 0; // its breaks at or after p
    std::uint64_t nuls = 0; // which of them are NUL bytes
    std::size_t count = 0;
    // the write cursor and the end of the room behind it
    char* out = nullptr;
    char* room = nullptr;
    std::size_t eolSize = 0;
    char eol0 = 0, eol1 = 0;
    if constexpr (kEcho) {
        const std::string_view eol = writer->Eol();
        eolSize = eol.size();
        eol0 = eolSize > 0 ? eol[0] : '\0';
        eol1 = eolSize > 1 ? eol[1] : '\0';
        out = writer->Next();
        room = writer->RoomEnd();
    }
    const std::size_t lineRoom = kMaxFormattedNumberLength + eolSize;
    auto finish = [&](std::size_t at, bool ended) {
        end = at;
        lines = count;
        if constexpr (kEcho)
            writer->SetEnd(out);
        return ended;
    };
    for (;;) {
        const char* brk;
        bool atNul;
        if (ends == 0) {
            block = p;
            const auto left = static_cast<std::size_t>(e - p);
            __m512i bytes;
            std::uint64_t in = ~std::uint64_t{0};
            if (left >= 64) [[likely]] {
                bytes = _mm512_loadu_si512(p);
            } else {
                in = _bzhi_u64(in, static_cast<unsigned>(left));
                bytes = _mm512_maskz_loadu_epi8(in, p);
            }
            nuls = _mm512_testn_epi8_mask(bytes, bytes) & in;
            ends = nuls | _mm512_cmpeq_epi8_mask(bytes, cr) | _mm512_cmpeq_epi8_mask(bytes, lf);
        }
        if (ends != 0) [[likely]] {
            const auto at = static_cast<unsigned>(_tzcnt_u64(ends));
            brk = block + at;
            atNul = ((nuls >> at) & 1) != 0;
        } else {
            brk = e - p <= 64 ? e : WideFindLineBreakOrNul(p + 64, e);
            atNul = brk != e && *brk == '\0';
        }
        const auto length = static_cast<std::size_t>(brk - p);
        if (!atNul || length > 0) {
            ++count;
            const std::string_view line(p, length);
            if constexpr (kEcho) {
                if (static_cast<std::size_t>(room - out) < lineRoom) [[unlikely]] {
                    writer->SetEnd(out);
                    out = writer->Next();
                    room = writer->RoomEnd();
                }
            }
            std::size_t echoed = 0;
            double value;
            if (length == 0 || length > 64 ||
                !WideOneField(p, length, delimiter, index, chars, value, out, kEcho ? &echoed : nullptr)) {
                if constexpr (kEcho)
                    value = converter.ConvertEcho(line, out, echoed);
                else
                    value = converter.ConvertValue(line);
            }
            const bool written = step(value);
            if constexpr (kEcho) {
                // what Echoed and Failed write
                if (!written) {
                    *out++ = '0';
                } else if (echoed != 0) [[likely]] {
                    out += echoed;
                } else {
                    out += FormatNumberTo(out, value, chars.separator);
                }
                if (eolSize <= 2) [[likely]] {
                    out[0] = eol0;
                    out[1] = eol1;
                    out += eolSize;
                } else {
                    writer->EndLine(out);
                    out = writer->Next();
                    room = writer->RoomEnd();
                }
            }
        }
        if (atNul)
            return finish(static_cast<std::size_t>(brk - base) + 1, true);
        if (brk == e)
            return finish(text.size(), false);
        p = SkipLineBreak(brk, e);
        if (p >= stop)
            return finish(static_cast<std::size_t>(p - base), false);
        const auto done = static_cast<std::size_t>(p - block); // the block's bytes in front of p
        ends = done < 64 ? ends & ~_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(done)) : 0;
    }
}

} // namespace tallora::scan::wide

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

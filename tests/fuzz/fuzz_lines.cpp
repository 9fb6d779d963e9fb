// SPDX-License-Identifier: GPL-3.0-or-later
// Line-break normalisation, the NUL cut, the line list and the copy-free readers of
// loaded bytes, against a plain byte-by-byte model of the rules.

#include "FuzzModel.h"
#include "summing/LineList.h"

#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tallora;

namespace {

using fuzz::Check;

// CR LF, a lone CR and a lone LF each become CR LF; every other byte stays.
TALLORA_MODEL std::string ModelNormalize(std::string_view in)
{
    std::string out;
    out.reserve(2 * in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += "\r\n";
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (in[i] == '\n') {
            out += "\r\n";
        } else {
            out += in[i];
        }
    }
    return out;
}

// Cut at every CR LF; an empty last piece is no line; lines read as their first 4096 bytes.
TALLORA_MODEL std::vector<std::string> ModelLines(std::string_view content)
{
    std::vector<std::string> lines;
    std::string piece;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') {
            lines.push_back(piece);
            piece.clear();
            ++i;
        } else {
            piece += content[i];
        }
    }
    if (!piece.empty())
        lines.push_back(piece);
    for (std::string& line : lines)
        if (line.size() > kMaxLineBytes)
            line.resize(kMaxLineBytes);
    return lines;
}

TALLORA_MODEL bool IsLineStart(std::string_view text, std::size_t x)
{
    return x == 0 || x == text.size() || text[x - 1] == '\n' || (text[x - 1] == '\r' && text[x] != '\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Short inputs are repeated so that lines beyond 4096 bytes occur.
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    std::string bytes(raw);
    if (!bytes.empty() && bytes[0] == 'R')
        while (bytes.size() < 9000)
            bytes += raw;

    const std::string normalised = NormalizeLineBreaks(bytes);
    Check(normalised == ModelNormalize(bytes));
    Check(CountAddedLineBreakBytes(bytes) == normalised.size() - bytes.size());
    {
        std::string again = normalised;
        const char* before = again.data();
        const std::string twice = NormalizeLineBreaks(std::move(again));
        Check(twice == normalised);
        Check(twice.size() <= 15 || twice.data() == before); // nothing to change: no copy
    }
    {
        // In pieces whose sizes come from the input, as a file is loaded block by block.
        LineBreakNormaliser normaliser;
        std::string pieces;
        for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
            const std::size_t n =
                std::min<std::size_t>(1 + static_cast<unsigned char>(raw[k % raw.size()]) % 97, bytes.size() - at);
            normaliser.Append(std::string_view(bytes).substr(at, n), pieces);
            at += n;
        }
        normaliser.Finish(pieces);
        Check(pieces == normalised);
    }

    const std::string_view content = CutAtFirstNul(normalised);
    Check(content.find('\0') == std::string_view::npos);
    Check(normalised.substr(0, content.size()) == content);
    Check(content.size() == normalised.size() || normalised[content.size()] == '\0');

    const std::vector<std::string> expected = ModelLines(content);
    const LineList list(content);
    Check(list.LineCount() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Check(list.LineAt(i) == expected[i]);
        Check(list.FullLineAt(i).substr(0, kMaxLineBytes) == list.LineAt(i));
    }

    // Read straight from the loaded bytes: the same lines.
    std::vector<std::string> direct;
    ForEachLoadedLine(CutAtFirstNul(bytes), [&](std::string_view line) { direct.emplace_back(line); });
    Check(direct == expected);
    std::vector<std::string> toNul;
    const bool nulSeen = ForEachLoadedLineToNul(bytes, [&](std::string_view line) { toNul.emplace_back(line); });
    Check(toNul == expected);
    Check(nulSeen == (bytes.find('\0') != std::string::npos));

    // Fed in blocks whose sizes come from the input: the same lines.
    LoadedTextBuffer buffer;
    std::vector<std::string> fed;
    std::size_t pos = 0;
    for (std::size_t k = 0; !buffer.Ended(); ++k) {
        const std::size_t want = 1 + static_cast<unsigned char>(raw.empty() ? 0 : raw[k % raw.size()]) * 37;
        const std::size_t n = std::min(want, bytes.size() - pos);
        std::copy_n(bytes.data() + pos, n, buffer.Room(n));
        pos += n;
        ForEachLoadedLine(buffer.Added(n, n == 0), [&](std::string_view line) { fed.emplace_back(line); });
    }
    Check(fed == expected);

    // NextLineStart: the first line start at or after p (a line start, and none is
    // skipped). The model's answers for every offset come from one pass backwards.
    const std::string_view text = CutAtFirstNul(bytes);
    std::vector<std::size_t> nextStart(text.size() + 1, text.size());
    for (std::size_t x = text.size(); x-- > 0;)
        nextStart[x] = IsLineStart(text, x) ? x : nextStart[x + 1];
    // Offsets near a line start or a break, where the rules differ, and one further
    // into each long line (NextLineStart reads on to the next break, so asking at
    // every offset of a long line would cost its square).
    std::size_t lastLong = SIZE_MAX;
    for (std::size_t p = 0; p <= text.size(); p += 1 + p / 64) {
        if (nextStart[p] - p > 256) {
            if (lastLong == nextStart[p])
                continue;
            lastLong = nextStart[p];
        }
        Check(NextLineStart(text, p) == nextStart[p]);
        // Within a limit a few bytes on: the first start, cut at the limit.
        const std::size_t limit = std::min(text.size(), p + (p % 7));
        Check(NextLineStart(text, p, limit) == std::min(nextStart[p], limit));
    }
    return 0;
}

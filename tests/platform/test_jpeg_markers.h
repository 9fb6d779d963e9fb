// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the marker segments of a JPEG file up to the first scan, for tests that check
// what a picture file declares (JFIF header, frame type, sampling) without a decoder.

#include <QByteArray>
#include <optional>
#include <vector>

namespace tallora::testing {

struct JpegSegment {
    unsigned char marker = 0; // the byte after 0xFF, e.g. 0xE0 for APP0, 0xC2 for SOF2
    qsizetype offset = 0;     // file offset of the 0xFF
    QByteArray payload;       // the bytes after the two length bytes
};

// Segments from the one after SOI up to and including SOS; nullopt when the file does
// not start with SOI or a segment runs past the end.
inline std::optional<std::vector<JpegSegment>> ReadJpegSegments(const QByteArray& file)
{
    auto byte = [&](qsizetype i) { return static_cast<unsigned char>(file.at(i)); };
    if (file.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    std::vector<JpegSegment> segments;
    qsizetype pos = 2;
    while (pos + 4 <= file.size()) {
        if (byte(pos) != 0xFF)
            return std::nullopt;
        const qsizetype start = pos;
        while (pos < file.size() && byte(pos) == 0xFF) // fill bytes
            ++pos;
        if (pos + 3 > file.size())
            return std::nullopt;
        const unsigned char marker = byte(pos);
        const int length = (byte(pos + 1) << 8) | byte(pos + 2);
        if (length < 2 || pos + 1 + length > file.size())
            return std::nullopt;
        segments.push_back({marker, start, file.mid(pos + 3, length - 2)});
        pos += 1 + length;
        if (marker == 0xDA) // SOS: entropy-coded data follows
            return segments;
    }
    return std::nullopt;
}

inline const JpegSegment* FindSegment(const std::vector<JpegSegment>& segments, unsigned char marker)
{
    for (const auto& s : segments)
        if (s.marker == marker)
            return &s;
    return nullptr;
}

inline unsigned Be16(const QByteArray& b, qsizetype i)
{
    return (static_cast<unsigned char>(b.at(i)) << 8) | static_cast<unsigned char>(b.at(i + 1));
}

} // namespace tallora::testing

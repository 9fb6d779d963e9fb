// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JPEG pictures, decoded with libjpeg's decompression API (no Qt image plug-in).

#include <QByteArray>
#include <QImage>
#include <QString>
#include <stdexcept>

namespace tallora {

// A picture that cannot be decoded: not a JPEG, damaged, truncated, of a colour
// model we do not convert, or too large. The message is libjpeg's (or ours).
class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pictures with more pixels than this are refused before any pixel memory is taken.
inline constexpr qint64 kMaxJpegPixels = qint64(1) << 26;

// Decodes a whole JPEG file held in memory (baseline or progressive; grey, YCbCr or
// RGB) into a QImage of Format_RGB32 at the picture's own size. Any error or warning
// of the decoder makes the picture bad: throws JpegError.
QImage DecodeJpeg(const QByteArray& data);

// Reads the file (Qt resource paths such as ":/logo.jpg" work) and decodes it.
// Throws JpegError when the file cannot be read or the picture is bad.
QImage ReadJpegFile(const QString& fileName);

} // namespace tallora

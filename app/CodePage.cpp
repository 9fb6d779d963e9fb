// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CodePage.h"

#include "platform/Application.h"

#include <Qsci/qsciscintillabase.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>
#include <QStringConverter>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tallora {

bool LocaleIsUtf8()
{
    // The charset as captured at start-up: Qt moves LC_CTYPE to UTF-8 while the
    // QApplication is made, whatever the user's locale says.
    const QByteArray codeset = SystemCodePage().toLower();
    return codeset == "utf-8" || codeset == "utf8";
}

QString AreaBytesAsText(std::string_view bytes)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    if (LocaleIsUtf8())
        return QString::fromUtf8(bytes.data(), size);
    QStringDecoder decoder(SystemCodePage().constData());
    if (!decoder.isValid())
        return QString::fromLatin1(bytes.data(), size);
    return decoder.decode(QByteArrayView(bytes.data(), size));
}

AreaCodePage::AreaCodePage()
{
    if (LocaleIsUtf8())
        return;
    // Scintilla's 8-bit mode hands its bytes to the toolkit as Latin-1, both to draw
    // them and for typed text; the areas decode and encode them with the locale's
    // charset themselves.
    const QByteArray charset = SystemCodePage();
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString text = decoder.decode(QByteArrayView(&byte, 1));
        char16_t c = static_cast<char16_t>(b);
        if (!decoder.hasError() && text.size() == 1 && text[0] != QChar::ReplacementCharacter)
            c = text[0].unicode();
        decoder.resetState();
        chars_[b] = c;
        bytes_.emplace(c, byte); // a character of two bytes keeps the first
        drawnWrong_[b] = c != static_cast<char16_t>(b);
    }
    mapped_ = true;
}

QByteArray AreaCodePage::Encode(const QString& text) const
{
    if (!mapped_)
        return text.toLatin1();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const auto at = bytes_.find(c.unicode());
        bytes.append(at == bytes_.end() ? '?' : at->second);
    }
    return bytes;
}

QString AreaCodePage::Decode(const QByteArray& bytes) const
{
    if (!mapped_)
        return QString::fromLatin1(bytes);
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text.append(QChar(chars_[static_cast<unsigned char>(byte)]));
    return text;
}

void DrawCodePageCharacters(QsciScintillaBase& area, const AreaCodePage& codePage, const QRegion& region)
{
    using B = QsciScintillaBase;
    constexpr long kMeasuredPrefix = 512;
    if (area.SendScintilla(B::SCI_GETLENGTH) == 0)
        return;
    QPainter painter(area.viewport());
    painter.setClipRegion(region);
    painter.setFont(area.font());
    const QFontMetricsF metrics(area.font());
    const long selStart = area.SendScintilla(B::SCI_GETSELECTIONSTART);
    const long selEnd = area.SendScintilla(B::SCI_GETSELECTIONEND);
    const long caret = area.SendScintilla(B::SCI_GETCURRENTPOS);
    // Scintilla's colours are 0xBBGGRR.
    auto styleColour = [&area](int message) {
        const long bgr = area.SendScintilla(message, static_cast<unsigned long>(B::STYLE_DEFAULT));
        return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
    };
    const QColor paper = styleColour(B::SCI_STYLEGETBACK);
    const QColor ink = styleColour(B::SCI_STYLEGETFORE);
    // The caret line's band, where the area shows one, lies behind its characters.
    const bool band = area.SendScintilla(B::SCI_GETCARETLINEVISIBLE) != 0 &&
        (area.hasFocus() || area.SendScintilla(B::SCI_GETCARETLINEVISIBLEALWAYS) != 0);
    const long caretLine = area.SendScintilla(B::SCI_LINEFROMPOSITION,
                                              static_cast<unsigned long>(area.SendScintilla(B::SCI_GETCURRENTPOS)));
    const long bandBgr = area.SendScintilla(B::SCI_GETCARETLINEBACK);
    const QColor bandColour(bandBgr & 0xff, (bandBgr >> 8) & 0xff, (bandBgr >> 16) & 0xff);
    const long width = area.viewport()->width();
    const long first = area.SendScintilla(B::SCI_GETFIRSTVISIBLELINE);
    const long shown = area.SendScintilla(B::SCI_LINESONSCREEN) + 1;
    const long lineCount = area.SendScintilla(B::SCI_GETLINECOUNT);
    for (long line = first; line < std::min(lineCount, first + shown); ++line) {
        const long lineStart = area.SendScintilla(B::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        const long lineEnd = area.SendScintilla(B::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
        const long y = area.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, lineStart);
        const int height = static_cast<int>(area.SendScintilla(B::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
        // Only the part of the line that is in view: a long line costs no more than a
        // short one, and the bytes are read in place without moving Scintilla's gap.
        const long start = std::max(lineStart, area.SendScintilla(B::SCI_POSITIONFROMPOINT, 0UL, y) - 1);
        const long end =
            std::min(lineEnd, area.SendScintilla(B::SCI_POSITIONFROMPOINT, static_cast<unsigned long>(width), y) + 1);
        if (end <= start)
            continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(static_cast<std::intptr_t>(
            area.SendScintilla(B::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start)));
        if (!bytes)
            continue;
        const QColor ground = band && line == caretLine ? bandColour : paper;
        for (long pos = start; pos < end; ++pos) {
            const unsigned char byte = bytes[pos - start];
            if (!codePage.DrawnWrong(byte))
                continue;
            const long x = area.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, pos);
            const long x2 = area.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, pos + 1);
            if (x2 <= 0 || x >= width)
                continue;
            // Scintilla places characters at fractions of a pixel and reports whole
            // ones; in a line of ordinary length the fraction is measured as it
            // measures it, from the line's start, with the bytes read as Latin-1.
            qreal textX = x;
            if (pos - lineStart <= kMeasuredPrefix) {
                const QByteArray prefix(
                    reinterpret_cast<const char*>(static_cast<std::intptr_t>(area.SendScintilla(
                        B::SCI_GETRANGEPOINTER, static_cast<unsigned long>(lineStart), pos - lineStart))),
                    pos - lineStart);
                const qreal exact = area.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, lineStart) +
                    metrics.horizontalAdvance(QString::fromLatin1(prefix));
                if (std::abs(exact - x) < 1.0)
                    textX = exact;
            }
            const bool selected = pos >= selStart && pos < selEnd;
            const QRectF cell(x, y, std::max<long>(1, x2 - x), height);
            // Leave the caret standing at the cell's left edge.
            const QRectF face = pos == caret && area.hasFocus() ? cell.adjusted(1, 0, 0, 0) : cell;
            painter.fillRect(face, selected ? area.palette().color(QPalette::Highlight) : ground);
            painter.setPen(selected ? area.palette().color(QPalette::HighlightedText) : ink);
            // On Scintilla's baseline: the line's top plus the font's ascent in whole
            // pixels, rounded down.
            painter.drawText(QPointF(textX, y + std::floor(metrics.ascent())),
                             QString(QChar(codePage.CharacterOf(byte))));
        }
    }
}

} // namespace tallora

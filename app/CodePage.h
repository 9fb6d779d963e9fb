// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text areas' code page: the locale's charset. Scintilla's 8-bit mode takes and
// draws its bytes as Latin-1; in an 8-bit locale the areas encode typed and pasted
// text, decode copied bytes and redraw the characters that differ, with this table.

#include <QByteArray>
#include <QString>

#include <array>
#include <string_view>
#include <unordered_map>

class QsciScintillaBase;
class QRegion;

namespace tallora {

// Whether the system code page (the locale's charset, SystemCodePage) is UTF-8;
// otherwise the text areas run in Scintilla's 8-bit mode.
bool LocaleIsUtf8();

// Bytes of the areas' code page as text for the user interface (tooltips, status
// bar, clipboard).
QString AreaBytesAsText(std::string_view bytes);

// Each byte's character in an 8-bit locale whose charset the toolkit knows, made once.
class AreaCodePage {
public:
    // Reads the locale's charset; Mapped() is false in a UTF-8 locale and for a
    // charset the toolkit does not know (the bytes are then taken as Latin-1).
    AreaCodePage();

    bool Mapped() const { return mapped_; }
    // Text in the code page's bytes; a character it lacks becomes '?'.
    QByteArray Encode(const QString& text) const;
    QString Decode(const QByteArray& bytes) const;
    char16_t CharacterOf(unsigned char byte) const { return chars_[byte]; }
    // Whether the byte's character differs from the Latin-1 one Scintilla draws.
    bool DrawnWrong(unsigned char byte) const { return drawnWrong_[byte]; }

private:
    bool mapped_ = false;
    std::array<char16_t, 256> chars_{};
    std::unordered_map<char16_t, char> bytes_; // each character's (first) byte
    std::array<bool, 256> drawnWrong_{};
};

// Draws the bytes in view whose character the code page draws differently over what
// Scintilla drew in the area's viewport, within the region being painted.
void DrawCodePageCharacters(QsciScintillaBase& area, const AreaCodePage& codePage, const QRegion& region);

} // namespace tallora

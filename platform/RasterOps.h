// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BitBlt on bitmaps with ternary raster operations.
//
// A raster-operation code holds in bits 16 to 23 the truth table of a boolean
// function of pattern P (the destination canvas's brush), source S and
// destination D: the result bit for the inputs (p, s, d) is bit p*4 + s*2 + d of
// that byte (so P alone is F0, S alone CC, D alone AA). The function is applied to
// every bit of the pixels: the 24 colour bits of a colour bitmap, the one bit of a
// monochrome one.
//
// Colour conversions, as the platform does them:
// - monochrome source onto a colour destination: clear bits take the destination
//   canvas's text colour (FontColor), set bits its background colour (BkColor);
// - colour source onto a monochrome destination: pixels of the source canvas's
//   background colour give set bits, all others clear bits;
// - the brush on a monochrome destination: set when the colour is light (nearest
//   to white), clear when dark.
// The operation is clipped to both bitmaps; outside them nothing is written.

#include "platform/Bitmap.h"

#include <cstdint>

namespace tallora {

constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t NOTSRCERASE = 0x001100A6;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t SRCERASE = 0x00440328;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t PATINVERT = 0x005A0049;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t MERGEPAINT = 0x00BB0226;
constexpr std::uint32_t MERGECOPY = 0x00C000CA;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t PATPAINT = 0x00FB0A09;
constexpr std::uint32_t WHITENESS = 0x00FF0062;
// ((D xor P) and S) xor D: P where S is set, D where it is clear.
constexpr std::uint32_t ROP_DSPDxax = 0x00E20746;

constexpr std::uint8_t RopIndex(std::uint32_t rop)
{
    return std::uint8_t((rop >> 16) & 0xFF);
}
constexpr bool RopUsesSource(std::uint8_t index)
{
    return ((index >> 2) ^ index) & 0x33;
}
constexpr bool RopUsesPattern(std::uint8_t index)
{
    return ((index >> 4) ^ index) & 0x0F;
}

// The operation's function applied bitwise to three words.
std::uint32_t EvaluateRop(std::uint8_t index, std::uint32_t p, std::uint32_t s, std::uint32_t d);

// Combines the rectangle (sx, sy, width, height) of the source with the rectangle
// (x, y, width, height) of the destination. The source may be nullptr when the
// operation does not use it. Notifies a change of the destination.
void BitBlt(TBitmap& dest, int x, int y, int width, int height, const TBitmap* source, int sx, int sy,
            std::uint32_t rop);

} // namespace tallora

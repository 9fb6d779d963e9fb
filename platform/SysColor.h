// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colours as the platform names them: a TColor is either a plain colour
// 0x00BBGGRR (red in the lowest byte) or a system colour (bit 31 set, the low byte
// the system colour's number), resolved to a plain colour only when drawing.
//
// System colours come from the application's palette (QGuiApplication::palette())
// at the moment they are resolved. Without a Qt GUI application they have fixed
// classic values, so code that runs without one always sees the same colours.

#include <QColor>
#include <QRgb>
#include <cstdint>

namespace tallora {

using TColor = std::uint32_t;

constexpr TColor RGB(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
constexpr int GetRValue(TColor c)
{
    return int(c & 0xFF);
}
constexpr int GetGValue(TColor c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(TColor c)
{
    return int((c >> 16) & 0xFF);
}

// Plain colours.
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clMaroon = RGB(128, 0, 0);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clOlive = RGB(128, 128, 0);
constexpr TColor clNavy = RGB(0, 0, 128);
constexpr TColor clPurple = RGB(128, 0, 128);
constexpr TColor clTeal = RGB(0, 128, 128);
constexpr TColor clGray = RGB(128, 128, 128);
constexpr TColor clSilver = RGB(192, 192, 192);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clLime = RGB(0, 255, 0);
constexpr TColor clYellow = RGB(255, 255, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clFuchsia = RGB(255, 0, 255);
constexpr TColor clAqua = RGB(0, 255, 255);
constexpr TColor clWhite = RGB(255, 255, 255);

// Values that stand for no colour: clNone ("nothing", e.g. no background for an
// image list draw) and clDefault ("no particular colour": the receiver picks one,
// e.g. an image's bottom-left pixel as mask colour).
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours.
constexpr TColor clSystemColor = 0x80000000;
constexpr TColor SysColorId(int index)
{
    return clSystemColor | TColor(index);
}
constexpr TColor clScrollBar = SysColorId(0);
constexpr TColor clBackground = SysColorId(1);
constexpr TColor clActiveCaption = SysColorId(2);
constexpr TColor clInactiveCaption = SysColorId(3);
constexpr TColor clMenu = SysColorId(4);
constexpr TColor clWindow = SysColorId(5);
constexpr TColor clWindowFrame = SysColorId(6);
constexpr TColor clMenuText = SysColorId(7);
constexpr TColor clWindowText = SysColorId(8);
constexpr TColor clCaptionText = SysColorId(9);
constexpr TColor clActiveBorder = SysColorId(10);
constexpr TColor clInactiveBorder = SysColorId(11);
constexpr TColor clAppWorkSpace = SysColorId(12);
constexpr TColor clHighlight = SysColorId(13);
constexpr TColor clHighlightText = SysColorId(14);
constexpr TColor clBtnFace = SysColorId(15);
constexpr TColor clBtnShadow = SysColorId(16);
constexpr TColor clGrayText = SysColorId(17);
constexpr TColor clBtnText = SysColorId(18);
constexpr TColor clInactiveCaptionText = SysColorId(19);
constexpr TColor clBtnHighlight = SysColorId(20);
constexpr TColor cl3DDkShadow = SysColorId(21);
constexpr TColor cl3DLight = SysColorId(22);
constexpr TColor clInfoText = SysColorId(23);
constexpr TColor clInfoBk = SysColorId(24);

constexpr bool IsSystemColor(TColor c)
{
    return (c & clSystemColor) != 0;
}

// The plain colour of a system colour now (see above); a plain colour is returned
// as it is (without any bits above the 24 colour bits). clNone and clDefault give
// black, as they name no colour to draw with.
TColor ColorToRGB(TColor color);

// Resolved colour as Qt's 0xAARRGGBB value, alpha always 255.
QRgb ColorToQRgb(TColor color);
QColor ColorToQColor(TColor color);
TColor QRgbToColor(QRgb rgb);

// The classic value of a system colour (what ColorToRGB gives without an application).
TColor ClassicSysColor(int index);

} // namespace tallora

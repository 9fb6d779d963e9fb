// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SysColor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace tallora {

namespace {

// The classic scheme (grey faces, white highlights, navy selection).
constexpr TColor kClassic[] = {
    RGB(192, 192, 192), // scroll bar
    RGB(0, 128, 128),   // desktop background
    RGB(0, 0, 128),     // active caption
    RGB(128, 128, 128), // inactive caption
    RGB(192, 192, 192), // menu
    RGB(255, 255, 255), // window
    RGB(0, 0, 0),       // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(255, 255, 255), // caption text
    RGB(192, 192, 192), // active border
    RGB(192, 192, 192), // inactive border
    RGB(128, 128, 128), // application work space
    RGB(0, 0, 128),     // highlight
    RGB(255, 255, 255), // highlight text
    RGB(192, 192, 192), // button face
    RGB(128, 128, 128), // button shadow
    RGB(128, 128, 128), // grey text
    RGB(0, 0, 0),       // button text
    RGB(192, 192, 192), // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(0, 0, 0),       // 3D dark shadow
    RGB(223, 223, 223), // 3D light
    RGB(0, 0, 0),       // tooltip text
    RGB(255, 255, 225), // tooltip background
};
constexpr int kClassicCount = int(sizeof kClassic / sizeof kClassic[0]);

TColor FromQColor(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}

// The palette entry that plays the system colour's part, or false for the colours
// a Qt palette has no counterpart for (those keep their classic value).
bool PaletteColor(const QPalette& pal, int index, TColor& out)
{
    QPalette::ColorGroup g = QPalette::Active;
    QPalette::ColorRole role;
    switch (index) {
    case 0: role = QPalette::Button; break;
    case 4: role = QPalette::Window; break;
    case 5: role = QPalette::Base; break;
    case 6: role = QPalette::Shadow; break;
    case 7: role = QPalette::WindowText; break;
    case 8: role = QPalette::Text; break;
    case 12: role = QPalette::Dark; break;
    case 13: role = QPalette::Highlight; break;
    case 14: role = QPalette::HighlightedText; break;
    case 15: role = QPalette::Button; break;
    case 16: role = QPalette::Dark; break;
    case 17:
        role = QPalette::Text;
        g = QPalette::Disabled;
        break;
    case 18: role = QPalette::ButtonText; break;
    case 20: role = QPalette::Light; break;
    case 21: role = QPalette::Shadow; break;
    case 22: role = QPalette::Midlight; break;
    case 23: role = QPalette::ToolTipText; break;
    case 24: role = QPalette::ToolTipBase; break;
    default: return false;
    }
    out = FromQColor(pal.color(g, role));
    return true;
}

} // namespace

TColor ClassicSysColor(int index)
{
    return index >= 0 && index < kClassicCount ? kClassic[index] : clBlack;
}

TColor ColorToRGB(TColor color)
{
    if (color == clNone || color == clDefault)
        return clBlack;
    if (!IsSystemColor(color))
        return color & 0x00FFFFFF;
    const int index = int(color & 0xFF);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        TColor c;
        if (PaletteColor(QGuiApplication::palette(), index, c))
            return c;
    }
    return ClassicSysColor(index);
}

QRgb ColorToQRgb(TColor color)
{
    const TColor c = ColorToRGB(color);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

QColor ColorToQColor(TColor color)
{
    return QColor::fromRgb(ColorToQRgb(color));
}

TColor QRgbToColor(QRgb rgb)
{
    return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

} // namespace tallora

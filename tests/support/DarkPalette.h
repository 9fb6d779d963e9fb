// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dark colour scheme, as a desktop's dark theme gives it: light text on dark
// grounds. The dark-palette tests and the dark screenshots use the same one.

#include <QColor>
#include <QPalette>

namespace tallora::test {

inline QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    return dark;
}

} // namespace tallora::test

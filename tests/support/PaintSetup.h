// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the painting tests set up: the application palette behind the button colours,
// and a font drawn in whole pixels, so that pictures compare pixel for pixel.

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

namespace tallora::test {

// Replaces the application palette by a fresh one with these light, dark and button
// face colours (the rest as a default palette has them).
inline void UsePalette(QColor light, QColor dark, QColor face)
{
    QPalette pal;
    pal.setColor(QPalette::Light, light);
    pal.setColor(QPalette::Dark, dark);
    pal.setColor(QPalette::Button, face);
    QGuiApplication::setPalette(pal);
}

// DejaVu Sans at 13 pixels, without antialiasing: whole pixels only.
inline QFont TestFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace tallora::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window as it shows at start, grabbed offscreen at the scale factor the
// environment gives, in one of the two looks: "fusion" (the desktop style) or
// "windows" (the classic look). The application is set up as the program sets itself
// up: the font substitutes and the form font.

#include "app/MainUnit.h"
#include "platform/Application.h"

#include <QApplication>
#include <QImage>
#include <QStyleFactory>
#include <QTest>

namespace tallora::test {

// Sets the application's look (style and form font) and, with a scheme, its colours,
// as the program sets itself up; a window made after it is made in them.
inline void SetLook(const char* look, const QPalette* scheme = nullptr)
{
    QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(look)));
    QApplication::setFont(FormFont());
    if (scheme)
        QApplication::setPalette(*scheme);
}

// Shows form and waits until it is on screen; with a later scheme, that one is put in
// place once the window is shown, as a desktop's colour settings do while it runs.
// False when the window was not shown.
inline bool ShowForm(TMainForm& form, const QPalette* laterScheme = nullptr)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    if (laterScheme)
        QApplication::setPalette(*laterScheme);
    QTest::qWait(20);
    return true;
}

// With a scheme, the window is made in it; with a later scheme, that one is put in
// place once the window is shown.
inline QImage StartPicture(const char* look, const QPalette* scheme = nullptr, const QPalette* laterScheme = nullptr)
{
    SetLook(look, scheme);
    TMainForm form;
    if (!ShowForm(form, laterScheme))
        return {};
    QImage picture = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    form.hide();
    return picture;
}

} // namespace tallora::test

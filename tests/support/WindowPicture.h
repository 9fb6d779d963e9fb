// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture tools' one way of taking a window's picture: shown, exposed and (where a
// window manager lets it) active, then grabbed into a PNG file.

#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace tallora::test {

inline bool SaveWindowPicture(QWidget& window, const QString& path)
{
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    (void)QTest::qWaitForWindowActive(&window, 2000);
    QTest::qWait(50);
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", qPrintable(path));
    window.hide();
    return ok;
}

} // namespace tallora::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drag and drop sent to a widget, for the tests of the window's drop targets.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace tallora::test {

// A drag of `data` entering `target` and dropped there; true when the drop was taken.
inline bool DragAndDrop(QWidget* target, QMimeData* data)
{
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace tallora::test

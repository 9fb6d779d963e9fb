// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A splitter between edge-aligned components: dragging it with the left mouse button
// shows only an inverted checker-pattern line at the new place, and the neighbour it
// sizes changes once, when the button is released. Escape during the drag cancels it.

#include <QPointer>
#include <QWidget>

namespace tallora {

class TSplitter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int MinSize READ MinSize WRITE SetMinSize)
public:
    explicit TSplitter(QWidget* parent = nullptr);
    ~TSplitter() override;

    // The smallest width the sized neighbour keeps, and the least that stays for the
    // client-aligned component; a drag to MinSize or less collapses the neighbour to 0.
    int MinSize() const { return minSize_; }
    void SetMinSize(int size) { minSize_ = size; }

    bool Dragging() const { return dragging_; }

    // The neighbour's width after a drag: its width at the press minus the horizontal
    // mouse movement, at most maxSize, and 0 when that is minSize or less.
    static int SplitSize(int startWidth, int movedBy, int minSize, int maxSize);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The right-aligned sibling that the splitter's right edge touches.
    QWidget* FindControl() const;
    int MaxSize() const;
    void MoveLine(int newSize);
    void EndDrag();

    int minSize_ = 30;
    bool dragging_ = false;
    QPointer<QWidget> control_;
    int startWidth_ = 0;
    int startX_ = 0;
    int maxSize_ = 0;
    int newSize_ = 0;
    QWidget* line_ = nullptr; // the drag line, a child of the parent above all others
};

} // namespace tallora

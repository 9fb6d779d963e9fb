// SPDX-License-Identifier: GPL-3.0-or-later
// The splitter between Memo1 and Memo2.
#include "app/Splitter.h"

#include "app/FormLayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>

namespace tallora {

namespace {

// The line shown during a drag: every other pixel of what lies beneath inverted.
class SplitterLine : public QWidget {
public:
    explicit SplitterLine(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Inverting needs a raster surface; elsewhere the pattern is drawn in black.
        if (painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // The checker phase follows the parent's pixel grid, so the pattern stands
        // still while the line moves.
        painter.setBrushOrigin(-x(), -y());
        const QColor ink = painter.compositionMode() == QPainter::RasterOp_SourceXorDestination ? QColor(Qt::white)
                                                                                                : QColor(Qt::black);
        painter.fillRect(rect(), QBrush(ink, Qt::Dense4Pattern));
    }
};

} // namespace

TSplitter::TSplitter(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
}

TSplitter::~TSplitter()
{
    if (dragging_)
        qApp->removeEventFilter(this);
}

int TSplitter::SplitSize(int startWidth, int movedBy, int minSize, int maxSize)
{
    const int size = std::min(startWidth - movedBy, maxSize);
    return size <= minSize ? 0 : size;
}

QWidget* TSplitter::FindControl() const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return nullptr;
    const int edge = x() + width();
    for (QWidget* widget : VisibleChildWidgets(parent))
        if (widget != this && AlignOf(widget) == TAlign::alRight && widget->x() == edge)
            return widget;
    return nullptr;
}

int TSplitter::MaxSize() const
{
    // What the parent's width leaves after the client component's least width, the
    // splitter and every other component docked at the left or right edge.
    QWidget* parent = parentWidget();
    int size = parent->width() - minSize_ - width();
    for (QWidget* widget : VisibleChildWidgets(parent)) {
        if (widget == this || widget == control_)
            continue;
        const TAlign align = AlignOf(widget);
        if (align == TAlign::alLeft || align == TAlign::alRight)
            size -= widget->width();
    }
    return size;
}

void TSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || dragging_) {
        QWidget::mousePressEvent(event);
        return;
    }
    control_ = FindControl();
    if (!control_)
        return;
    dragging_ = true;
    startWidth_ = control_->width();
    startX_ = qRound(event->globalPosition().x());
    maxSize_ = MaxSize();
    newSize_ = startWidth_;
    if (!line_) {
        line_ = new SplitterLine(parentWidget());
        line_->setObjectName(objectName() + QStringLiteral("Line"));
    }
    MoveLine(newSize_);
    line_->raise();
    line_->show();
    qApp->installEventFilter(this);
    event->accept();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const int movedBy = qRound(event->globalPosition().x()) - startX_;
    const int size = SplitSize(startWidth_, movedBy, minSize_, maxSize_);
    if (size != newSize_) {
        newSize_ = size;
        MoveLine(newSize_);
    }
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    const int size = newSize_;
    QPointer<QWidget> control = control_;
    EndDrag();
    if (control && size != control->width()) {
        // Keep the right edge: the alignment puts it back at the parent's edge anyway.
        control->setGeometry(control->x() + control->width() - size, control->y(), size, control->height());
        setGeometry(control->x() - width(), y(), width(), height());
        AlignControls(parentWidget());
    }
}

bool TSplitter::eventFilter(QObject* watched, QEvent* event)
{
    if (dragging_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Taken here, so neither a shortcut nor the focused component sees it.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                EndDrag();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSplitter::MoveLine(int newSize)
{
    if (!control_ || !line_)
        return;
    const int rightEdge = control_->x() + startWidth_;
    line_->setGeometry(rightEdge - newSize - width(), y(), width(), height());
}

void TSplitter::EndDrag()
{
    dragging_ = false;
    qApp->removeEventFilter(this);
    if (line_)
        line_->hide();
    control_ = nullptr;
}

} // namespace tallora

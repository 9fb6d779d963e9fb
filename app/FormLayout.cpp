// SPDX-License-Identifier: GPL-3.0-or-later
// Edge alignment of a window's components.
#include "app/FormLayout.h"

#include <QVariant>

#include <algorithm>
#include <vector>

namespace tallora {

namespace {

// Docks a widget's visible children to its edges by a text property. AlignControls keeps a free
// rectangle that each top, bottom, left and right child shrinks from its side, and gives the rest
// to the client children. SetAlign only stores the property; the children move when AlignControls
// next runs, as TPanel does on a resize. The present geometry decides the stacking order, so each
// run builds on the places the last one left.
constexpr const char* kAlignProperty = "align";

} // namespace

TAlign AlignOf(const QWidget* widget)
{
    // A missing property reads as an empty string and, like an unknown or differently cased name,
    // ends as alNone.
    const QString name = widget->property(kAlignProperty).toString();
    if (name == QLatin1String("alTop"))
        return TAlign::alTop;
    if (name == QLatin1String("alBottom"))
        return TAlign::alBottom;
    if (name == QLatin1String("alLeft"))
        return TAlign::alLeft;
    if (name == QLatin1String("alRight"))
        return TAlign::alRight;
    if (name == QLatin1String("alClient"))
        return TAlign::alClient;
    return TAlign::alNone;
}

void SetAlign(QWidget* widget, TAlign align)
{
    // Indexed by the enumerator's value (alLeft is 3), so the order must match TAlign, and the
    // spellings must match AlignOf.
    static const char* const names[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};
    widget->setProperty(kAlignProperty, QString::fromLatin1(names[static_cast<int>(align)]));
}

std::vector<QWidget*> VisibleChildWidgets(const QWidget* parent)
{
    std::vector<QWidget*> list;
    for (QObject* object : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        // isHidden is false for a child that is invisible only because its parent is not shown
        // yet, so a window can be aligned before it appears.
        if (widget && !widget->isWindow() && !widget->isHidden())
            list.push_back(widget);
    }
    return list;
}

void AlignControls(QWidget* parent)
{
    int left = 0;
    int top = 0;
    int right = parent->width();
    int bottom = parent->height();

    const std::vector<QWidget*> visible = VisibleChildWidgets(parent);
    auto children = [&visible](TAlign align) {
        std::vector<QWidget*> list;
        for (QWidget* widget : visible)
            if (AlignOf(widget) == align)
                list.push_back(widget);
        return list;
    };
    // Nearest the edge first; on equal edges the one that reaches further out (a
    // collapsed right child of width 0 stays outside its splitter), then child order.
    auto sorted = [&](TAlign align, auto nearer) {
        std::vector<QWidget*> list = children(align);
        std::stable_sort(list.begin(), list.end(),
                         [&](const QWidget* a, const QWidget* b) { return nearer(a->geometry(), b->geometry()); });
        return list;
    };

    // The sorted list is complete before the first child moves, so the new places cannot disturb
    // the order.
    for (QWidget* child : sorted(TAlign::alTop, [](const QRect&a, const QRect&b) {
             return a.y() != b.y() ? a.y() < b.y() : a.bottom() < b.bottom();
         })) {
        const int h = child->height();
        child->setGeometry(left, top, std::max(0, right - left), h);
        top += h;
    }
    for (QWidget* child : sorted(TAlign::alBottom, [](const QRect&a, const QRect&b) {
             const int ab = a.y() + a.height(), bb = b.y() + b.height();
             return ab != bb ? ab > bb : a.y() > b.y();
         })) {
        const int h = child->height();
        child->setGeometry(left, bottom - h, std::max(0, right - left), h);
        bottom -= h;
    }
    for (QWidget* child : sorted(TAlign::alLeft, [](const QRect&a, const QRect&b) {
             return a.x() != b.x() ? a.x() < b.x() : a.x() + a.width() < b.x() + b.width();
         })) {
        const int w = child->width();
        // Top and bottom children may overlap in a low parent: at height 100 with 70 and 50 taken,
        // bottom - top is -20, and the child gets height 0.
        child->setGeometry(left, top, w, std::max(0, bottom - top));
        left += w;
    }
    for (QWidget* child : sorted(TAlign::alRight, [](const QRect&a, const QRect&b) {
             const int ar = a.x() + a.width(), br = b.x() + b.width();
             // A child of width 0 at x 300 and a splitter of width 4 at x 296 both end at 300; the
             // larger x goes first and keeps the outer place.
             return ar != br ? ar > br : a.x() > b.x();
         })) {
        const int w = child->width();
        child->setGeometry(right - w, top, w, std::max(0, bottom - top));
        right -= w;
    }
    // Nothing is taken off the rectangle here, so several client children would all get the same
    // place.
    for (QWidget* child : children(TAlign::alClient))
        child->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // This sets only the children's geometry, so it does not trigger this handler again; a nested
    // TPanel whose size changes aligns its own children in turn.
    AlignControls(this);
}

} // namespace tallora

// Edge alignment of a window's components.
#include "app/FormLayout.h"

#include <QVariant>

#include <algorithm>
#include <vector>

namespace tallora {

namespace {

constexpr const char* kAlignProperty = "align";

struct Placed {
    QWidget* widget;
    int order; // position among the parent's children, for equal places
};

} // namespace

TAlign AlignOf(const QWidget* widget)
{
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
    static const char* const names[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};
    widget->setProperty(kAlignProperty, QString::fromLatin1(names[static_cast<int>(align)]));
}

void AlignControls(QWidget* parent)
{
    int left = 0;
    int top = 0;
    int right = parent->width();
    int bottom = parent->height();

    auto children = [parent](TAlign align) {
        std::vector<Placed> list;
        int order = 0;
        for (QObject* object : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (!widget || widget->isWindow())
                continue;
            ++order;
            if (!widget->isHidden() && AlignOf(widget) == align)
                list.push_back({widget, order});
        }
        return list;
    };
    // Nearest the edge first; on equal edges the one that reaches further out (a
    // collapsed right child of width 0 stays outside its splitter), then child order.
    auto sorted = [&](TAlign align, auto nearer) {
        std::vector<Placed> list = children(align);
        std::stable_sort(list.begin(), list.end(), [&](const Placed& a, const Placed& b) {
            return nearer(a.widget->geometry(), b.widget->geometry());
        });
        return list;
    };

    for (const Placed& p : sorted(TAlign::alTop, [](const QRect& a, const QRect& b) {
             return a.y() != b.y() ? a.y() < b.y() : a.bottom() < b.bottom();
         })) {
        const int h = p.widget->height();
        p.widget->setGeometry(left, top, std::max(0, right - left), h);
        top += h;
    }
    for (const Placed& p : sorted(TAlign::alBottom, [](const QRect& a, const QRect& b) {
             const int ab = a.y() + a.height(), bb = b.y() + b.height();
             return ab != bb ? ab > bb : a.y() > b.y();
         })) {
        const int h = p.widget->height();
        p.widget->setGeometry(left, bottom - h, std::max(0, right - left), h);
        bottom -= h;
    }
    for (const Placed& p : sorted(TAlign::alLeft, [](const QRect& a, const QRect& b) {
             return a.x() != b.x() ? a.x() < b.x() : a.x() + a.width() < b.x() + b.width();
         })) {
        const int w = p.widget->width();
        p.widget->setGeometry(left, top, w, std::max(0, bottom - top));
        left += w;
    }
    for (const Placed& p : sorted(TAlign::alRight, [](const QRect& a, const QRect& b) {
             const int ar = a.x() + a.width(), br = b.x() + b.width();
             return ar != br ? ar > br : a.x() > b.x();
         })) {
        const int w = p.widget->width();
        p.widget->setGeometry(right - w, top, w, std::max(0, bottom - top));
        right -= w;
    }
    for (const Placed& p : children(TAlign::alClient))
        p.widget->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

TPanel::TPanel(QWidget* parent)
    : QWidget(parent)
{
}

void TPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignControls(this);
}

} // namespace tallora

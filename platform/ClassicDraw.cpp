// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ClassicDraw.h"

#include "platform/SysColor.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPolygon>

namespace tallora {

// Paints the push-button face and the dotted focus outline through the caller's QPainter, keeping
// no state between calls. The frame routine picks colours from the state flags, lays one-pixel
// rings from the outside in and fills what is left. The focus routine first collects its pixels,
// then draws them in one call. Both put back the painter settings they change.
void DrawEdgeRing(QPainter& dc, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // In a 1 by 1 rectangle both topLeft strips are empty, so the pixel takes bottomRight.
    dc.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    dc.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    dc.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    dc.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

namespace {

// The same ring in system colours.
void DrawSystemEdgeRing(QPainter& dc, const TRect& r, TColor topLeft, TColor bottomRight)
{
    DrawEdgeRing(dc, r.ToQRect(), ColorToQColor(topLeft), ColorToQColor(bottomRight));
}

} // namespace

bool DrawFrameControl(QPainter& dc, TRect& rect, unsigned type, unsigned state)
{
    // The low byte selects the kind of button and the flags lie above it: 0x210 gives 0x10, a
    // pushed push button.
    if (type != DFC_BUTTON || (state & 0xFF) != DFCS_BUTTONPUSH)
        return false;

    TRect r = rect;
    dc.save();
    dc.setPen(Qt::NoPen);
    int edge = 2;
    // Tested first, so DFCS_FLAT wins when DFCS_PUSHED is also set.
    if (state & DFCS_FLAT) {
        DrawSystemEdgeRing(dc, r, clBtnShadow, clBtnShadow);
        edge = 1;
    } else if (state & DFCS_PUSHED) {
        DrawSystemEdgeRing(dc, r, cl3DDkShadow, clBtnHighlight);
        InflateRect(r, -1, -1);
        DrawSystemEdgeRing(dc, r, clBtnShadow, clBtnFace);
    } else {
        DrawSystemEdgeRing(dc, r, clBtnHighlight, cl3DDkShadow);
        InflateRect(r, -1, -1);
        DrawSystemEdgeRing(dc, r, clBtnFace, clBtnShadow);
    }
    TRect inner = rect;
    InflateRect(inner, -edge, -edge);
    if (!inner.IsEmpty())
        dc.fillRect(inner.ToQRect(), ColorToQColor(clBtnFace));
    dc.restore();

    if (state & DFCS_ADJUSTRECT)
        InflateRect(rect, -edge, -edge);
    return true;
}

void DrawFocusRect(QPainter& dc, const TRect& rect)
{
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    QPolygon dots;
    auto dot = [&dots](int x, int y) {
        if (((x + y) & 1) == 0)
            dots << QPoint(x, y);
    };
    for (int x = rect.Left; x < rect.Right; ++x) {
        dot(x, rect.Top);
        if (rect.Bottom - 1 != rect.Top)
            dot(x, rect.Bottom - 1);
    }
    // The corner rows are left out because a point listed twice would be inverted back under
    // exclusive or.
    for (int y = rect.Top + 1; y < rect.Bottom - 1; ++y) {
        dot(rect.Left, y);
        if (rect.Right - 1 != rect.Left)
            dot(rect.Right - 1, y);
    }

    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setBrush(Qt::NoBrush);
    QPaintEngine* engine = dc.paintEngine();
    if (engine && engine->hasFeature(QPaintEngine::RasterOpModes)) {
        dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        dc.setPen(QPen(Qt::white, 0));
    } else {
        // Here a second call repaints the same dots; a face of C0C0C0 gives 3F3F3F.
        dc.setPen(QPen(QColor(ColorToQRgb(clBtnFace) ^ 0x00FFFFFF), 0));
    }
    dc.drawPoints(dots);
    dc.restore();
}

} // namespace tallora

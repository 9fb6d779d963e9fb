// SPDX-License-Identifier: GPL-3.0-or-later
// The flat speed button of the main window's lower panel.
#include "app/SpeedButton.h"

#include "platform/ClassicDraw.h"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>

namespace tallora {

// Draws a flat button by hand and follows the mouse for its look. Enter and leave events set a
// hover flag and ask for a repaint; paintEvent then has Edge() choose the ring and the pixel shift
// before it draws glyph and caption. SetGlyph prepares the picture once, ahead of painting.
TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void TSpeedButton::SetGlyph(const QImage& image)
{
    // A conversion that found no memory gives a null image: no glyph then.
    QImage glyph = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
    // bits() detaches the image from the caller's shared pixels, which needs memory of its own and
    // can fail too.
    if (glyph.isNull() || !glyph.bits()) {
        glyph_ = QPixmap();
    } else {
        // Rows count from the top, so height - 1 is the bottom one. The colour is copied before
        // the loop because the loop clears that pixel as well; only exact matches, alpha included,
        // become transparent.
        const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
        for (int y = 0; y < glyph.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(glyph.scanLine(y));
            for (int x = 0; x < glyph.width(); ++x)
                if (line[x] == transparent)
                    line[x] = qRgba(0, 0, 0, 0);
        }
        glyph_ = QPixmap::fromImage(glyph);
    }
    update();
}

void TSpeedButton::SetSpacing(int spacing)
{
    spacing_ = spacing;
    update();
}

TSpeedButton::TEdge TSpeedButton::Edge() const
{
    // Being held down wins over hovering, and a disabled button stays flat under the mouse.
    if (isDown())
        return TEdge::Sunken;
    if (isEnabled() && mouseInControl_)
        return TEdge::Raised;
    return TEdge::None;
}

QSize TSpeedButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // Spacing counts only between a glyph and a caption. A 16 by 16 glyph, spacing 4 and a 40 by
    // 13 caption give 68 by 24, with 8 added each way.
    const int glyphWidth = glyph_.isNull() ? 0 : glyph_.width() + (text.isEmpty() ? 0 : spacing_);
    return QSize(glyphWidth + text.width() + 8, std::max(glyph_.height(), text.height()) + 8);
}

void TSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Window));

    const TEdge edge = Edge();
    if (edge == TEdge::Raised)
        DrawEdgeRing(painter, rect(), pal.color(QPalette::Light), pal.color(QPalette::Dark));
    else if (edge == TEdge::Sunken)
        DrawEdgeRing(painter, rect(), pal.color(QPalette::Dark), pal.color(QPalette::Light));

    // Glyph and caption as one block, centred; moved by one pixel while held down.
    const QString caption = text();
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
    const int glyphWidth = glyph_.isNull() ? 0 : glyph_.width();
    const int gap = (glyphWidth > 0 && textWidth > 0) ? spacing_ : 0;
    const int shift = edge == TEdge::Sunken ? 1 : 0;
    // In a button 100 wide, a 16 wide glyph, gap 4 and a 40 wide caption start at x 20, the
    // caption at 40; held down, at 21 and 41. A block wider than the button starts at a negative
    // x.
    int x = (width() - (glyphWidth + gap + textWidth)) / 2 + shift;
    if (glyphWidth > 0) {
        const int y = (height() - glyph_.height()) / 2 + shift;
        painter.drawPixmap(x, y, glyph_);
        x += glyphWidth + gap;
    }
    if (textWidth > 0) {
        painter.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // Full height from the shifted top lets the vertical centring carry the pressed offset.
        const QRect textRect(x, shift, textWidth, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    }
}

void TSpeedButton::enterEvent(QEnterEvent* event)
{
    mouseInControl_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent* event)
{
    mouseInControl_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A flat speed button: drawn without a border on the face colour, with a one-pixel
// raised edge while the mouse is over it and a one-pixel sunken edge, the content
// moved one pixel right and down, while the left button is held inside it. It never
// takes the focus. The glyph stands left of the caption, both centred as one block.

#include <QAbstractButton>
#include <QPixmap>

namespace tallora {

class TSpeedButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    // The glyph; the colour of its bottom-left pixel is transparent.
    void SetGlyph(const QImage& image);
    QPixmap Glyph() const { return glyph_; }

    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing);

    // The edge being shown: none, raised (mouse over) or sunken (held down).
    enum class TEdge { None, Raised, Sunken };
    TEdge Edge() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap glyph_;
    int spacing_ = 4;
    bool mouseInControl_ = false;
};

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Edge alignment of a window's components: each direct child that carries an "align"
// property ("alTop", "alBottom", "alLeft", "alRight", "alClient", set in the .ui file)
// is docked against the edges of its parent, in the order top, bottom, left, right,
// client. Top and bottom children keep their height, left and right ones their width,
// the client child takes what is left. Children without the property keep the place
// the layout gave them.

#include <QWidget>

#include <vector>

namespace tallora {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

TAlign AlignOf(const QWidget* widget);
void SetAlign(QWidget* widget, TAlign align);

// The child widgets of parent that the alignment deals with: those that are not
// windows and not hidden, in child order.
std::vector<QWidget*> VisibleChildWidgets(const QWidget* parent);

// Places the aligned, visible children of parent inside its rectangle. Children of one
// alignment are stacked from the edge inwards in the order of their present places
// (the one nearest the edge first), so a layout keeps its order when it is redone.
void AlignControls(QWidget* parent);

// A plain container in the face colour, without bevel or caption, that aligns its
// children whenever it changes size.
class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace tallora

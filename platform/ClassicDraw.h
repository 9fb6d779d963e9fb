// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic three-dimensional look of push buttons, drawn by ourselves: the
// frame-control face of a push button and the dotted focus rectangle.
//
// The device context is the painter of the surface being painted; colours are the
// system colours (SysColor.h), resolved at the moment of drawing.

#include "platform/Geometry.h"

class QColor;
class QPainter;
class QRect;

namespace tallora {

// Frame-control types and states (the platform's values).
constexpr unsigned DFC_BUTTON = 4;
constexpr unsigned DFCS_BUTTONPUSH = 0x10;
constexpr unsigned DFCS_INACTIVE = 0x100;
constexpr unsigned DFCS_PUSHED = 0x200;
constexpr unsigned DFCS_ADJUSTRECT = 0x2000;
constexpr unsigned DFCS_FLAT = 0x4000;

// Draws a frame control into the rectangle. Only DFC_BUTTON with DFCS_BUTTONPUSH is
// drawn; anything else draws nothing and answers false.
//
// The push face is a 2-pixel edge around a clBtnFace interior:
// - raised (default): outer edge clBtnHighlight on the top and left, cl3DDkShadow on
//   the bottom and right; inner edge clBtnFace on the top and left, clBtnShadow on
//   the bottom and right;
// - DFCS_PUSHED: sunken: outer edge cl3DDkShadow top/left, clBtnHighlight
//   bottom/right; inner edge clBtnShadow top/left, clBtnFace bottom/right;
// - DFCS_FLAT: a one-pixel clBtnShadow frame instead of the edges.
// The bottom and right lines run the full length of their side, so the top-right
// and bottom-left corner pixels take the bottom/right colour. DFCS_INACTIVE does
// not change a push face. With DFCS_ADJUSTRECT the rectangle is shrunk to the area
// inside the edge (2 pixels on every side, 1 for DFCS_FLAT).
bool DrawFrameControl(QPainter& dc, TRect& rect, unsigned type, unsigned state);

// One one-pixel edge ring along the rectangle's border: the top and left lines in
// topLeft, the bottom and right lines (full length, drawn last) in bottomRight.
// Raised edges have the light colour at the top left, sunken ones the dark colour.
void DrawEdgeRing(QPainter& dc, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);

// The focus rectangle: every other pixel of the rectangle's one-pixel outline (those
// whose x + y is even, in the painter's coordinates) is inverted, so drawing it a
// second time removes it. Where the surface cannot combine by exclusive or, those
// pixels are drawn in the colour that inverting a face-coloured pixel would give.
void DrawFocusRect(QPainter& dc, const TRect& rect);

} // namespace tallora

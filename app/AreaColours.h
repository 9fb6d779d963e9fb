// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colours the text areas draw with beside the palette's text and base: worked out
// from a palette, so that they are worked out afresh when the palette changes (a
// desktop's colour settings) and stay legible in light and dark schemes.

#include <QColor>
#include <QPalette>

namespace tallora {

// The contrast ratio of two colours by their relative luminance (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// colour itself when it stands at least minimum : 1 against ground; otherwise the
// first colour on the way from it to toward that does (toward itself at the end).
QColor Legible(const QColor& colour, const QColor& ground, const QColor& toward, double minimum);

// The grey of a result list that no longer matches its source: the palette's disabled
// text (or, where that is as strong as the text, the grey halfway between text and
// base), drawn at least 3:1 on the base.
QColor OutOfDateText(const QPalette& palette);

// The dots under a line without a number: the palette's dark shade, at least 3:1 on
// the base.
QColor NoNumberMark(const QPalette& palette);

// The band behind the current line: one part of the highlight in eight parts of the
// base.
QColor CurrentLineBand(const QPalette& palette);

} // namespace tallora

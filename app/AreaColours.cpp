// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AreaColours.h"

#include <cmath>
#include <utility>

namespace tallora {

namespace {

constexpr double kMarkContrast = 3.0;
constexpr double kGreyTextContrast = 3.5;

double Luminance(const QColor& c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QColor Mix(const QColor& a, const QColor& b, int partsOfB, int parts)
{
    auto channel = [&](int x, int y) { return (x * (parts - partsOfB) + y * partsOfB + parts / 2) / parts; };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

QColor Active(const QPalette& palette, QPalette::ColorRole role)
{
    return palette.color(QPalette::Active, role);
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    double la = Luminance(a);
    double lb = Luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

QColor Legible(const QColor& colour, const QColor& ground, const QColor& toward, double minimum)
{
    constexpr int kSteps = 64;
    for (int step = 0; step < kSteps; ++step) {
        const QColor c = Mix(colour, toward, step, kSteps);
        if (ContrastRatio(c, ground) >= minimum)
            return c;
    }
    return toward;
}

QColor OutOfDateText(const QPalette& palette)
{
    const QColor text = Active(palette, QPalette::Text);
    const QColor base = Active(palette, QPalette::Base);
    // The palette's disabled text where it is a grey between text and base; a scheme
    // that gives its disabled text the text's colour gets the grey halfway between.
    QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    if (ContrastRatio(grey, base) > 0.75 * ContrastRatio(text, base))
        grey = Mix(text, base, 1, 2);
    // Glyphs are drawn smoothed: their thin strokes come out lighter than the colour,
    // so the colour itself stands a little above the 3:1 the text must keep.
    return Legible(grey, base, text, kGreyTextContrast);
}

QColor NoNumberMark(const QPalette& palette)
{
    return Legible(Active(palette, QPalette::Dark), Active(palette, QPalette::Base), Active(palette, QPalette::Text),
                   kMarkContrast);
}

QColor CurrentLineBand(const QPalette& palette)
{
    const QColor highlight = Active(palette, QPalette::Highlight);
    const QColor base = Active(palette, QPalette::Base);
    return QColor((highlight.red() + 7 * base.red()) / 8, (highlight.green() + 7 * base.green()) / 8,
                  (highlight.blue() + 7 * base.blue()) / 8);
}

} // namespace tallora

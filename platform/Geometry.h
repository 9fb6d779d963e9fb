// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rectangles and points in the platform's convention: a rectangle runs from
// (Left, Top) inclusive to (Right, Bottom) exclusive, so Width = Right - Left.

#include <QRect>
#include <ostream>

namespace tallora {

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    static TRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int left, int top, int right, int bottom)
{
    return {left, top, right, bottom};
}
inline TRect Bounds(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height};
}

// Moves the rectangle by (dx, dy).
inline void OffsetRect(TRect& r, int dx, int dy)
{
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
}
// Grows the rectangle by dx on the left and right and dy on the top and bottom (shrinks for negative values).
inline void InflateRect(TRect& r, int dx, int dy)
{
    r.Left -= dx;
    r.Right += dx;
    r.Top -= dy;
    r.Bottom += dy;
}

inline std::ostream& operator<<(std::ostream& os, const TPoint& p)
{
    return os << '(' << p.X << ", " << p.Y << ')';
}
inline std::ostream& operator<<(std::ostream& os, const TRect& r)
{
    return os << '(' << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ')';
}

} // namespace tallora

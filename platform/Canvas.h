// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TCanvas: a drawing surface with pen, brush, font and text colour, on a QPainter.
//
// A canvas draws either through a QPainter that the owner attaches for the time of
// one paint (a widget's paint event), or onto the bitmap it belongs to
// (TBitmap::Canvas()), in which case every drawing operation paints the bitmap's
// pixels and then notifies the bitmap's change.
//
// Text is given as bytes of the system's 8-bit code page (the charset of the
// user's locale) and decoded for drawing; DrawUnicodeText takes text already
// decoded.

#include "platform/Geometry.h"
#include "platform/SysColor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>

class QPainter;

namespace tallora {

class TBitmap;

enum TPenStyle { psSolid, psClear };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// DrawText flags (the platform's values). Handled: DT_CENTER, DT_RIGHT, DT_VCENTER,
// DT_BOTTOM, DT_SINGLELINE, DT_CALCRECT, DT_NOPREFIX, DT_RTLREADING. Without
// DT_SINGLELINE, CR LF, LF and CR each begin a new line; lines are never wrapped
// (DT_WORDBREAK is not supported). Unless DT_NOPREFIX is given, "&" underlines the
// character after it and is not drawn, and "&&" stands for one "&".
constexpr unsigned DT_TOP = 0x0;
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_WORDBREAK = 0x10;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_RTLREADING = 0x20000;

// Measures text for DrawText; replaceable so layouts can be computed without fonts.
class TTextMeasurer {
public:
    virtual ~TTextMeasurer() = default;
    // Width in pixels of one line as drawn (accelerator marks already removed).
    virtual int LineWidth(const QString& line) const = 0;
    // Height in pixels of one line.
    virtual int LineHeight() const = 0;
};

class TCanvas {
public:
    TCanvas(); // without a surface until Attach
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    QFont Font;
    // The text colour: DrawText draws in it, and BitBlt gives the clear bits of a
    // monochrome source this colour.
    TColor FontColor = clBlack;
    // The background colour: BitBlt gives the set bits of a monochrome source this
    // colour, and a colour source's pixels of this colour become set bits on a
    // monochrome destination.
    TColor BkColor = clWhite;

    // Draws through the painter from now on (not for a bitmap's own canvas); the
    // painter stays the caller's. Detach ends it.
    void Attach(QPainter* painter);
    void Detach();
    QPainter* AttachedPainter() const;
    // The bitmap this canvas belongs to, or nullptr.
    TBitmap* Bitmap() const;
    // True when drawing goes somewhere (an attached painter or the own bitmap).
    bool HasSurface() const;

    // Runs draw with a QPainter on the surface (the attached one, or one on the
    // bitmap, whose change is notified afterwards). Does nothing without a surface.
    void Paint(const std::function<void(QPainter&)>& draw);

    // The rectangle outlined with the pen (Width pixels inside its edge) and filled
    // with the brush; a clear pen leaves the outline out, a clear brush the filling.
    void Rectangle(const TRect& r);
    void Rectangle(int left, int top, int right, int bottom) { Rectangle(TRect{left, top, right, bottom}); }
    // The rectangle filled with the brush colour (whatever the brush style).
    void FillRect(const TRect& r);

    // Draws (or with DT_CALCRECT only measures) the text in the rectangle and answers
    // the height of the text. DT_CALCRECT sets rect's right and bottom to the text's
    // extent from its left and top and draws nothing. A solid brush fills each line's
    // extent behind the text; a clear brush draws the text alone.
    int DrawText(QByteArrayView text, TRect& rect, unsigned flags);
    int DrawUnicodeText(const QString& text, TRect& rect, unsigned flags);

    // Text measuring for DrawText: nullptr (the default) measures with Font on the
    // surface (needs a Qt GUI application).
    void SetTextMeasurer(std::shared_ptr<const TTextMeasurer> measurer);

private:
    friend class TBitmap;
    explicit TCanvas(TBitmap* owner);
    struct Data;
    std::unique_ptr<Data> d;
};

// The charset of the user's locale (nl_langinfo(CODESET) of the current LC_CTYPE).
QByteArray SystemCodeSet();
// Bytes of the system code page to text and back (UTF-8, or the single-byte charset;
// undecodable bytes become U+FFFD, unencodable characters "?").
QString DecodeSystemText(QByteArrayView bytes);
QByteArray EncodeSystemText(const QString& text);
// The same for a named charset (as nl_langinfo names them, e.g. "ISO-8859-15").
QString DecodeCodeSetText(QByteArrayView bytes, const QByteArray& codeset);
QByteArray EncodeCodeSetText(const QString& text, const QByteArray& codeset);

} // namespace tallora

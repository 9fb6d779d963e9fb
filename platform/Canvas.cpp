// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Canvas.h"

#include "platform/Bitmap.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextLayout>
#include <langinfo.h>
#include <new>
#include <optional>
#include <stdexcept>

namespace tallora {

// Draws rectangles and text either through a painter lent from outside or into the bitmap that
// owns the canvas. The drawing methods work out geometry and colours first and pass a closure to
// Paint, which picks the target and, for a bitmap, snaps the pixels to the palette and reports the
// change afterwards. Text given as bytes is decoded by the system code set, split into lines,
// measured and then painted. The painter and the owner are plain pointers that the canvas does not
// own, so a lent painter must stay alive until Detach().
struct TCanvas::Data {
    QPainter* attached = nullptr;
    TBitmap* owner = nullptr;
    std::shared_ptr<const TTextMeasurer> measurer;
};

TCanvas::TCanvas() : d(std::make_unique<Data>()) {}

TCanvas::TCanvas(TBitmap* owner) : TCanvas()
{
    d->owner = owner;
}

TCanvas::~TCanvas() = default;

void TCanvas::Attach(QPainter* painter)
{
    // A bitmap's canvas ignores the call, so a canvas never has both targets and Paint's first
    // branch cannot bypass the owner.
    if (!d->owner)
        d->attached = painter;
}

void TCanvas::Detach()
{
    d->attached = nullptr;
}

QPainter* TCanvas::AttachedPainter() const
{
    return d->attached;
}

TBitmap* TCanvas::Bitmap() const
{
    return d->owner;
}

bool TCanvas::HasSurface() const
{
    return d->attached || (d->owner && !d->owner->Empty());
}

void TCanvas::Paint(const std::function<void(QPainter&)>& draw)
{
    if (d->attached) {
        // The lent painter gets its pen, font and other state back, as its user may go on drawing
        // with it.
        d->attached->save();
        draw(*d->attached);
        d->attached->restore();
        return;
    }
    if (!d->owner || d->owner->Empty())
        return;
    QImage& image = d->owner->MutableImage();
    // Detached from copies before painting; a detach that found no memory leaves no
    // pixels to paint on.
    if (!image.bits())
        throw std::bad_alloc();
    {
        // The inner block ends the painter before the pixels are snapped and the listener is
        // called; both need the finished image.
        QPainter painter(&image);
        draw(painter);
    }
    d->owner->SnapToPalette();
    d->owner->Changed();
}

void TCanvas::Rectangle(const TRect& r)
{
    if (r.IsEmpty())
        return;
    const bool outline = Pen.Style != psClear && Pen.Width > 0;
    const bool fill = Brush.Style != bsClear;
    if (!outline && !fill)
        return;
    const QColor pen = ColorToQColor(Pen.Color);
    const QColor brush = ColorToQColor(Brush.Color);
    // The border grows inwards and is limited to half the shorter side, rounded up. A pen of 10 on
    // a 5 by 20 rectangle becomes min(10, 3, 10) = 3, so the two side bars meet and cover it
    // entirely.
    const int pw = std::min({Pen.Width, (r.Width() + 1) / 2, (r.Height() + 1) / 2});
    Paint([&](QPainter& p) {
        if (!outline) {
            // Without a pen the filled area ends one pixel before the right and bottom edges.
            if (r.Width() > 1 && r.Height() > 1)
                p.fillRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), brush);
            return;
        }
        // Fills only what the border leaves free: 10 by 8 with a border of 2 leaves 6 by 4. When
        // the bars already cover everything, the size would be zero or negative and the fill is
        // skipped.
        if (fill && r.Width() > 2 * pw && r.Height() > 2 * pw)
            p.fillRect(QRect(r.Left + pw, r.Top + pw, r.Width() - 2 * pw, r.Height() - 2 * pw), brush);
        p.fillRect(QRect(r.Left, r.Top, r.Width(), pw), pen);
        p.fillRect(QRect(r.Left, r.Bottom - pw, r.Width(), pw), pen);
        p.fillRect(QRect(r.Left, r.Top, pw, r.Height()), pen);
        p.fillRect(QRect(r.Right - pw, r.Top, pw, r.Height()), pen);
    });
}

void TCanvas::FillRect(const TRect& r)
{
    if (r.IsEmpty())
        return;
    // Only the brush colour counts here; neither the pen nor the brush style is looked at.
    const QColor brush = ColorToQColor(Brush.Color);
    Paint([&](QPainter& p) { p.fillRect(r.ToQRect(), brush); });
}

void TCanvas::SetTextMeasurer(std::shared_ptr<const TTextMeasurer> measurer)
{
    // A null measurer brings back measuring with the font.
    d->measurer = std::move(measurer);
}

namespace {

struct TextLine {
    QString text;          // as drawn
    QList<int> underlined; // positions in text
    int width = 0;
};

// Cuts the text into lines and takes out the accelerator marks.
QList<TextLine> SplitText(const QString& text, unsigned flags)
{
    QList<QString> raw;
    if (flags & DT_SINGLELINE) {
        QString one = text;
        // Each break character becomes its own space, so a CR LF pair leaves two.
        one.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        raw.push_back(one);
    } else {
        QString current;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                raw.push_back(current);
                current.clear();
                // Takes CR LF as one break; otherwise the pair would produce an extra empty line.
                if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                    ++i;
            } else {
                current += c;
            }
        }
        // The rest is added even when empty, so "a" followed by a line feed counts as two lines in
        // the height.
        raw.push_back(current);
    }
    QList<TextLine> lines;
    for (const QString& r : raw) {
        TextLine line;
        if (flags & DT_NOPREFIX) {
            line.text = r;
        } else {
            for (qsizetype i = 0; i < r.size(); ++i) {
                if (r[i] == QLatin1Char('&')) {
                    if (i + 1 >= r.size())
                        break; // a mark with nothing after it
                    ++i;
                    // The position is noted before the character is appended, so it refers to the
                    // text without marks: "E&xit" gives "Exit" with position 1 underlined, while
                    // "A&&B" gives "A&B" with none.
                    if (r[i] != QLatin1Char('&'))
                        line.underlined.push_back(int(line.text.size()));
                }
                line.text += r[i];
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void RequireGuiApplication()
{
    // Font metrics need a running QGuiApplication; checking first gives callers an exception they
    // can catch.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::logic_error("text measuring with fonts needs a Qt GUI application");
}

} // namespace

int TCanvas::DrawText(QByteArrayView text, TRect& rect, unsigned flags)
{
    return DrawUnicodeText(DecodeSystemText(text), rect, flags);
}

int TCanvas::DrawUnicodeText(const QString& text, TRect& rect, unsigned flags)
{
    // Handled before any measuring, so empty text needs neither a measurer nor a GUI application.
    if (text.isEmpty()) {
        if (flags & DT_CALCRECT) {
            rect.Right = rect.Left;
            rect.Bottom = rect.Top;
        }
        return 0;
    }
    QList<TextLine> lines = SplitText(text, flags);

    // Measures for the device that will be painted on, so that widths fit its resolution. For a
    // bitmap this goes through MutableImage(), which marks the handle as allocated even if only
    // the size is wanted.
    QPaintDevice* device = d->attached ? d->attached->device() : nullptr;
    if (!device && d->owner && !d->owner->Empty())
        device = &d->owner->MutableImage();
    // Optional because the metrics may only be built when no measurer is set.
    std::optional<QFontMetrics> metrics;
    if (!d->measurer) {
        RequireGuiApplication();
        metrics.emplace(Font, device);
    }
    const int lineHeight = d->measurer ? d->measurer->LineHeight() : metrics->height();
    int maxWidth = 0;
    for (TextLine& line : lines) {
        line.width = d->measurer ? d->measurer->LineWidth(line.text) : metrics->horizontalAdvance(line.text);
        maxWidth = std::max(maxWidth, line.width);
    }
    const int height = lineHeight * int(lines.size());
    // Moves only the right and bottom edges and returns without painting.
    if (flags & DT_CALCRECT) {
        rect.Right = rect.Left + maxWidth;
        rect.Bottom = rect.Top + height;
        return height;
    }
    if (!HasSurface())
        return height;

    int top = rect.Top;
    // Centres the whole block of lines: a top of 10, a height of 40 and 16 of text give 10 + 24 /
    // 2 = 22. Text taller than the rectangle starts above it.
    if (flags & DT_VCENTER)
        top = rect.Top + (rect.Height() - height) / 2;
    else if (flags & DT_BOTTOM)
        top = rect.Bottom - height;

    const QColor textColor = ColorToQColor(FontColor);
    const bool opaque = Brush.Style == bsSolid;
    const QColor back = ColorToQColor(Brush.Color);
    const QFont font = Font;
    Paint([&](QPainter& p) {
        p.setPen(textColor);
        p.setFont(font);
        int y = top;
        for (const TextLine& line : lines) {
            int x = rect.Left;
            if (flags & DT_CENTER)
                x = rect.Left + (rect.Width() - line.width) / 2;
            else if (flags & DT_RIGHT)
                x = rect.Right - line.width;
            // The background covers just the measured width of each line, not the whole rectangle.
            if (opaque)
                p.fillRect(QRect(x, y, line.width, lineHeight), back);
            if (!line.text.isEmpty()) {
                QTextLayout layout(line.text, font, p.device());
                QTextOption option;
                option.setWrapMode(QTextOption::NoWrap);
                option.setTextDirection((flags & DT_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
                option.setAlignment((flags & DT_RTLREADING) ? Qt::AlignRight : Qt::AlignLeft);
                layout.setTextOption(option);
                QList<QTextLayout::FormatRange> ranges;
                for (int pos : line.underlined) {
                    QTextLayout::FormatRange range;
                    range.start = pos;
                    range.length = 1;
                    range.format.setFontUnderline(true);
                    ranges.push_back(range);
                }
                layout.setFormats(ranges);
                layout.beginLayout();
                // One layout line is enough, since the breaks were taken out by SplitText and
                // wrapping is off. Its width is the measured one, so right alignment for
                // right-to-left text stays within the x worked out above.
                QTextLine tl = layout.createLine();
                tl.setLineWidth(line.width);
                tl.setPosition(QPointF(0, 0));
                layout.endLayout();
                layout.draw(&p, QPointF(x, y));
            }
            y += lineHeight;
        }
    });
    return height;
}

QByteArray SystemCodeSet()
{
    // The answer follows the locale the process has set; before any setlocale call that is the C
    // locale.
    const char* codeset = nl_langinfo(CODESET);
    return QByteArray(codeset ? codeset : "");
}

namespace {

enum class CodeSetKind { Utf8, Latin1, Other };

CodeSetKind Classify(const QByteArray& codeset)
{
    // Upper case makes the comparison independent of spelling such as "utf-8".
    const QByteArray c = codeset.toUpper();
    if (c == "UTF-8" || c == "UTF8")
        return CodeSetKind::Utf8;
    // The C locale's ASCII: keep every byte as its own character.
    if (c.isEmpty() || c == "ANSI_X3.4-1968" || c == "ASCII" || c == "US-ASCII" || c == "ISO-8859-1" ||
        c == "ISO8859-1")
        return CodeSetKind::Latin1;
    return CodeSetKind::Other;
}

} // namespace

QString DecodeSystemText(QByteArrayView bytes)
{
    return DecodeCodeSetText(bytes, SystemCodeSet());
}

QByteArray EncodeSystemText(const QString& text)
{
    return EncodeCodeSetText(text, SystemCodeSet());
}

QString DecodeCodeSetText(QByteArrayView bytes, const QByteArray& codeset)
{
    switch (Classify(codeset)) {
    case CodeSetKind::Utf8: return QString::fromUtf8(bytes);
    case CodeSetKind::Latin1: return QString::fromLatin1(bytes);
    case CodeSetKind::Other: break;
    }
    QStringDecoder decoder(codeset.constData());
    // A name Qt has no converter for falls back to Latin-1, which gives each byte a character
    // instead of failing.
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray EncodeCodeSetText(const QString& text, const QByteArray& codeset)
{
    // Chooses by the same rules as DecodeCodeSetText, so text goes back to bytes the way it came
    // in. On the Latin-1 paths, characters above U+00FF cannot be kept.
    switch (Classify(codeset)) {
    case CodeSetKind::Utf8: return text.toUtf8();
    case CodeSetKind::Latin1: return text.toLatin1();
    case CodeSetKind::Other: break;
    }
    QStringEncoder encoder(codeset.constData());
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

} // namespace tallora

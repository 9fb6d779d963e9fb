// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: draws every kind and state of TBitBtnXP in the desktop style and in the
// classic look into one picture, for looking at.  buttons_preview FILE.png

#include "buttons/ButtonsXP.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <cstdio>

using namespace tallora;

// Draws a grid of five state columns and thirteen rows for each of two styles and saves it as one
// picture. Each cell builds a fresh button, lets the row's lambda set it up, applies the column's
// enabled and active values and calls PaintButton straight on an image, so no window is shown. The
// exit code is 1 when the picture cannot be written.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* out = argc > 1 ? argv[1] : "buttons-preview.png";
    const int cellW = 130, cellH = 40, cols = 5;

    struct State {
        const char* name;
        unsigned itemState;
        bool enabled;
        bool active;
    };
    const State states[] = {{"plain", 0, true, false},
                            {"focused", ODS_FOCUS, true, true},
                            {"pressed", ODS_SELECTED | ODS_FOCUS, true, true},
                            {"disabled", ODS_DISABLED, false, false},
                            {"default", 0, true, true}};
    const TBitBtnXPKind kinds[] = {bkCustom, bkOK,    bkCancel, bkHelp,   bkYes, bkNo,
                                   bkClose,  bkAbort, bkRetry,  bkIgnore, bkAll};
    // Eleven kinds and the two glyph buttons at the end: 13 rows, or 520 pixels for each style.
    const int rowsPerStyle = int(std::size(kinds)) + 2;
    // The extra 40 pixels hold the two style headings of 20 each: 520 * 2 + 40 = 1080.
    QImage sheet(cellW * cols, cellH * rowsPerStyle * 2 + 40, QImage::Format_RGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter sp(&sheet);

    int y0 = 0;
    for (const char* styleName : {"fusion", "windows"}) {
        QApplication::setStyle(QStyleFactory::create(styleName));
        sp.drawText(4, y0 + 14, QString::fromLatin1(styleName));
        y0 += 20;
        int row = 0;
        // Captures row and y0 by reference, so each call fills the current row and then moves on
        // to the next.
        auto draw = [&](auto setUp) {
            for (int col = 0; col < cols; ++col) {
                const State& s = states[col];
                TBitBtnXP b;
                b.resize(121, 25);
                setUp(b);
                b.setEnabled(s.enabled);
                b.NotifyActiveButton(s.active);
                QImage img(b.size(), QImage::Format_RGB32);
                img.fill(b.palette().color(QPalette::Window));
                QPainter p(&img);
                b.PaintButton(TDrawItem{&p, s.itemState});
                p.end();
                sp.drawImage(col * cellW + 4, y0 + row * cellH + 4, img);
            }
            ++row;
        };
        for (TBitBtnXPKind k : kinds)
            draw([k](TBitBtnXP& b) {
                // The text goes in before the kind, whose own caption replaces it; only the
                // bkCustom row still shows it.
                b.setText(QStringLiteral("Zahlen addieren..."));
                b.SetKind(k);
            });
        draw([](TBitBtnXP& b) {
            b.setText(QStringLiteral("Über"));
            b.SetGlyphResource(QStringLiteral(":/glyphs/BULB.dib"));
            b.SetNumGlyphs(2);
        });
        draw([](TBitBtnXP& b) {
            b.setText(QStringLiteral("www.brennvik.de"));
            b.SetGlyphResource(QStringLiteral(":/glyphs/GLOBE.dib"));
            b.SetNumGlyphs(2);
        });
        y0 += rowsPerStyle * cellH;
    }
    sp.end();
    if (!sheet.save(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

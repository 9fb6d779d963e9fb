// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows of an add: the marks in Memo1, the two areas scrolling
// together, the summary and the copy of the total, the out-of-date state, and the
// add on a thread of its own. Offscreen, driven through the widgets.
#include "app/AreaColours.h"
#include "app/LineMarks.h"
#include "app/MainUnit.h"
#include "app/StatusSummary.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"
#include "support/DarkPalette.h"
#include "support/ShownMainForm.h"
#include "support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QDropEvent>
#include <QMimeData>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tallora {
namespace {

::testing::Environment* const kQt = test::AddQtTestApp<QApplication>({.name = "test_addview", .fontSubstitutes = true});

using B = QsciScintillaBase;

// A list with every kind of line: numbers, no number, a number text that does not
// convert, a value beyond the double range, a line cut before its last number, an
// empty line.
const std::string kLongLine = "Posten 3 St " + std::string(4100, 'x') + " 99";
const std::vector<std::string> kMixed = {
    "Brot 2,50 EUR",       // 0: 2,5
    "ohne Zahl",           // 1: no number
    "Kaese 12,5,0 EUR",    // 2: two decimal marks
    std::string(400, '9'), // 3: beyond the double range
    kLongLine,             // 4: 3; the 99 past the 4096th byte is not read
    "",                    // 5: empty
    "Miete -1.250,00",     // 6: -1250
};

class AddViewTest : public test::ShownMainForm {
protected:
    bool AnswerDialog(FileDialogSettings& dialog) override
    {
        if (answers.empty())
            return false;
        const QString answer = answers.front();
        answers.erase(answers.begin());
        if (answer.isEmpty())
            return false;
        dialog.FileName = answer;
        return true;
    }
    void TearDown() override
    {
        ShownMainForm::TearDown();
        TMainForm::SetBackgroundAddBytes(8 << 20);
    }

    // The lines, each followed by CR LF, as ClearLines and AppendLine would give them.
    void Fill(const std::vector<std::string>& lines);
    void Add() { QTest::mouseClick(form->BitBtnXP3, Qt::LeftButton); }
    long Indicator(int indicator, int line, int offset) const
    {
        return form->Memo1->SendScintilla(B::SCI_INDICATORVALUEAT, static_cast<unsigned long>(indicator),
                                          form->Memo1->LineStartPosition(line) + offset);
    }
    QString Status() const { return form->Summary()->Text(); }
    // Scintilla reports caret moves and scrolling when it next paints.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QTest::qWait(10);
    }
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

void AddViewTest::Fill(const std::vector<std::string>& lines)
{
    form->Memo1->ReplaceContent(Joined(lines));
}

constexpr int kTaken = TLineMarks::kTakenIndicator;
constexpr int kFailed = TLineMarks::kFailedIndicator;
constexpr int kNone = TLineMarks::kNoNumberIndicator;

// --- Marks ----------------------------------------------------------------------------

TEST_F(AddViewTest, MarksTheNumberReadAndTheLinesThatGaveZeroWithoutTouchingTheText)
{
    Fill(kMixed);
    const std::string source = form->Memo1->AreaText();
    Add();
    EXPECT_EQ(form->Memo2->AreaText(), "2,5\r\n0\r\n0\r\n0\r\n3\r\n0\r\n-1250\r\nSumme: -1244,5\r\n");
    EXPECT_EQ(form->Memo1->AreaText(), source);

    const struct {
        int line, offset, indicator;
        long value;
    } marks[] = {
        {0, 4, kTaken, 0},     {0, 5, kTaken, 1},     {0, 8, kTaken, 1},
        {0, 9, kTaken, 0}, // "2,50"
        {0, 5, kFailed, 0},    {0, 5, kNone, 0},      {1, 0, kNone, 1},
        {1, 8, kNone, 1},      {1, 0, kTaken, 0}, // no number
        {2, 5, kFailed, 0},    {2, 6, kFailed, 1},    {2, 11, kFailed, 1},
        {2, 12, kFailed, 0}, // "12,5,0"
        {2, 6, kTaken, 0},     {3, 0, kFailed, 1},    {3, 399, kFailed, 1},
        {3, 0, kTaken, 0},                        // overflow
        {4, 7, kTaken, 1},     {4, 8, kTaken, 0}, // "3" is read
        {4, 4095, kFailed, 0}, {4, 4096, kFailed, 1}, {4, int(kLongLine.size()) - 1, kFailed, 1},
        {6, 6, kTaken, 1},     {6, 14, kTaken, 1},    {6, 5, kTaken, 0}, // "-1.250,00"
    };
    for (const auto& m : marks)
        EXPECT_EQ(Indicator(m.indicator, m.line, m.offset), m.value)
            << "line " << m.line << " offset " << m.offset << " indicator " << m.indicator;

    EXPECT_EQ(Status(),
              QString::fromUtf8("7 Zeilen \u00B7 3 mit Zahl \u00B7 4 ohne, 1 davon leer \u00B7 Summe: -1244,5"));
}

TEST(ScanLineRecord, FindsTheNumberWhereTheRunFoundIt)
{
    // The window keeps only the status of each line and reads the place of its number
    // again from the line: it must be the place the run recorded.
    std::vector<std::string> lines = kMixed;
    lines.insert(lines.end(), {"2003-2004", "5-", "342,- \x80", "1.2.3", ",", "-,", "+7", "x,,", "12,50,- EUR"});
    for (const DecimalMark mark : {DecimalMark::Comma, DecimalMark::Point}) {
        const std::string text = Joined(lines);
        const LineList list(text);
        std::vector<LineRecord> records;
        SumRun run({mark, ','}, "\r\n", 1);
        run.KeepRecords(&records);
        std::string out;
        run.AddLineList(list, out);
        ASSERT_EQ(records.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const LineRecord again = ScanLineRecord(list.LineAt(i), {mark, ','});
            EXPECT_EQ(again.start, records[i].start) << i << " " << static_cast<int>(mark);
            EXPECT_EQ(again.length, records[i].length) << i << " " << static_cast<int>(mark);
            if (records[i].status != LineStatus::Overflow && records[i].status != LineStatus::Truncated) {
                EXPECT_EQ(again.status, records[i].status) << i << " " << static_cast<int>(mark);
            }
        }
    }
}

TEST_F(AddViewTest, DescriptionsSayWhatWasReadAndWhyALineGaveZero)
{
    Fill(kMixed);
    Add();
    const struct {
        int line;
        const char* text;
    } cases[] = {
        {0, "Gelesen: 2,50\nZahltext: 2,50\nWert: 2,5"},
        {1, "Keine Zahl in der Zeile, Ergebnis 0"},
        {2, "Gelesen: 12,5,0\nZahltext: 12,5,0\nKeine gültige Zahl (mehr als ein Dezimalzeichen), Ergebnis 0"},
        {3,
         "Gelesen: 999999999999999999999999\u20269999999999999999 (400 Zeichen)\n"
         "Zahltext: 999999999999999999999999\u20269999999999999999 (400 Zeichen)\n"
         "Wert außerhalb des Zahlbereichs, Ergebnis 0"},
        {4, "Zeile länger als 4096 Bytes: die Zahl 99 dahinter wurde nicht gelesen\nGelesen: 3\nZahltext: 3\nWert: 3"},
        {5, "Keine Zahl in der Zeile, Ergebnis 0"},
        {6, "Gelesen: -1.250,00\nZahltext: -1250,00\nWert: -1250"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form->Marks()->Description(c.line), QString::fromUtf8(c.text)) << "line " << c.line;

    // A value that converts but would take the total beyond the double range.
    Fill({"1E308 gibt es nicht: 17976931348623157" + std::string(292, '0'),
          "noch einmal 17976931348623157" + std::string(292, '0')});
    Add();
    EXPECT_EQ(form->Memo2->LineAt(1), "0");
    EXPECT_TRUE(form->Marks()->Description(1).endsWith(
        QString::fromUtf8("Die Summe verließe den Zahlbereich: nicht addiert, Ergebnis 0")))
        << form->Marks()->Description(1).toStdString();
}

TEST_F(AddViewTest, TooltipOnHoverAndWithShiftF1AndAsAccessibleDescription)
{
    Add(); // the sample lines
    TextArea* memo = form->Memo1;
    const int height = static_cast<int>(memo->SendScintilla(B::SCI_TEXTHEIGHT, 0UL));
    const QPoint onLine1(40, height + height / 2);
    QHelpEvent hover(QEvent::ToolTip, onLine1, memo->viewport()->mapToGlobal(onLine1));
    QApplication::sendEvent(memo->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Gelesen: 23,44\nZahltext: 23,44\nWert: 23,44"));
    QToolTip::hideText();

    memo->setFocus();
    const std::string text = memo->AreaText();
    QTest::keyClick(memo, Qt::Key_Down);
    QTest::keyClick(memo, Qt::Key_Down);
    Settle();
    EXPECT_EQ(memo->CaretLine(), 2);
    EXPECT_EQ(memo->accessibleDescription(), QStringLiteral("Gelesen: 342,\nZahltext: 342,\nWert: 342"));
    QTest::keyClick(memo, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Gelesen: 342,\nZahltext: 342,\nWert: 342"));
    QToolTip::hideText();
    EXPECT_EQ(memo->AreaText(), text) << "Shift+F1 types nothing";
}

// The bounding box of the pixels in which two pictures differ.
QRect Difference(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(AddViewTest, MarksAreDrawnUnderTheirBytesOnly)
{
    Fill({"Brot 2,50 EUR", "", "Kaese 12,5,0 EUR", "ohne Zahl"});
    TextArea* memo = form->Memo1;
    auto grabLine = [memo](int line) {
        const int height = static_cast<int>(memo->SendScintilla(B::SCI_TEXTHEIGHT, 0UL));
        return memo->viewport()->grab(QRect(0, line * height, memo->viewport()->width(), height)).toImage();
    };
    auto x = [memo](int line, int offset) {
        return static_cast<int>(
            memo->SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, memo->LineStartPosition(line) + offset));
    };
    // The pictures without the marks, but with the current line's band that an add
    // turns on.
    Add();
    form->Marks()->Clear();
    std::vector<QImage> before;
    for (int line = 0; line < 4; ++line)
        before.push_back(grabLine(line));
    Add();
    ASSERT_FALSE(memo->hasFocus()) << "no caret in the pictures";

    const struct {
        int line, from, to; // the bytes whose mark is drawn, -1: none
    } lines[] = {{0, 5, 9}, {1, -1, -1}, {2, 6, 12}, {3, 0, 9}};
    for (const auto& l : lines) {
        const QRect diff = Difference(before[l.line], grabLine(l.line));
        if (l.from < 0) {
            EXPECT_TRUE(diff.isEmpty()) << "line " << l.line;
            continue;
        }
        ASSERT_FALSE(diff.isEmpty()) << "line " << l.line << ": no mark drawn";
        EXPECT_GE(diff.left(), x(l.line, l.from) - 1) << "line " << l.line;
        EXPECT_LE(diff.right(), x(l.line, l.to) + 1) << "line " << l.line;
        EXPECT_GE(diff.width(), x(l.line, l.to) - x(l.line, l.from) - 2) << "line " << l.line;
    }
    // The number's box is in the highlight colour, drawn under the text.
    const QImage after = grabLine(0);
    const QColor highlight = memo->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = memo->palette().color(QPalette::Active, QPalette::Base);
    bool tinted = false;
    for (int px = x(0, 5); px < x(0, 9) && !tinted; ++px)
        for (int py = 0; py < after.height() && !tinted; ++py) {
            const QColor c = after.pixelColor(px, py);
            // Between base and highlight on every channel, and not the base itself.
            auto between = [](int v, int a, int b) { return v >= std::min(a, b) && v <= std::max(a, b); };
            tinted = c != base && between(c.red(), base.red(), highlight.red()) &&
                between(c.green(), base.green(), highlight.green()) && between(c.blue(), base.blue(), highlight.blue());
        }
    EXPECT_TRUE(tinted);
}

TEST_F(AddViewTest, EditingALineDropsItsMarksAndTheListGoesOutOfDate)
{
    Fill({"Brot 2,50", "Milch 1,20", "Kaese 12,5,0", "Wein 8,99"});
    Add();
    const std::string results = form->Memo2->AreaText();
    ASSERT_TRUE(form->Marks()->RecordOf(1).has_value());
    EXPECT_FALSE(Status().startsWith(QStringLiteral("veraltet")));
    const QColor normal = form->Memo2->palette().color(QPalette::Active, QPalette::Text);
    auto memo2Colour = [this] { return QColor(QRgb(form->Memo2->SendScintilla(B::SCI_STYLEGETFORE, 0UL)) & 0xFFFFFF); };
    auto bgr = [](const QColor& c) { return QColor(c.blue(), c.green(), c.red()); };
    EXPECT_EQ(memo2Colour(), bgr(normal));

    // A typed character in line 1, then a line break at the end of line 0.
    TextArea* memo = form->Memo1;
    memo->setFocus();
    memo->SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(memo->LineStartPosition(1) + 2));
    QTest::keyClicks(memo, "x");
    Settle();
    EXPECT_FALSE(form->Marks()->RecordOf(1).has_value());
    EXPECT_EQ(Indicator(kTaken, 1, 7), 0);
    EXPECT_EQ(Indicator(kTaken, 0, 5), 1);
    memo->SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(memo->LineStartPosition(0) + 9));
    QTest::keyClick(memo, Qt::Key_Return);
    Settle();
    EXPECT_EQ(memo->AreaText(), "Brot 2,50\r\n\r\nMixlch 1,20\r\nKaese 12,5,0\r\nWein 8,99\r\n");
    // The lines below keep their marks, one line further down.
    ASSERT_TRUE(form->Marks()->RecordOf(3).has_value());
    EXPECT_EQ(form->Marks()->RecordOf(3)->status, LineStatus::Invalid);
    EXPECT_EQ(form->Marks()->RecordOf(4)->status, LineStatus::Ok);
    EXPECT_EQ(Indicator(kFailed, 3, 6), 1);
    EXPECT_EQ(Indicator(kTaken, 4, 5), 1);
    EXPECT_FALSE(form->Marks()->RecordOf(2).has_value());

    // Out of date: said in the status bar and greyed, nothing recomputed.
    EXPECT_EQ(Status(),
              QString::fromUtf8("veraltet \u00B7 4 Zeilen \u00B7 3 mit Zahl \u00B7 1 ohne \u00B7 Summe: 12,69"));
    EXPECT_EQ(form->Memo2->AreaText(), results);
    EXPECT_EQ(memo2Colour(), bgr(OutOfDateText(form->Memo2->palette())));
    EXPECT_NE(memo2Colour(), bgr(normal));

    // "Zahlen speichern..." adds afresh (the save dialog cancelled).
    answers = {QString()};
    QTest::mouseClick(form->BitBtnXP2, Qt::LeftButton);
    EXPECT_EQ(Status(),
              QString::fromUtf8("5 Zeilen \u00B7 3 mit Zahl \u00B7 2 ohne, 1 davon leer \u00B7 Summe: 12,69"));
    EXPECT_EQ(memo2Colour(), bgr(normal));

    // The check box makes it out of date too.
    QTest::mouseClick(form->PunktCheck, Qt::LeftButton);
    EXPECT_TRUE(Status().startsWith(QStringLiteral("veraltet \u00B7 5 Zeilen")));
    EXPECT_TRUE(errors.empty());
}

TEST_F(AddViewTest, OpeningAFileDropsEveryMark)
{
    Add();
    ASSERT_TRUE(form->Marks()->RecordOf(0).has_value());
    const auto path =
        std::filesystem::temp_directory_path() / ("tallora-addview-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path, std::ios::binary) << "test preis -34.413,44 EUR\nneu 5\n";
    answers = {QString::fromStdString(path.string())};
    QTest::mouseClick(form->BitBtnXP1, Qt::LeftButton);
    std::filesystem::remove(path);
    ASSERT_TRUE(errors.empty());
    EXPECT_TRUE(form->Marks()->Empty());
    EXPECT_FALSE(form->Marks()->RecordOf(0).has_value());
    EXPECT_EQ(Indicator(kTaken, 0, 12), 0) << "the first line's bytes are as before, its mark is gone";
    EXPECT_TRUE(Status().startsWith(QStringLiteral("veraltet")));
    EXPECT_TRUE(form->Marks()->Description(0).isEmpty());
}

TEST_F(AddViewTest, MarksFollowTheViewThroughALongText)
{
    // Only the lines around the view carry indicators; they are set where the view
    // goes and dropped where it was.
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i)
        lines.push_back(i % 5 == 4 ? "Notiz ohne Betrag" : "Posten " + std::to_string(i) + ",25 EUR");
    Fill(lines);
    Add();
    EXPECT_EQ(Indicator(kTaken, 0, 7), 1);
    EXPECT_EQ(Indicator(kNone, 4, 0), 1);
    EXPECT_EQ(Indicator(kTaken, 2500, 7), 0) << "far below the view: not marked yet";

    form->Memo1->verticalScrollBar()->setValue(2490);
    Settle();
    for (int line = 2490; line < 2490 + form->Memo1->LinesOnScreen(); ++line) {
        if (line % 5 == 4)
            EXPECT_EQ(Indicator(kNone, line, 0), 1) << line;
        else
            EXPECT_EQ(Indicator(kTaken, line, 7), 1) << line;
    }
    EXPECT_EQ(Indicator(kTaken, 0, 7), 0) << "the old view's marks are dropped";
    EXPECT_EQ(form->Marks()->Description(10), QStringLiteral("Gelesen: 10,25\nZahltext: 10,25\nWert: 10,25"))
        << "a line away from the view is still described";
}

TEST(StatusSummary, ProgressOfMoreLinesThanAnIntHoldsAndTheSummaryAfter)
{
    QStatusBar bar;
    QWidget window;
    TStatusSummary summary(&bar, &window);
    summary.Show({3, 3, "-34048"});
    summary.BeginWork(QStringLiteral("Zahlen werden addiert..."), std::size_t(10) << 30);
    EXPECT_TRUE(summary.Working());
    EXPECT_EQ(summary.Text(), QStringLiteral("Zahlen werden addiert..."));
    summary.SetWorkDone(std::size_t(5) << 30);
    EXPECT_EQ(summary.ProgressBar()->value() * 2, summary.ProgressBar()->maximum());
    summary.SetWorkDone(std::size_t(20) << 30); // beyond the total: full
    EXPECT_EQ(summary.ProgressBar()->value(), summary.ProgressBar()->maximum());
    summary.EndWork();
    EXPECT_FALSE(summary.Working());
    EXPECT_EQ(summary.Text(), QString::fromUtf8("3 Zeilen \u00B7 3 mit Zahl \u00B7 0 ohne \u00B7 Summe: -34048"));
    EXPECT_TRUE(summary.CopyAction()->isEnabled());
    summary.Clear();
    EXPECT_TRUE(summary.Text().isEmpty());
    EXPECT_FALSE(summary.CopyAction()->isEnabled());
}

// --- The two areas side by side ----------------------------------------------------------

TEST_F(AddViewTest, AreasScrollTogetherLineByLineAndShareTheCurrentLine)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back("Zeile " + std::to_string(i) + " " + std::string(i % 7 * 30, '-') + " " + std::to_string(i));
    Fill(lines);
    TextArea* left = form->Memo1;
    TextArea* right = form->Memo2;
    left->verticalScrollBar()->setValue(120);
    EXPECT_EQ(left->FirstVisibleLine(), 120);
    Add();
    EXPECT_EQ(right->FirstVisibleLine(), 120) << "the result of the first visible source line";

    right->verticalScrollBar()->setValue(40);
    EXPECT_EQ(left->FirstVisibleLine(), 40);
    left->setFocus();
    left->PutCaretOnLine(left->FirstVisibleLine());
    QTest::keyClick(left, Qt::Key_PageDown);
    Settle();
    EXPECT_EQ(right->FirstVisibleLine(), left->FirstVisibleLine());
    EXPECT_GT(left->FirstVisibleLine(), 40);

    // Horizontal: each its own.
    left->horizontalScrollBar()->setValue(60);
    EXPECT_EQ(right->SendScintilla(B::SCI_GETXOFFSET), 0);

    // The caret line: keys in the left move the right one; a click in a result line
    // puts the left caret on its source line.
    const int top = left->FirstVisibleLine();
    const int height = static_cast<int>(right->SendScintilla(B::SCI_TEXTHEIGHT, 0UL));
    QTest::mouseClick(right->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 5 * height + height / 2));
    Settle();
    EXPECT_EQ(right->CaretLine(), top + 5);
    EXPECT_EQ(left->CaretLine(), top + 5);
    EXPECT_EQ(left->FirstVisibleLine(), top);
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Down);
    Settle();
    EXPECT_EQ(right->CaretLine(), top + 6);
    EXPECT_TRUE(right->SendScintilla(B::SCI_GETCARETLINEVISIBLEALWAYS));

    // The sum line has no source line: the left caret stays.
    right->verticalScrollBar()->setValue(right->verticalScrollBar()->maximum());
    const int sumLine = right->LineCount() - 1;
    right->PutCaretOnLine(sumLine);
    Settle();
    EXPECT_EQ(left->CaretLine(), top + 6);
    EXPECT_EQ(left->AreaText(), Joined(lines));
}

// --- The total ----------------------------------------------------------------------------

// Drags text over the area's view and drops it at `at`.
void DropText(TextArea* area, QPoint at, const QString& text)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area->viewport(), &drop);
}

// The view lines of the area drawn on the current-line band: those whose ground, at
// the view's right end, is not the base.
std::vector<int> BandLines(TextArea* area)
{
    const QImage view = area->viewport()->grab().toImage();
    const int height = static_cast<int>(area->SendScintilla(B::SCI_TEXTHEIGHT, 0UL) * view.devicePixelRatio());
    const QColor base = area->palette().color(QPalette::Active, QPalette::Base);
    std::vector<int> lines;
    for (int row = 0; (row + 1) * height <= view.height() && row < 6; ++row)
        if (view.pixelColor(view.width() - 2, row * height + height / 2) != base)
            lines.push_back(area->FirstVisibleLine() + row);
    return lines;
}

TEST_F(AddViewTest, CurrentLineBandsPairTheLinesOfAFreshListOnly)
{
    Fill({"Brot 2,50", "Milch 1,20", "Wein " + std::string(3000, '.') + " 8,99", "Tee 3,10", "Saft 1,99"});
    Add();
    TextArea* left = form->Memo1;
    TextArea* right = form->Memo2;
    const int height = static_cast<int>(right->SendScintilla(B::SCI_TEXTHEIGHT, 0UL));

    // A click on a result line brings its source line's start into view.
    left->SendScintilla(B::SCI_SETXOFFSET, 2000UL);
    QTest::mouseClick(right->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 3 * height + height / 2));
    Settle();
    EXPECT_EQ(left->CaretLine(), 3);
    EXPECT_EQ(left->SendScintilla(B::SCI_GETXOFFSET), 0);
    EXPECT_EQ(BandLines(left), std::vector<int>{3});
    EXPECT_EQ(BandLines(right), std::vector<int>{3});

    // Text dropped into the results: both bands on the line of its caret.
    DropText(right, QPoint(4, height + height / 2), QStringLiteral("x"));
    Settle();
    EXPECT_EQ(right->CaretLine(), 1);
    EXPECT_EQ(left->CaretLine(), 1);
    EXPECT_EQ(BandLines(left), std::vector<int>{1});
    EXPECT_EQ(BandLines(right), std::vector<int>{1});

    // Text dropped into the source: the list is out of date, and Memo2 shows no band
    // beside a line of the same number.
    Add();
    Settle();
    DropText(left, QPoint(4, 4 * height + height / 2), QStringLiteral("Kaffee 4,50\r\n"));
    Settle();
    ASSERT_TRUE(form->Summary()->OutOfDate());
    EXPECT_EQ(left->CaretLine(), 5) << "after the dropped line";
    EXPECT_EQ(BandLines(left), std::vector<int>{5});
    EXPECT_EQ(BandLines(right), std::vector<int>{});
    Add();
    Settle();
    EXPECT_EQ(BandLines(right), std::vector<int>{right->CaretLine()});
}

TEST_F(AddViewTest, TotalIsCopiedByKeyAndFromBothContextMenus)
{
    QGuiApplication::clipboard()->clear();
    Add();
    EXPECT_EQ(Status(), QString::fromUtf8("3 Zeilen \u00B7 3 mit Zahl \u00B7 0 ohne \u00B7 Summe: -34048"));

    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("-34048"));

    // The context menus offer it; the menu is picked from while it is open.
    auto copyFromMenu = [](QWidget* target, QPoint at) {
        QGuiApplication::clipboard()->clear();
        QStringList entries;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == QStringLiteral("Summe kopieren"))
                    action->trigger();
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        return entries;
    };
    const QStringList fromMemo2 = copyFromMenu(form->Memo2->viewport(), QPoint(10, 10));
    EXPECT_TRUE(fromMemo2.contains(QStringLiteral("Summe kopieren"))) << fromMemo2.join(',').toStdString();
    EXPECT_GT(fromMemo2.size(), 2) << "the area's own entries stay";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("-34048"));
    const QStringList fromStatus = copyFromMenu(form->StatusBar1, QPoint(10, 5));
    EXPECT_EQ(fromStatus, QStringList{QStringLiteral("Summe kopieren")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("-34048"));
}

TEST_F(AddViewTest, AnOutOfDateTotalIsNotOfferedForCopying)
{
    QAction* copy = form->Summary()->CopyAction();
    EXPECT_FALSE(copy->isEnabled()) << "no list yet";
    Add();
    EXPECT_TRUE(copy->isEnabled());
    auto pressCopy = [this] {
        QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        return QGuiApplication::clipboard()->text();
    };
    EXPECT_EQ(pressCopy(), QStringLiteral("-34048"));

    // Another text opened: the list is the previous text's.
    const std::string path = ::testing::TempDir() + "/addview-other.txt";
    std::ofstream(path, std::ios::binary) << "x 5\n";
    form->OpenTextFile(QString::fromStdString(path));
    std::filesystem::remove(path);
    ASSERT_TRUE(form->Summary()->OutOfDate());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(pressCopy(), QStringLiteral("vorher"));
    form->Summary()->CopyTotal();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorher"));

    Add();
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(pressCopy(), QStringLiteral("5"));
}

TEST(CountBlankLines, EmptyLinesAndLinesOfBlanksOnly)
{
    const struct {
        const char* text;
        std::size_t blank;
    } cases[] = {
        {"", 0},       {"\r\n", 1},      {"a\r\n\r\n \t\r\nb", 2}, {" ", 1}, {"x 1\r\n", 0}, {" \r\r\n", 0},
        {"\n\r\n", 0}, {" 1 \r\n  ", 1}, {"\r\n\r\n\r\n", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountBlankLines(c.text), c.blank) << '"' << c.text << '"';
    EXPECT_EQ(SummaryText({5, 0, "0", 2}, false),
              QString::fromUtf8("5 Zeilen \u00B7 0 mit Zahl \u00B7 5 ohne, 2 davon leer \u00B7 Summe: 0"));
}

TEST_F(AddViewTest, ACutLineNamesTheNumberNotReadAndCountsAsAddedOnlyWhenItWas)
{
    const std::string huge = "17976931348623157" + std::string(292, '0');
    // Line 1's first part takes the total beyond the range; line 2's is added.
    Fill({huge, "noch " + huge + " " + std::string(4100, 'x') + " 7,25", kLongLine});
    Add();
    EXPECT_EQ(form->Memo2->LineAt(1), "0");
    EXPECT_EQ(form->Memo2->LineAt(2), "3");
    EXPECT_TRUE(Status().startsWith(QString::fromUtf8("3 Zeilen \u00B7 2 mit Zahl \u00B7 1 ohne \u00B7 ")))
        << Status().toStdString();
    EXPECT_TRUE(form->Marks()->Description(1).startsWith(
        QString::fromUtf8("Zeile länger als 4096 Bytes: die Zahl 7,25 dahinter wurde nicht gelesen\n")))
        << form->Marks()->Description(1).toStdString();
    EXPECT_TRUE(form->Marks()->Description(1).endsWith(
        QString::fromUtf8("\nDie Summe verließe den Zahlbereich: nicht addiert, Ergebnis 0")))
        << form->Marks()->Description(1).toStdString();
    EXPECT_TRUE(form->Marks()->Description(2).endsWith(QStringLiteral("\nWert: 3")))
        << form->Marks()->Description(2).toStdString();

    // The number of the cut line's first part is marked as taken from a cut line.
    constexpr int kCut = TLineMarks::kCutIndicator;
    EXPECT_EQ(Indicator(kCut, 2, 7), 1);
    EXPECT_EQ(Indicator(kTaken, 2, 7), 1);
    EXPECT_EQ(Indicator(kCut, 2, 8), 0);
    EXPECT_EQ(Indicator(kCut, 0, 0), 0) << "a whole line's number";
}

TEST(ListTotal, IsTheTextAfterSummeInTheLastLine)
{
    EXPECT_EQ(ListTotal("1\r\n0\r\nSumme: 1\r\n"), "1");
    EXPECT_EQ(ListTotal("Summe: -34048,5\n"), "-34048,5");
    EXPECT_EQ(ListTotal("Summe: 0"), "0");
    EXPECT_EQ(ListTotal("1\r\nkeine Summe\r\n"), "");
    EXPECT_EQ(ListTotal(""), "");
}

TEST(SummaryText, CountsAndTheOutOfDateMark)
{
    EXPECT_EQ(SummaryText({1, 0, "0"}, false),
              QString::fromUtf8("1 Zeile \u00B7 0 mit Zahl \u00B7 1 ohne \u00B7 Summe: 0"));
    EXPECT_EQ(SummaryText({0, 0, "0"}, true),
              QString::fromUtf8("veraltet \u00B7 0 Zeilen \u00B7 0 mit Zahl \u00B7 0 ohne \u00B7 Summe: 0"));
}

TEST(SummaryText, CountsInGroupsOfThreeDigits)
{
    EXPECT_EQ(SummaryText({10000000, 9999999, "5", 1000}, false),
              QString::fromUtf8("10.000.000 Zeilen \u00B7 9.999.999 mit Zahl \u00B7 1 ohne, 1.000 davon leer \u00B7 "
                                "Summe: 5"));
    EXPECT_EQ(SummaryText({1234, 999, "0"}, false),
              QString::fromUtf8("1.234 Zeilen \u00B7 999 mit Zahl \u00B7 235 ohne \u00B7 Summe: 0"));
}

TEST_F(AddViewTest, ANarrowStatusBarKeepsTheTotalInViewAndTheCountsGiveWay)
{
    Fill(kMixed);
    Add();
    form->PunktCheck->toggle(); // out of date: the mark stays too
    const QString full = Status();
    const QString total = QStringLiteral("Summe: -1244,5");
    auto* label = form->StatusBar1->findChild<QLabel*>(QStringLiteral("StatusSummary"));
    ASSERT_TRUE(label);
    EXPECT_EQ(form->Summary()->ShownText(), full);
    QStringList seen;
    for (int width : {600, 400, 330, 280, 240, 200}) {
        form->resize(width, form->height());
        QApplication::processEvents();
        const QString shown = form->Summary()->ShownText();
        seen << shown;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("veraltet \u00B7 "))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(total)) << shown.toStdString();
        // What is shown fits the label, and the label lies inside the window.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << width;
        EXPECT_LE(label->mapTo(form.get(), QPoint(label->width(), 0)).x(), form->width()) << width;
        // The counts that stay are the first ones of the whole line.
        const QString counts = shown.chopped(total.size());
        EXPECT_TRUE(full.startsWith(counts)) << shown.toStdString();
        EXPECT_EQ(form->Summary()->Text(), full);
    }
    EXPECT_EQ(seen.back(), QString::fromUtf8("veraltet \u00B7 ") + total) << seen.join('|').toStdString();
    // The counts went one by one: the whole line, some counts, the total alone.
    seen.removeDuplicates();
    EXPECT_GE(seen.size(), 3) << seen.join('|').toStdString();
}

// --- The add on a thread of its own --------------------------------------------------------

TEST_F(AddViewTest, LongAddRunsBesideTheEventLoopWithTheSameBytes)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 200000; ++i)
        lines.push_back(kMixed[static_cast<std::size_t>(i) % kMixed.size()] +
                        (i % 3 ? " " + std::to_string(i) + ",5" : ""));
    Fill(lines);
    std::string expected;
    {
        const LineList list(form->Memo1->Bytes());
        SumLineList(list, DecimalMark::Comma, "\r\n", expected, 1);
    }
    Add(); // on this thread
    EXPECT_EQ(form->Memo2->AreaText(), expected);
    const QString summary = Status();

    TMainForm::SetBackgroundAddBytes(1);
    bool sawRun = false, readOnly = false, busyCursor = false;
    QTimer::singleShot(0, [&] {
        sawRun = true;
        readOnly = form->Memo1->isReadOnly();
        busyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    Add();
    EXPECT_EQ(form->Memo2->AreaText(), expected);
    EXPECT_EQ(Status(), summary);
    if (sawRun) { // the event loop ran while the add worked
        EXPECT_TRUE(readOnly);
        EXPECT_TRUE(busyCursor);
    }
    EXPECT_FALSE(form->Memo1->isReadOnly());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(form->Summary()->ProgressBar()->isVisible());
    EXPECT_TRUE(errors.empty());
}

TEST_F(AddViewTest, TextWithALoneBreakOrANulIsAddedByItsLineList)
{
    // A lone CR or LF is no break of the line list, and a NUL is an ordinary byte of
    // the area: the run must not read them the way it reads a loaded file.
    const struct {
        std::string text;
        std::string results;
        const char* lines;
    } cases[] = {
        {"a 1\rb 2\r\nc 3\r\n", "2\r\n3\r\nSumme: 5\r\n", "2 Zeilen"},
        {"a 1\nb 2\r\n", "2\r\nSumme: 2\r\n", "1 Zeile"},
        {std::string("a 1\0b 2\r\nc 3\r\n", 14), "2\r\n3\r\nSumme: 5\r\n", "2 Zeilen"},
    };
    for (const auto& c : cases) {
        form->Memo1->ClearLines();
        form->Memo1->SendScintilla(B::SCI_APPENDTEXT, static_cast<unsigned long>(c.text.size()), c.text.data());
        ASSERT_EQ(form->Memo1->AreaText(), c.text);
        for (std::size_t threshold : {std::size_t(8) << 20, std::size_t(1)}) {
            TMainForm::SetBackgroundAddBytes(threshold);
            Add();
            EXPECT_EQ(form->Memo2->AreaText(), c.results) << "threshold " << threshold;
            EXPECT_EQ(form->Summary()->Text().section(QChar(0xB7), 0, 0).trimmed(), QString::fromUtf8(c.lines));
        }
    }
}

} // namespace
} // namespace tallora

namespace tallora {
namespace {

// --- Colours under a changed colour scheme ---------------------------------------------

// The application palette for the time of a test.
class SchemeGuard {
public:
    SchemeGuard() : saved_(QApplication::palette()) {}
    ~SchemeGuard() { QApplication::setPalette(saved_); }
    SchemeGuard(const SchemeGuard&) = delete;
    SchemeGuard& operator=(const SchemeGuard&) = delete;

private:
    QPalette saved_;
};

// What a line of the area's view is drawn with: its ground (at the right end of the
// view, past the short line's text) and the strongest contrast of any pixel of the
// line's upper rows (its text) or of its lowest rows (marks under the text) to it.
struct DrawnLine {
    QColor ground;
    double text = 1.0;
    double under = 1.0;
};

DrawnLine Drawn(TextArea* area, int line)
{
    const QImage view = area->viewport()->grab().toImage();
    const qreal ratio = view.devicePixelRatio();
    const int height = static_cast<int>(area->SendScintilla(B::SCI_TEXTHEIGHT, 0UL) * ratio);
    const int top = (line - area->FirstVisibleLine()) * height;
    DrawnLine drawn;
    drawn.ground = view.pixelColor(view.width() - 2, top + height / 2);
    for (int y = top; y < top + height; ++y) {
        double& best = y >= top + height - 2 ? drawn.under : drawn.text;
        for (int x = 0; x < view.width() / 2; ++x)
            best = std::max(best, ContrastRatio(drawn.ground, view.pixelColor(x, y)));
    }
    return drawn;
}

TEST_F(AddViewTest, BothAreasFollowAColourSchemeChangedWhileTheWindowIsOpen)
{
    SchemeGuard guard;
    const QPalette light = QApplication::palette();
    Fill({"Brot 2,50", "Milch 1,20", "ohne Zahl", "Wein 8,99"});
    Add();
    for (const QPalette& scheme : {test::DarkPalette(), light}) {
        QApplication::setPalette(scheme);
        Add();
        Settle();
        const QColor base = scheme.color(QPalette::Base);
        const std::string name = "on " + base.name().toStdString();
        for (TextArea* area : {form->Memo1, form->Memo2}) {
            // Line 0 holds the caret (on the current-line band), line 1 not.
            for (int line : {0, 1}) {
                const DrawnLine drawn = Drawn(area, line);
                if (line == 1) {
                    EXPECT_EQ(drawn.ground, base) << area->objectName().toStdString() << ' ' << name;
                }
                EXPECT_GE(drawn.text, 4.5) << area->objectName().toStdString() << " line " << line << ' ' << name;
            }
        }
        const double fresh = Drawn(form->Memo2, 1).text;
        // The dots under the line without a number, also in a window made in the scheme.
        EXPECT_GE(Drawn(form->Memo1, 2).under, 3.0) << name;
        {
            TMainForm made;
            made.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&made));
            made.Memo1->ReplaceContent("ohne Zahl\r\n");
            QTest::mouseClick(made.BitBtnXP3, Qt::LeftButton);
            made.Memo1->PutCaretOnLine(1);
            Settle();
            EXPECT_GE(Drawn(made.Memo1, 0).under, 3.0) << "made " << name;
        }

        // Out of date: Memo2's values in the grey, still legible.
        form->PunktCheck->toggle();
        form->PunktCheck->toggle();
        Settle();
        ASSERT_TRUE(form->Summary()->OutOfDate());
        const DrawnLine grey = Drawn(form->Memo2, 1);
        EXPECT_EQ(grey.ground, base) << name;
        EXPECT_GE(grey.text, 3.0) << name;
        EXPECT_LT(grey.text, fresh) << name;
    }
}

// Light, dark and a scheme whose disabled text is its text: the greys of the marks and
// of an out-of-date list keep 3:1 on the base, and the list's grey is no text colour.
TEST(AreaColours, GreysStayLegibleInEveryScheme)
{
    QPalette plain(QColor(0xef, 0xef, 0xef));
    plain.setColor(QPalette::Base, Qt::white);
    plain.setColor(QPalette::Text, Qt::black);
    QPalette sameDisabled = test::DarkPalette();
    QPalette lowDark = plain;
    lowDark.setColor(QPalette::Dark, QColor(0xd8, 0xd8, 0xd8));
    lowDark.setColor(QPalette::Disabled, QPalette::Text, QColor(0xf8, 0xf8, 0xf8));
    for (const QPalette& scheme : {plain, sameDisabled, lowDark}) {
        const QColor base = scheme.color(QPalette::Base);
        const QColor text = scheme.color(QPalette::Text);
        const std::string name = base.name().toStdString() + "/" + scheme.color(QPalette::Dark).name().toStdString();
        EXPECT_GE(ContrastRatio(NoNumberMark(scheme), base), 3.0) << name;
        const QColor grey = OutOfDateText(scheme);
        EXPECT_GE(ContrastRatio(grey, base), 3.0) << name;
        EXPECT_LT(ContrastRatio(grey, base), 0.8 * ContrastRatio(text, base)) << name;
    }
}

} // namespace
} // namespace tallora

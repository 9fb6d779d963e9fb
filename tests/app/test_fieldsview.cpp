// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows of hints and columns: the hint count, marks and tooltips
// after an add, F8 through the lines with a hint or a 0 result, the selection's
// count and total, and the column chosen in Memo1's menu. Offscreen, driven through
// the widgets.
#include "app/AreaColours.h"
#include "app/HintMarks.h"
#include "app/LineMarks.h"
#include "app/MainUnit.h"
#include "app/SelectionSum.h"
#include "app/StatusSummary.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"
#include "support/AddressSpaceLimit.h"
#include "support/QtTestApp.h"
#include "support/ShownMainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tallora {
namespace {

::testing::Environment* const kQt =
    test::AddQtTestApp<QApplication>({.name = "test_fieldsview", .fontSubstitutes = true});

using B = QsciScintillaBase;

// A bank export: lines above the table, a title line, rows whose last field is the
// balance after the amount.
const std::vector<std::string> kBank = {
    "Kontoauszug Girokonto",                          // 0
    "IBAN;DE89370400440532013000",                    // 1: kopfzeile, iban
    "Zeitraum;01.03.2024 - 31.03.2024",               // 2: kopfzeile, datum
    "",                                               // 3
    "Buchungstag;Verwendungszweck;Betrag;Saldo",      // 4: title line
    "01.03.2024;Miete Maerz;-850,00;1.150,00",        // 5
    "05.03.2024;\"Gehalt; Maerz\";2.400,00;3.550,00", // 6: a quoted field with the delimiter
    "07.03.2024;Supermarkt;-45,10;3.504,90",          // 7
};

// A plain list with a line of each kind of hint, and two lines that must have none.
const std::vector<std::string> kHinted = {
    "Brot 2,50 EUR",                            // 0: none
    "Milch 1,19 EUR",                           // 1: none
    "Lieferung vom 15.04.2020",                 // 2: datum
    "Ueberweisung DE89 3704 0044 0532 0130 00", // 3: iban
    "Book 12.50",                               // 4: andere-schreibweise
    "Rabatt 19 %",                              // 5: prozent
    "Erstattung 9,90-",                         // 6: minus-dahinter
    "ohne Zahl",                                // 7: no number, result 0
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

class FieldsViewTest : public test::ShownMainForm {
protected:
    bool AnswerDialog(FileDialogSettings& dialog) override
    {
        if (answers.empty())
            return false;
        dialog.FileName = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    void TearDown() override
    {
        ShownMainForm::TearDown();
        TMainForm::SetBackgroundAddBytes(8 << 20);
    }

    void Fill(const std::vector<std::string>& lines) { form->Memo1->ReplaceContent(Joined(lines)); }
    void Add() { QTest::mouseClick(form->BitBtnXP3, Qt::LeftButton); }
    QString Status() const { return form->Summary()->Text(); }
    long Indicator(int indicator, int line, int offset) const
    {
        return form->Memo1->SendScintilla(B::SCI_INDICATORVALUEAT, static_cast<unsigned long>(indicator),
                                          form->Memo1->LineStartPosition(line) + offset);
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QTest::qWait(10);
    }
    // The entries of Memo1's menu opened with the mouse over byte offset of line; the
    // entry named pick (object name) is chosen while it is open.
    QStringList SourceMenu(int line, int offset, const QString& pick = {})
    {
        TextArea* memo = form->Memo1;
        const long position = memo->LineStartPosition(line) + offset;
        const QPoint at(static_cast<int>(memo->SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, position)) + 1,
                        static_cast<int>(memo->SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, position)) + 2);
        QStringList entries;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    entries << action->text();
                if (!pick.isEmpty() && action->objectName() == pick)
                    chosen = action;
            }
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo->viewport()->mapToGlobal(at));
        QApplication::sendEvent(memo->viewport(), &event);
        return entries;
    }
    // Selects Memo1 from byte offset a of line la to offset b of line lb.
    void Select(int la, int a, int lb, int b)
    {
        form->Memo1->SendScintilla(B::SCI_SETSEL, static_cast<unsigned long>(form->Memo1->LineStartPosition(la) + a),
                                   form->Memo1->LineStartPosition(lb) + b);
        Settle();
    }
};

constexpr int kHint = THintMarks::kHintIndicator;

// --- Hints ----------------------------------------------------------------------------

TEST_F(FieldsViewTest, HintsAreCountedMarkedUnderTheirNumberAndExplainedInGerman)
{
    Fill(kHinted);
    const std::string source = form->Memo1->AreaText();
    Add();
    // The values stay what the line rule gives; the hints only count and mark.
    EXPECT_EQ(form->Memo2->AreaText(),
              "2,5\r\n1,19\r\n15042020\r\n0\r\n1250\r\n19\r\n9,9\r\n0\r\nSumme: 15043302,59\r\n");
    EXPECT_EQ(form->Memo1->AreaText(), source);
    EXPECT_EQ(Status(),
              QString::fromUtf8("8 Zeilen \u00B7 7 mit Zahl \u00B7 1 ohne \u00B7 Summe: 15043302,59 "
                                "\u00B7 5 Hinweise"));
    const struct {
        int line;
        const char* sentence; // nullptr: no hint
        int numberAt;         // an offset inside the number
    } cases[] = {
        {0, nullptr, 6},
        {1, nullptr, 7},
        {2, "Hinweis: Sieht aus wie ein Datum", 15},
        {3, "Hinweis: Teil einer IBAN", 39},
        {4, "Hinweis: Englische Schreibweise? Hier ist der Punkt Tausendertrenner", 6},
        {5, "Hinweis: Ein Prozentsatz, kein Betrag", 7},
        {6, "Hinweis: Minus hinter der Zahl: nicht als Vorzeichen gelesen", 12},
        {7, nullptr, 0},
    };
    for (const auto& c : cases) {
        const QString tooltip = form->Marks()->Description(c.line);
        if (c.sentence) {
            EXPECT_TRUE(tooltip.contains(QString::fromUtf8(c.sentence))) << c.line << ": " << tooltip.toStdString();
            EXPECT_EQ(Indicator(kHint, c.line, c.numberAt), 1) << c.line;
            // Under the number only, beside the mark of the number read.
            EXPECT_EQ(Indicator(kHint, c.line, 0), 0) << c.line;
            EXPECT_EQ(Indicator(TLineMarks::kTakenIndicator, c.line, c.numberAt), 1) << c.line;
        } else {
            EXPECT_FALSE(tooltip.contains(QStringLiteral("Hinweis"))) << c.line << ": " << tooltip.toStdString();
            EXPECT_EQ(Indicator(kHint, c.line, c.numberAt), 0) << c.line;
        }
    }
    // An indicator of its own, drawn unlike the taken box, the squiggle and the dots.
    const auto style = [&](int indicator) {
        return form->Memo1->SendScintilla(B::SCI_INDICGETSTYLE, static_cast<unsigned long>(indicator));
    };
    for (int other : {TLineMarks::kTakenIndicator, TLineMarks::kFailedIndicator, TLineMarks::kNoNumberIndicator}) {
        EXPECT_NE(kHint, other);
        EXPECT_NE(style(kHint), style(other));
    }
}

TEST_F(FieldsViewTest, PlainListsGetNoHintAndTheStatusLineOfToday)
{
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{"Brot 2,50 EUR", "Milch 1,19 EUR", "Butter 2,29 EUR"},
          std::vector<std::string>{"Miete -1.250,00", "Strom 84,00", "", "Telefon 29,99"}}) {
        Fill(lines);
        Add();
        EXPECT_EQ(form->Hints()->Count(), 0u) << lines.front();
        EXPECT_FALSE(Status().contains(QStringLiteral("Hinweis"))) << Status().toStdString();
    }
}

TEST_F(FieldsViewTest, TableRowsNameTheAmountColumnAndHeaderLinesAreHinted)
{
    Fill(kBank);
    Add();
    EXPECT_TRUE(Status().endsWith(QString::fromUtf8("\u00B7 5 Hinweise"))) << Status().toStdString();
    for (int line : {5, 6, 7})
        EXPECT_TRUE(form->Marks()->Description(line).contains(
            QString::fromUtf8("Der Betrag steht wohl in der Spalte \u201EBetrag\u201C")))
            << line;
    for (int line : {1, 2})
        EXPECT_TRUE(form->Marks()->Description(line).contains(QStringLiteral("außerhalb der Tabelle"))) << line;
}

// An add refused for memory puts the last list back into Memo2, and with it what
// describes that list: the marks and hints in Memo1 (read by the column it was made
// by), the summary in the status bar (out of date or not, as it was), and the column
// choice itself. Refused by a limit on this process's address space that leaves the
// window less than its room.
TEST_F(FieldsViewTest, AnAddRefusedForMemoryLeavesTheLastListWithItsMarksHintsAndSummary)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    // What the window shows of the list: the list, the status line, and per line its
    // description and the indicators under each of its bytes.
    auto shown = [&] {
        std::string view = form->Memo2->AreaText() + "|" + Status().toStdString() + "\n";
        for (int line = 0; line < form->Memo1->ViewLineCount(); ++line) {
            view += form->Marks()->Description(line).toStdString() + ":";
            const int length = static_cast<int>(form->Memo1->ViewLineBytes(line).size());
            for (int indicator : {TLineMarks::kTakenIndicator, TLineMarks::kFailedIndicator,
                                  TLineMarks::kNoNumberIndicator, TLineMarks::kCutIndicator, kHint})
                for (int offset = 0; offset < length; ++offset)
                    view += Indicator(indicator, line, offset) ? '1' : '0';
            view += "\n";
        }
        return view;
    };
    // A command under a limit that leaves the window less than its room: refused,
    // and everything shown as before it.
    auto refused = [&](const char* name, const std::function<void()>& command) {
        SCOPED_TRACE(name);
        const std::string before = shown();
        const std::optional<ColumnChoice> column = form->Column();
        {
            test::AddressSpaceLimit limit(std::size_t{32} << 20);
            ASSERT_TRUE(limit.Ok());
            command();
        }
        Settle();
        EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Zu wenig Arbeitsspeicher.")});
        errors.clear();
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(form->Column(), column);
    };

    Fill(kBank);
    Add(); // whole lines: marks and hints
    const std::string wholeLines = shown();
    ASSERT_NE(wholeLines.find("Hinweis"), std::string::npos) << wholeLines;
    refused("Zahlen addieren...", [&] { Add(); });
    refused("Nur diese Spalte addieren", [&] { form->ChooseColumn(ColumnChoice{2, "Betrag", ';'}); });

    form->ChooseColumn(ColumnChoice{2, "Betrag", ';'});
    ASSERT_TRUE(errors.empty());
    const std::string byColumn = shown();
    ASSERT_NE(byColumn.find("Spalte 3"), std::string::npos) << byColumn;
    refused("Zahlen addieren... by the column", [&] { Add(); });
    refused("Ganze Zeilen addieren", [&] { form->ChooseColumn(std::nullopt); });
    QTest::mouseClick(form->PunktCheck, Qt::LeftButton);
    ASSERT_NE(shown().find("veraltet"), std::string::npos);
    refused("Zahlen addieren... on an out-of-date list", [&] { Add(); });

    // With the memory back, the next add reads by the same column again.
    QTest::mouseClick(form->PunktCheck, Qt::LeftButton);
    Add();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(shown(), byColumn);
#endif
}

TEST(HintColour, StandsOutFromTheBaseOfLightAndDarkPalettes)
{
    for (const QColor base : {QColor(Qt::white), QColor(0xf0, 0xf0, 0xf0), QColor(0x1e, 0x1e, 0x1e), QColor(Qt::black),
                              QColor(0x2b, 0x2b, 0x3a)}) {
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        const QColor hint = HintColour(palette);
        EXPECT_GE(ContrastRatio(hint, base), 3.0) << base.name().toStdString() << " " << hint.name().toStdString();
        // Still an amber, not the red of a failure or a grey.
        EXPECT_GE(hint.hslHue(), 25);
        EXPECT_LE(hint.hslHue(), 45);
    }
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
}

TEST_F(FieldsViewTest, HintColourFollowsAPaletteChange)
{
    auto fore = [&] { return form->Memo1->SendScintilla(B::SCI_INDICGETFORE, static_cast<unsigned long>(kHint)); };
    QPalette dark = form->Memo1->palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    const long light = fore();
    form->Memo1->setPalette(dark);
    const QColor expected = HintColour(dark);
    EXPECT_NE(fore(), light);
    EXPECT_EQ(fore(), long(expected.red() | (expected.green() << 8) | (expected.blue() << 16)));
}

// The hints of a pass on several threads are those of one thread, line by line.
void ExpectSameHints(const HintIndex& many, const HintIndex& one, unsigned threads)
{
    ASSERT_EQ(many.hinted.size(), one.hinted.size()) << threads;
    for (std::size_t i = 0; i < one.hinted.size(); ++i) {
        ASSERT_EQ(many.hinted[i].line, one.hinted[i].line) << threads << " " << i;
        ASSERT_EQ(many.hinted[i].bits, one.hinted[i].bits) << threads << " line " << one.hinted[i].line;
    }
    EXPECT_EQ(many.stops, one.stops) << threads;
}

// The hints of a long text are worked out in pieces on several threads: each piece
// must give what a reader of every line before it gives.
TEST(ComputeHints, PiecesOnThreadsGiveTheHintsOfOneReader)
{
    // Groups closed by blank lines, by labelled sum lines and by lines that are the sum
    // of the lines above (one of them after 3000 lines, across a piece's start), dates,
    // long digit runs, a line whose value overflows the total, and stretches of
    // thousands of lines without any blank or sum line.
    std::string text;
    unsigned seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    std::size_t lines = 0;
    while (text.size() < (6u << 20)) {
        const unsigned kind = next() % 10;
        if (kind == 0) {
            const unsigned run = 3000;
            for (unsigned i = 0; i < run; ++i, ++lines)
                text += "Posten " + std::to_string(i) + " 1,00\r\n";
            text += "3000\r\n", ++lines; // the sum of the 3000 lines above
        } else if (kind < 4) {
            text += "Brot " + std::to_string(next()) + ",50 EUR\r\n", ++lines;
            text += "Milch 2,00\r\nButter 3,00\r\n5,00\r\n", lines += 3;
        } else if (kind < 6) {
            text += "\r\nLieferung vom 15.04.2020\r\nKunde 1234567890123\r\n", lines += 3;
        } else if (kind == 6) {
            text += "Zwischensumme " + std::to_string(next()) + ",00\r\n", ++lines;
        } else if (kind == 7) {
            text += std::string(400, '9') + "\r\n", ++lines;
        } else {
            for (int i = 0; i < 40; ++i, ++lines)
                text += "Artikel " + std::to_string(next()) + ": " + std::to_string(next()) + ",0" +
                    std::to_string(i % 10) + " EUR\r\n";
        }
    }
    LineStatuses statuses;
    std::vector<LineRecord> records;
    SumRun run(NumberFormat{DecimalMark::Comma, ','}, "\r\n", 1);
    run.KeepRecords(&records);
    std::string out;
    run.AddLoadedText(text, out, [&](std::size_t, std::string& o) {
        statuses.Take(records);
        o.clear();
    });
    statuses.Take(records);
    ASSERT_EQ(statuses.status.size(), lines);
    const HintSource source{text, &statuses.status, NumberFormat{}, nullptr, std::nullopt};
    const HintIndex one = ComputeHints(source, 1);
    ASSERT_GT(one.hinted.size(), 500u);
    for (unsigned threads : {2u, 7u, 16u}) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameHints(ComputeHints(source, threads), one, threads));
    }
    // The long group's sum line is found as a sum line.
    EXPECT_TRUE(std::any_of(one.hinted.begin(), one.hinted.end(),
                            [](const HintIndex::Entry& e) { return (e.bits & kHintSumLine) != 0; }));
}

// A long text that is not loaded text in one of its later pieces (a lone LF, a lone
// CR, a NUL) is read line by line through its line list, on any number of threads.
TEST(ComputeHints, TextsNotLoadedGiveTheHintsOfTheLineList)
{
    std::string base;
    while (base.size() < (5u << 20))
        base += "Artikel 12: 3,50 EUR\r\nam 15.04.2020\r\n\r\nSumme 3,50\r\nKunde 1234567890123\r\n";
    for (const char* odd : {"x 1,00\n", "x 1,00\r", "x\0 1,00\r\n", "x 1,00\r\n"}) {
        std::string text = base;
        text.insert(text.size() - 1000, odd, odd[1] == '\0' ? 9 : std::strlen(odd));
        const LineList list(text);
        LineStatuses statuses;
        statuses.status.assign(list.LineCount() + 5, static_cast<std::uint8_t>(LineStatus::Ok));
        const HintSource source{text, &statuses.status, NumberFormat{}, nullptr, std::nullopt};
        const HintIndex one = ComputeHints(source, 1);
        ASSERT_GT(one.hinted.size(), 1000u);
        for (unsigned threads : {3u, 16u}) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameHints(ComputeHints(source, threads), one, threads));
        }
    }
}

// --- F8 -------------------------------------------------------------------------------

TEST_F(FieldsViewTest, F8AndShiftF8GoToTheLinesWithAHintOrAZeroResult)
{
    // Lines 2, 3, 4, 5, 6 have hints, line 3 also gives 0, line 7 gives 0.
    std::vector<std::string> lines = kHinted;
    lines.push_back("Nullsumme 0,00"); // 8: a 0 result without a hint
    for (int i = 0; i < 200; ++i)
        lines.push_back("Posten " + std::to_string(i) + ",50");
    lines.push_back("Stand 14:30"); // 209: uhrzeit, far below the view
    Fill(lines);
    Add();
    form->Memo1->setFocus();
    form->Memo1->SendScintilla(B::SCI_GOTOLINE, 0UL);
    std::vector<int> forward, backward;
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(form->Memo1, Qt::Key_F8);
        Settle();
        forward.push_back(form->Memo1->CaretLine());
    }
    EXPECT_EQ(forward, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 209, 209}));
    // The line is scrolled into view.
    const int first = form->Memo1->FirstVisibleLine();
    EXPECT_LE(first, 209);
    EXPECT_GT(first + form->Memo1->LinesOnScreen(), 209);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(form->Memo1, Qt::Key_F8, Qt::ShiftModifier);
        Settle();
        backward.push_back(form->Memo1->CaretLine());
    }
    EXPECT_EQ(backward, (std::vector<int>{8, 7, 6}));
    // From a button as well: the keys belong to the window.
    form->BitBtnXP1->setFocus();
    QTest::keyClick(form->BitBtnXP1, Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(form->Memo1->CaretLine(), 5);
}

TEST_F(FieldsViewTest, F8FollowsEditsAndDoesNothingWithoutAnAdd)
{
    Fill(kHinted);
    form->Memo1->setFocus();
    form->Memo1->SendScintilla(B::SCI_GOTOLINE, 0UL);
    QTest::keyClick(form->Memo1, Qt::Key_F8);
    EXPECT_EQ(form->Memo1->CaretLine(), 0);
    Add();
    // Two lines put in at the top: the stops move down with their lines.
    form->Memo1->SendScintilla(B::SCI_GOTOPOS, 0UL);
    form->Memo1->SendScintilla(B::SCI_ADDTEXT, 6UL, "x\r\ny\r\n");
    Settle();
    form->Memo1->SendScintilla(B::SCI_GOTOLINE, 2UL);
    QTest::keyClick(form->Memo1, Qt::Key_F8);
    EXPECT_EQ(form->Memo1->CaretLine(), 4);
    EXPECT_TRUE(form->Hints()->Description(4).contains(QStringLiteral("Datum")));
}

// --- Selection ------------------------------------------------------------------------

TEST_F(FieldsViewTest, SelectedLinesShowTheirCountAndTotalUntilTheSelectionGoes)
{
    // The sample lines: -34413,44 + 23,44 + 342.
    const struct {
        int la, a, lb, b;
        const char* text; // nullptr: nothing shown
    } cases[] = {
        {0, 0, 2, 5, "Auswahl: 3 Zeilen \u00B7 Summe: -34048"},
        {1, 3, 2, 0, "Auswahl: 1 Zeile \u00B7 Summe: 23,44"}, // ends at a line's start
        {0, 2, 1, 4, "Auswahl: 2 Zeilen \u00B7 Summe: -34390"},
        {1, 4, 1, 4, nullptr},
    };
    for (const auto& c : cases) {
        Select(c.la, c.a, c.lb, c.b);
        EXPECT_EQ(form->Selection()->Text(), c.text ? QString::fromUtf8(c.text) : QString()) << c.la << c.lb;
    }
    // With the option the same lines read otherwise.
    Select(0, 0, 0, 4);
    form->PunktCheck->click();
    Settle();
    EXPECT_EQ(form->Selection()->Text(), QString::fromUtf8("Auswahl: 1 Zeile \u00B7 Summe: -34,41344"));
    // No add is needed, and none is made: the list stays as it was.
    EXPECT_EQ(form->Memo2->AreaText(), "");
}

TEST_F(FieldsViewTest, SelectionTotalIsTheRunsTotalOfThoseLines)
{
    // Values whose sum in line order differs from other orders in the last digit, and a
    // line that gives 0.
    Fill({"a 0,1", "b 0,2", "c 0,3", "x 1e", "d 1234567890,123", "e -1234567890,1"});
    Select(0, 0, 5, 3);
    Add();
    const std::string list = form->Memo2->AreaText();
    EXPECT_EQ(form->Selection()->Text(),
              QStringLiteral("Auswahl: 6 Zeilen \u00B7 Summe: ") + AreaBytesAsText(ListTotal(list)));
}

// --- Column choice --------------------------------------------------------------------

TEST_F(FieldsViewTest, ColumnChosenInTheMenuIsAddedAndHoldsForAddAndSave)
{
    Fill(kBank);
    Add();
    const std::string wholeLines = form->Memo2->AreaText();
    const QString wholeStatus = Status();

    // On a number of the amount column; the title line and a line without a table
    // field offer nothing.
    const QString column = QString::fromUtf8("Nur diese Spalte addieren: Spalte 3 \u201EBetrag\u201C");
    EXPECT_FALSE(SourceMenu(4, 30).contains(column));
    EXPECT_FALSE(SourceMenu(0, 3).join(',').contains(QStringLiteral("Spalte")));
    const QStringList entries = SourceMenu(5, 25, QStringLiteral("AddColumn"));
    EXPECT_EQ(entries.front(), column) << entries.join(',').toStdString();
    EXPECT_GT(entries.size(), 3) << "the area's own entries stay";

    const std::string byColumn = "0\r\n0\r\n0\r\n0\r\n0\r\n-850\r\n2400\r\n-45,1\r\nSumme: 1504,9\r\n";
    EXPECT_EQ(form->Memo2->AreaText(), byColumn);
    EXPECT_TRUE(Status().startsWith(QString::fromUtf8("Spalte 3 \u201EBetrag\u201C \u00B7 8 Zeilen \u00B7 3 mit Zahl")))
        << Status().toStdString();
    // The marks show the field's number, and the lines above the table are its head.
    for (const auto& [offset, marked] : {std::pair{22, 0}, {23, 1}, {29, 1}, {30, 0}, {33, 0}})
        EXPECT_EQ(Indicator(TLineMarks::kTakenIndicator, 5, offset), marked) << offset;
    EXPECT_TRUE(form->Marks()->Description(1).contains(QStringLiteral("Kopfzeile")));
    EXPECT_FALSE(form->Marks()->Description(6).contains(QStringLiteral("Hinweis")));

    // It holds for "Zahlen addieren..." and "Zahlen speichern...", also for an add on a
    // thread of its own.
    Add();
    EXPECT_EQ(form->Memo2->AreaText(), byColumn);
    TMainForm::SetBackgroundAddBytes(1);
    Add();
    EXPECT_EQ(form->Memo2->AreaText(), byColumn);
    TMainForm::SetBackgroundAddBytes(8 << 20);
    char folder[] = "/tmp/tallora_fieldsview_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path saved = std::filesystem::path(folder) / "summen.txt";
    answers = {QString::fromStdString(saved.string())};
    QTest::mouseClick(form->BitBtnXP2, Qt::LeftButton);
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), byColumn);

    // A selection adds by the column too.
    Select(5, 0, 7, 3);
    EXPECT_EQ(form->Selection()->Text(), QString::fromUtf8("Auswahl: 3 Zeilen \u00B7 Summe: 1504,9"));
    Select(5, 0, 5, 0);

    // "Ganze Zeilen addieren" goes back: the bytes and the status of before.
    EXPECT_TRUE(SourceMenu(0, 3, QStringLiteral("AddWholeLines")).contains(QStringLiteral("Ganze Zeilen addieren")));
    EXPECT_EQ(form->Memo2->AreaText(), wholeLines);
    EXPECT_EQ(Status(), wholeStatus);
    EXPECT_FALSE(form->Column().has_value());

    // Opening a file ends a choice.
    SourceMenu(6, 35, QStringLiteral("AddColumn"));
    ASSERT_TRUE(form->Column().has_value());
    const std::filesystem::path file = std::filesystem::path(folder) / "bank.csv";
    std::ofstream(file, std::ios::binary) << Joined(kBank);
    form->OpenTextFile(QString::fromStdString(file.string()));
    EXPECT_FALSE(form->Column().has_value());
    Add();
    EXPECT_EQ(form->Memo2->AreaText(), wholeLines);
    EXPECT_TRUE(errors.empty());
    std::filesystem::remove_all(folder);
}

TEST_F(FieldsViewTest, ColumnHintOffersItsColumnOneClickAway)
{
    Fill(kBank);
    Add();
    // On the balance of a row: its column, and the column the hint names.
    const QStringList entries = SourceMenu(7, 35, QStringLiteral("AddHintColumn"));
    EXPECT_TRUE(entries.contains(QString::fromUtf8("Nur diese Spalte addieren: Spalte 4 \u201ESaldo\u201C")))
        << entries.join(',').toStdString();
    EXPECT_TRUE(entries.contains(QString::fromUtf8("Nur Spalte \u201EBetrag\u201C addieren")));
    EXPECT_EQ(form->Column()->field, 2u);
    EXPECT_TRUE(form->Memo2->AreaText().ends_with("Summe: 1504,9\r\n"));
}

TEST_F(FieldsViewTest, TablelessTextOffersNoColumn)
{
    Fill(kHinted);
    Add();
    const QStringList entries = SourceMenu(0, 6);
    EXPECT_FALSE(entries.join(',').contains(QStringLiteral("Spalte"))) << entries.join(',').toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("Ganze Zeilen addieren")));
    EXPECT_GT(entries.size(), 3);
}

} // namespace
} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
// The text area's line list, appends, one-step replacing, typed and pasted text and
// its code page, on a real Scintilla widget (offscreen).

#include "app/TextArea.h"
#include "platform/Application.h"
#include "platform/FileAccess.h"
#include "support/AreaInLocale.h"
#include "test_textarea_support.h"

#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QGuiApplication>
#include <QtTest/QTest>

#include <clocale>
#include <memory>
#include <vector>

using tallora::FileError;
using tallora::TextArea;
using tallora::test::AreaInLocale;
using tallora::test::Hex;

namespace {

std::vector<std::string> AllLines(const TextArea& area)
{
    std::vector<std::string> lines;
    for (int i = 0, n = area.LineCount(); i < n; ++i)
        lines.push_back(area.LineAt(i));
    return lines;
}

TEST(TextArea, SingleByteLocaleGivesEightBitModeAndKeepsEveryByte)
{
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr); // charset ANSI_X3.4-1968
    const bool utf8 = tallora::LocaleIsUtf8();
    TextArea area;
    std::setlocale(LC_CTYPE, saved.c_str());
    EXPECT_FALSE(utf8);
    EXPECT_EQ(area.SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE), 0);

    std::string all;
    for (int c = 1; c < 256; ++c)
        if (c != '\r' && c != '\n')
            all.push_back(static_cast<char>(c));
    area.ReplaceContent(all + "\r\n\x80 12,50\r\n");
    EXPECT_EQ(Hex(area.AreaText()), Hex(all + "\r\n\x80 12,50\r\n"));
    EXPECT_EQ(area.LineCount(), 2);
    EXPECT_EQ(Hex(area.LineAt(1)), Hex("\x80 12,50"));
}

TEST(TextArea, DrawsInTheFormFontAndScrollsAWideLineSideways)
{
    TextArea area;
    area.resize(200, 100);
    area.show();
    const QString sample = QStringLiteral("Pos 000123 Schrauben M8 1.234,56");
    const long scintillaWidth =
        area.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
                           static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT), sample.toUtf8().constData());
    const int formWidth = QFontMetrics(tallora::FormFont()).horizontalAdvance(sample);
    EXPECT_NEAR(scintillaWidth, formWidth, 2);

    EXPECT_TRUE(area.horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area.verticalScrollBar()->isVisible());
    EXPECT_EQ(area.horizontalScrollBar()->maximum(), 0);
    area.ReplaceContent("kurz\r\n" + std::string(120, 'W') + " 1\r\n");
    // Not wrapped: the wide line stays one line on the screen, the text starts at the
    // left edge (no margins), and the area scrolls sideways instead.
    EXPECT_EQ(area.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 1UL), 1);
    EXPECT_LE(area.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 0L), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.horizontalScrollBar()->maximum() > 0; }, 2000));
    area.ReplaceContent("kurz\r\n"); // a new text starts without the old width
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.horizontalScrollBar()->maximum() == 0; }, 2000));
}

// The line rules on contents as the area holds them.
TEST(TextArea, LineListCutsAtCrLfOnly)
{
    const struct {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n\r\nb", {"", "", "b"}},
        {"a\r\nb\r\n\r\nc", {"a", "b", "", "c"}},
        // Lone CR or LF (typed or pasted without conversion) do not end a line.
        {"a\rb\nc\r\nd", {"a\rb\nc", "d"}},
        {"a\r", {"a\r"}},
        {"\xFF\xFE"
         "1\r\n\xEF\xBB\xBF"
         "2",
         {"\xFF\xFE"
          "1",
          "\xEF\xBB\xBF"
          "2"}},
    };
    TextArea area;
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.content));
        area.ReplaceContent(c.content);
        EXPECT_EQ(Hex(area.AreaText()), Hex(c.content));
        EXPECT_EQ(AllLines(area), c.lines);
    }
    EXPECT_EQ(area.LineAt(-1), "");
    EXPECT_EQ(area.LineAt(area.LineCount()), "");
}

TEST(TextArea, LineAtGivesAtMost4096BytesWhileTheContentKeepsTheWholeLine)
{
    TextArea area;
    const std::string longLine = std::string(4096, '7') + " 12,5";
    area.ReplaceContent("kurz 1\r\n" + longLine + "\r\nx");
    ASSERT_EQ(area.LineCount(), 3);
    EXPECT_EQ(area.LineAt(1), std::string(4096, '7'));
    EXPECT_EQ(area.LineAt(2), "x");
    EXPECT_EQ(area.AreaText().size(), 8 + longLine.size() + 3);
}

TEST(TextArea, ReplacingStopsAtTheFirstNulAndPutsCaretAndViewAtTheStart)
{
    TextArea area;
    area.ReplaceContent(std::string("a\r\nb\r\nc", 7));
    area.setCursorPosition(2, 1);
    area.ReplaceContent(std::string("ab\0c\r\nd", 7));
    EXPECT_EQ(area.AreaText(), "ab");
    EXPECT_EQ(area.LineCount(), 1);
    int line = -1, index = -1;
    area.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(area.isUndoAvailable());

    // A view into the area's own bytes is taken before they go.
    area.ReplaceContent("12\r\n34\r\n");
    area.ReplaceContent(area.Bytes().substr(4));
    EXPECT_EQ(area.AreaText(), "34\r\n");
}

TEST(TextArea, AppendLineFollowsTheContentsLastBreak)
{
    const struct {
        std::string before, line, after;
        int lines;
    } cases[] = {
        {"", "x", "x\r\n", 1},
        {"", "", "\r\n", 1},
        {"a\r\n", "x", "a\r\nx\r\n", 2},
        {"a\r\n\r\n", "x", "a\r\n\r\nx\r\n", 3},
        {"a", "x", "a\r\nx", 2},     // the last line gets a break, x none
        {"a\r", "x", "a\r\r\nx", 2}, // a lone CR is no break
        {"a", "", "a\r\n", 1},       // no break after the empty line
        {"", std::string("y\0z", 3), "y\r\n", 1},
    };
    TextArea area;
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.before) + " + " + Hex(c.line));
        area.ReplaceContent(c.before);
        area.AppendLine(c.line);
        EXPECT_EQ(Hex(area.AreaText()), Hex(c.after));
        EXPECT_EQ(area.LineCount(), c.lines);
    }
}

TEST(TextArea, ClearLinesThenAppendsGiveEachLineWithABreak)
{
    TextArea area;
    area.ReplaceContent("alter Inhalt ohne Umbruch");
    area.ClearLines();
    EXPECT_EQ(area.AreaText(), "");
    EXPECT_EQ(area.LineCount(), 0);
    const std::vector<std::string> lines = {"12,5", "0", "", "Summe: 12,5"};
    for (const auto& line : lines)
        area.AppendLine(line);
    EXPECT_EQ(area.AreaText(), "12,5\r\n0\r\n\r\nSumme: 12,5\r\n");
    EXPECT_EQ(AllLines(area), lines);
}

TEST(TextArea, SetResultLinesEqualsClearLinesAndOneAppendPerLine)
{
    std::string block;
    TextArea appended;
    appended.ReplaceContent("vorher\r\nstand hier");
    appended.ClearLines();
    for (int i = 0; i < 2000; ++i) {
        const std::string line = i % 7 == 0 ? "0" : std::to_string(i) + ",25";
        appended.AppendLine(line);
        block += line + "\r\n";
    }
    appended.AppendLine("Summe: 1234");
    block += "Summe: 1234\r\n";

    TextArea area;
    area.ReplaceContent("vorher\r\nstand hier");
    area.SetResultLines(block);
    EXPECT_EQ(area.AreaText(), appended.AreaText());
    EXPECT_EQ(area.LineCount(), 2001);
    EXPECT_EQ(area.LineAt(2000), "Summe: 1234");
}

TEST(TextArea, TypedTextHasCrLfBreaksAndIsCountedAtOnce)
{
    ASSERT_TRUE(tallora::LocaleIsUtf8()) << "the tests run under a UTF-8 locale";
    TextArea area;
    area.show();
    area.setFocus();
    EXPECT_EQ(area.LineCount(), 0);
    QTest::keyClicks(&area, "12,5");
    EXPECT_EQ(area.LineCount(), 1);
    QTest::keyClick(&area, Qt::Key_Return);
    EXPECT_EQ(area.AreaText(), "12,5\r\n");
    EXPECT_EQ(area.LineCount(), 1);
    QTest::keyClick(&area, Qt::Key_Return);
    QTest::keyClicks(&area, "3");
    EXPECT_EQ(area.AreaText(), "12,5\r\n\r\n3");
    EXPECT_EQ(AllLines(area), (std::vector<std::string>{"12,5", "", "3"}));
    QTest::keyClick(&area, Qt::Key_Backspace);
    QTest::keyClick(&area, Qt::Key_Backspace);
    EXPECT_EQ(area.LineCount(), 1);
    // Typing over everything with a text of the same length but other breaks: the
    // lines read are those of the new text.
    QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&area, "1");
    QTest::keyClick(&area, Qt::Key_Return);
    QTest::keyClicks(&area, "2,5");
    ASSERT_EQ(area.AreaText(), "1\r\n2,5");
    EXPECT_EQ(AllLines(area), (std::vector<std::string>{"1", "2,5"}));
    QTest::keyClick(&area, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&area, "12,5");
    QTest::keyClick(&area, Qt::Key_Return);
    ASSERT_EQ(area.AreaText(), "12,5\r\n");
    EXPECT_EQ(AllLines(area), (std::vector<std::string>{"12,5"}));
    // A non-ASCII character is stored as the locale's (UTF-8) bytes.
    QTest::sendKeyEvent(QTest::Click, &area, Qt::Key_unknown, QString::fromUtf8("€"), Qt::NoModifier);
    EXPECT_EQ(Hex(area.AreaText()), Hex("12,5\r\n\xE2\x82\xAC"));
}

TEST(TextArea, KeysTypeAsInAPlainTextField)
{
    // After the 3 of "23,44": what each key types, in a UTF-8 and in an 8-bit area,
    // and the same as a QLineEdit types.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    struct Case {
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        const char* result;
    };
    std::vector<Case> cases = {
        {Qt::Key_Comma, ",", ctrl, "23,44"},
        {Qt::Key_Period, ".", ctrl, "23,44"},
        {Qt::Key_Equal, "=", ctrl, "23,44"},
        {Qt::Key_Plus, "+", ctrl | shift, "23,44"},  // Ctrl+Shift+= on a US layout
        {Qt::Key_Equal, "=", ctrl | shift, "23,44"}, // Strg+Shift+0 on a German one
        {Qt::Key_NumberSign, "#", ctrl, "23,44"},
        {Qt::Key_Apostrophe, "'", ctrl | shift, "23,44"},
        {Qt::Key_Less, "<", ctrl, "23,44"},
        {Qt::Key_Greater, ">", ctrl | shift, "23,44"},
        {Qt::Key_1, "1", Qt::NoModifier, "231,44"},
        {Qt::Key_Exclam, "!", shift, "23!,44"},
        {Qt::Key_At, "@", ctrl | alt, "23@,44"},                       // AltGr+Q on a German layout
        {Qt::Key_Backslash, "\\", Qt::GroupSwitchModifier, "23\\,44"}, // AltGr as the group switch
        {Qt::Key_A, "a", alt, "23a,44"},                               // no mnemonic took it
        {Qt::Key_1, "1", ctrl | Qt::KeypadModifier, "231,44"},         // the keypad's 1
        {Qt::Key_Left, "", ctrl, "23,44"},
    };
    static const char* const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int digit = 1; digit <= 9; ++digit)
        cases.push_back({Qt::Key(Qt::Key_0 + digit), kDigits[digit - 1], ctrl, "23,44"});

    std::vector<std::unique_ptr<TextArea>> areas;
    areas.push_back(std::make_unique<TextArea>());
    if (auto latin9 = AreaInLocale("de_DE.ISO-8859-15"))
        areas.push_back(std::move(latin9));
    QLineEdit field;
    for (auto& area : areas) {
        SCOPED_TRACE(area->SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE) == 0 ? "8-bit" : "UTF-8");
        area->show();
        for (const Case& c : cases) {
            SCOPED_TRACE(QKeySequence(c.modifiers | c.key).toString().toStdString() + " " + c.text);
            area->ReplaceContent("23,44");
            area->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 2UL);
            QTest::sendKeyEvent(QTest::Click, area.get(), c.key, QString::fromLatin1(c.text), c.modifiers);
            EXPECT_EQ(area->AreaText(), c.result);
            field.setText(QStringLiteral("23,44"));
            field.setCursorPosition(2);
            QTest::sendKeyEvent(QTest::Click, &field, c.key, QString::fromLatin1(c.text), c.modifiers);
            EXPECT_EQ(field.text().toStdString(), c.result) << "a plain field";
        }
    }
}

TEST(TextArea, NoRectangularSelectionByKeysOrMouse)
{
    using B = QsciScintillaBase;
    TextArea area;
    area.resize(300, 120);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.setFocus();
    area.ReplaceContent("12,50 EUR\r\n7,25 EUR\r\n");
    QTest::keyClick(&area, Qt::Key_Right);
    for (Qt::Key key :
         {Qt::Key_Down, Qt::Key_Right, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Up, Qt::Key_Home}) {
        QTest::keyClick(&area, key, Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(area.SendScintilla(B::SCI_SELECTIONISRECTANGLE), 0) << key;
    }
    // Alt with the mouse selects from the press to the release, across the lines.
    const auto at = [&](long position) {
        return QPoint(int(area.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, position)),
                      int(area.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, position)) + 3);
    };
    const QPoint from = at(1), to = at(11 + 3);
    QTest::mousePress(area.viewport(), Qt::LeftButton, Qt::AltModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), area.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(area.viewport(), &move);
    QTest::mouseRelease(area.viewport(), Qt::LeftButton, Qt::AltModifier, to);
    EXPECT_EQ(area.SendScintilla(B::SCI_SELECTIONISRECTANGLE), 0);
    EXPECT_EQ(area.SendScintilla(B::SCI_GETSELECTIONSTART), 1);
    EXPECT_EQ(area.SendScintilla(B::SCI_GETSELECTIONEND), 14);
    QTest::keyClick(&area, Qt::Key_Delete);
    EXPECT_EQ(area.AreaText(), "15 EUR\r\n"); // one stream: "2,50 EUR", the break and "7,2"
}

TEST(TextArea, PastedTextHasItsLineEndsConverted)
{
    TextArea area;
    QGuiApplication::clipboard()->setText(QStringLiteral("1\n2\r3\r\n4"));
    area.paste();
    EXPECT_EQ(area.AreaText(), "1\r\n2\r\n3\r\n4");
    EXPECT_EQ(area.LineCount(), 4);
}

TEST(TextArea, ATextTooLargeForTheAreaIsRefusedAndTheContentStays)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    TextArea area;
    area.ReplaceContent("bleibt\r\n");
    area.setCursorPosition(0, 3);
    const std::string big(96u << 20, 'x');
    std::string message = "<no error>";
    {
        tallora::test::AddressSpaceLimit limit(32 << 20);
        ASSERT_TRUE(limit.Ok());
        try {
            area.ReplaceContent(big);
        } catch (const FileError& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "Text überschreitet Memo-Kapazität");
    EXPECT_EQ(area.AreaText(), "bleibt\r\n");
    int line = -1, index = -1;
    area.getCursorPosition(&line, &index);
    EXPECT_EQ(index, 3);
    // Afterwards the area works normally.
    area.AppendLine("x");
    EXPECT_EQ(area.AreaText(), "bleibt\r\nx\r\n");
#endif
}

// The same refusal at every step that can run out of memory (the new text, Scintilla's
// line index, the view taking the document): one child process per limit, many short
// lines so that the line index needs more than the text. A refused text leaves the
// content, Scintilla's own line count, caret and view as they were, and the area
// goes on working; a taken one is whole.
TEST(TextArea, ARefusedTextLeavesTheAreaAsItWasAtEveryLimit)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    std::string big;
    for (int i = 0; i < 3000000; ++i)
        big += i % 16 == 0 ? "1,5\r\n" : "\r\n";
    std::string before;
    for (int i = 0; i < 60; ++i)
        before += "bleibt " + std::to_string(i) + "\r\n";
    int refused = 0, taken = 0;
    for (int headroomMb = 2; headroomMb <= 50; headroomMb += 4) {
        SCOPED_TRACE(std::to_string(headroomMb) + " MiB");
        const std::string outcome = tallora::test::InFreshProcess({"refused", "taken"}, [&]() -> std::string {
            TextArea area;
            area.resize(300, 200);
            area.show();
            area.ReplaceContent(before);
            area.setCursorPosition(40, 3);
            area.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 30UL);
            QApplication::processEvents();
            const long first = area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
            std::string message = "<no error>";
            {
                tallora::test::AddressSpaceLimit limit(static_cast<long long>(headroomMb) << 20);
                if (!limit.Ok())
                    return "no limit";
                try {
                    area.ReplaceContent(big);
                } catch (const FileError& e) {
                    message = e.what();
                }
            }
            std::string out;
            if (message == "<no error>") {
                if (area.Bytes() != big)
                    out += "taken, but not whole\n";
                if (area.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) != 3000001)
                    out += "taken, but Scintilla counts other lines\n";
                return out.empty() ? "taken" : out;
            }
            if (message != "Text überschreitet Memo-Kapazität")
                return "message: " + message;
            out = tallora::test::DifferenceFromBefore(area, before, first);
            return out.empty() ? "refused" : out;
        });
        refused += outcome == "refused";
        taken += outcome == "taken";
    }
    // The limits span both outcomes, so both paths were taken.
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 0);
#endif
}

// A content set aside comes back as it was, caret, view and the user's undo step
// included, whatever was put into the area meanwhile; one dropped leaves the new one.
TEST(TextArea, AContentSetAsideComesBackWithCaretViewAndUndo)
{
    std::string before;
    for (int i = 0; i < 60; ++i)
        before += "bleibt " + std::to_string(i) + "\r\n";
    TextArea area;
    area.resize(300, 200);
    area.show();
    area.ReplaceContent(before);
    area.setFocus();
    area.setCursorPosition(40, 3);
    QTest::keyClicks(&area, "x");
    area.setCursorPosition(40, 3);
    area.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 30UL);
    const std::string typed = area.AreaText();
    const long first = area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);

    area.SetContentAside();
    EXPECT_EQ(area.AreaText(), "");
    EXPECT_TRUE(area.AppendResultBytes("1\r\n2\r\n"));
    EXPECT_EQ(area.LineCount(), 2);
    area.RestoreContentSetAside();
    EXPECT_EQ(area.AreaText(), typed);
    EXPECT_EQ(area.LineCount(), 60);
    int line = -1, index = -1;
    area.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 40);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), first);
    area.undo();
    EXPECT_EQ(area.AreaText(), before);

    area.SetContentAside();
    EXPECT_TRUE(area.AppendResultBytes("neu\r\n"));
    area.DropContentSetAside();
    area.RestoreContentSetAside(); // nothing left to restore
    EXPECT_EQ(area.AreaText(), "neu\r\n");
}

} // namespace

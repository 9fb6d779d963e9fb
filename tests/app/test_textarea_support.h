// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the text area and text file tests share: the QApplication, the file helpers,
// a limited address space, and bytes in hex.

#include "app/TextArea.h"
#include "support/AddressSpaceLimit.h"
#include "support/FileHelpers.h"
#include "support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QtTest/QTest>

#include <fstream>
#include <string>

namespace tallora::test {

// One QApplication for the whole test program, made before the first test.
inline ::testing::Environment* const kQtEnvironment = AddQtTestApp<QApplication>();

// Bytes as hex pairs, for readable failure output.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What differs in an area that refused a text from the state it had before: 60 lines
// of content before, the caret at line 40, column 3, and first the first visible line.
// Then checks that the area goes on working: a typed key and an append. "" when the
// area is exactly as it was and works.
inline std::string DifferenceFromBefore(TextArea& area, const std::string& before, long first)
{
    std::string out;
    if (area.AreaText() != before)
        out += "content changed\n";
    if (area.LineCount() != 60)
        out += "line list changed\n";
    if (area.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) != 61)
        out += "Scintilla's line count changed\n";
    int line = -1, index = -1;
    area.getCursorPosition(&line, &index);
    if (line != 40 || index != 3)
        out += "caret moved\n";
    if (area.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) != first)
        out += "view moved\n";
    if (!area.updatesEnabled())
        out += "drawing still suspended\n";
    // It goes on working: a typed key and an append.
    area.setFocus();
    area.setCursorPosition(0, 0);
    QTest::keyClicks(&area, "9 ");
    area.AppendLine("x");
    if (area.AreaText() != "9 " + before + "x\r\n")
        out += "editing failed\n";
    return out;
}

} // namespace tallora::test

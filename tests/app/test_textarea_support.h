// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the text area and text file tests share: the QApplication, the file helpers,
// a limited address space, and bytes in hex.

#include "app/TextArea.h"
#include "support/FileHelpers.h"
#include "support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QtTest/QTest>

#include <fstream>
#include <string>
#include <sys/resource.h>

namespace tallora::test {

// One QApplication for the whole test program, made before the first test.
inline ::testing::Environment* const kQtEnvironment = AddQtTestApp<QApplication>();

#if defined(__SANITIZE_ADDRESS__)
#define TALLORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLORA_ASAN 1
#endif
#endif

// Limits this process's address space to what it uses now plus some headroom, so a
// large allocation fails as it would on a machine out of memory.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(long long headroomBytes)
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        long long kb = 0;
        while (status >> key) {
            if (key == "VmSize:") {
                status >> kb;
                break;
            }
        }
        ok_ = kb > 0 && ::getrlimit(RLIMIT_AS, &saved_) == 0;
        if (!ok_)
            return;
        struct rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(kb * 1024 + headroomBytes);
        ok_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (ok_)
            ::setrlimit(RLIMIT_AS, &saved_);
    }
    bool Ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    bool ok_ = false;
};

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

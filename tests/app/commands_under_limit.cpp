// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test itself: the program as it starts, which then opens the text named by
// TALLORA_TEST_TEXT, runs "Zahlen addieren..." and "Zahlen speichern..." (to
// TALLORA_TEST_LIST) by their buttons and prints on standard output how they ended:
// "done" (both finished with the whole list), "refused" (each finished or gave the
// one message "Zu wenig Arbeitsspeicher." with the texts kept), "no text" (the text
// itself did not fit), or what went wrong. Without TALLORA_TEST_EXPECTED it prints
// "list N", the fingerprint of the list of an add.
#include "app/MainUnit.h"
#include "app/Startup.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tallora;

// FNV-1a: enough to tell the whole list from any other bytes.
struct Fingerprint {
    std::uint64_t h = 14695981039346656037ull;
    void Add(std::string_view bytes)
    {
        for (const unsigned char c : bytes)
            h = (h ^ c) * 1099511628211ull;
    }
};

std::uint64_t Of(std::string_view bytes)
{
    Fingerprint f;
    f.Add(bytes);
    return f.h;
}

std::uint64_t OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    static char block[1 << 16];
    Fingerprint f;
    while (in.read(block, sizeof block) || in.gcount() > 0)
        f.Add(std::string_view(block, static_cast<std::size_t>(in.gcount())));
    return f.h;
}

std::string Commands(TMainForm& form)
{
    const char* text = std::getenv("TALLORA_TEST_TEXT");
    const char* list = std::getenv("TALLORA_TEST_LIST");
    const char* expectedText = std::getenv("TALLORA_TEST_EXPECTED");
    if (!text || !list)
        return "TALLORA_TEST_TEXT and TALLORA_TEST_LIST wanted";
    std::vector<QString> boxes;
    SetErrorBoxPresenter([&](const QString& message, const QString&, QWidget*) { boxes.push_back(message); });
    SetFileDialogRunner([&](FileDialogSettings& dialog, QWidget*) {
        dialog.FileName = QString::fromLocal8Bit(list);
        return true;
    });
    form.OpenTextFile(QString::fromLocal8Bit(text));
    if (!boxes.empty())
        return "no text";
    if (!expectedText) {
        form.BitBtnXP3->click();
        return boxes.empty() ? "list " + std::to_string(Of(form.Memo2->Bytes())) : boxes[0].toStdString();
    }
    const std::uint64_t expected = std::stoull(expectedText);
    const std::uint64_t source = Of(form.Memo1->Bytes());
    const std::string old = "alte Liste\r\n";
    form.Memo2->ReplaceContent(old);

    std::string out;
    int refused = 0;
    // After each command: Memo1 untouched; the whole list, or the one message and
    // Memo2 as before the command (the save's write may fail after its add has put the
    // fresh list in).
    auto check = [&](const std::string& command, bool saving) {
        if (Of(form.Memo1->Bytes()) != source)
            out += command + ": Memo1 changed\n";
        const bool complete = Of(form.Memo2->Bytes()) == expected;
        if (boxes.empty()) {
            if (!complete)
                out += command + ": no message, but not the whole list\n";
            if (saving && OfFile(list) != expected)
                out += command + ": no message, but the file is not the whole list\n";
        } else {
            ++refused;
            if (boxes.size() != 1 || boxes[0] != QStringLiteral("Zu wenig Arbeitsspeicher."))
                out += command + ": message " + boxes[0].toStdString() + "\n";
            if (form.Memo2->Bytes() != old && !(saving && complete))
                out += command + ": Memo2 is neither as before nor the whole list\n";
        }
        boxes.clear();
        form.Memo2->ReplaceContent(old);
    };
    form.BitBtnXP3->click();
    check("add", false);
    form.BitBtnXP2->click();
    check("save", true);
    if (!out.empty())
        return out;
    return refused ? "refused" : "done";
}

} // namespace

int main(int argc, char* argv[])
{
    return RunTallora(argc, argv, [](TMainForm& form) {
        QTimer::singleShot(0, &form, [&form] {
            std::string outcome;
            try {
                outcome = Commands(form);
            } catch (const std::exception& e) {
                outcome = std::string("escaped the commands: ") + e.what();
            }
            std::printf("%s\n", outcome.c_str());
            std::fflush(stdout);
            form.close();
        });
    });
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a desktop citizen: the command line, files dropped onto the window,
// window shortcuts, the keys of the text areas, the sample lines and undo, readable
// colours in a dark scheme, names for screen readers, the icons, and text in an 8-bit
// locale. Offscreen, driven by QTest input events.
#include "about/AboutBoxUnit.h"
#include "app/MainUnit.h"
#include "app/Startup.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "summing/NumberText.h"
#include "support/AreaInLocale.h"
#include "support/DarkPalette.h"
#include "support/DragAndDrop.h"
#include "support/FileHelpers.h"
#include "support/ShownMainForm.h"
#include "support/QtTestApp.h"

#include "TalloraConfig.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tallora {
namespace {

::testing::Environment* const kQt = test::AddQtTestApp<QApplication>({.name = "test_desktop", .fontSubstitutes = true});

std::string Hex(const std::string& bytes)
{
    std::string out;
    char pair[4];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", c);
        out += pair;
    }
    return out;
}

const std::string kSample = "test preis -34.413,44 EUR\r\n"
                            "dies ist die zweite zeile 23,44 EUR\r\n"
                            "dies ist die 3. Zeile 342,- \xE2\x82\xAC\r\n";

// --- The command line -----------------------------------------------------------------

TEST(CommandLine, HelpVersionFileAndUsageErrors)
{
    using A = CommandLine::Action;
    const struct {
        std::vector<std::string> arguments;
        A action;
        std::string file;
    } cases[] = {
        {{}, A::Run, ""},
        {{"liste.txt"}, A::Run, "liste.txt"},
        {{"--help"}, A::Help, ""},
        {{"-h"}, A::Help, ""},
        {{"--version"}, A::Version, ""},
        {{"-V"}, A::Version, ""},
        {{"liste.txt", "--help"}, A::Help, ""}, // wherever it stands
        {{"--bogus", "--version"}, A::Version, ""},
        {{"--", "--help"}, A::Run, "--help"}, // after "--" a file name
        {{"--", "-"}, A::Run, "-"},
        {{"-"}, A::Run, "-"},
        {{"--bogus"}, A::UsageError, ""},
        {{"-x", "liste.txt"}, A::UsageError, ""},
        {{"a.txt", "b.txt"}, A::UsageError, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += a + " ";
        const CommandLine line = ReadCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.file, c.file) << shown;
        if (c.action == A::UsageError) {
            EXPECT_EQ(line.message.rfind("tallora: ", 0), 0u) << shown;
            EXPECT_EQ(line.message.find('\n'), std::string::npos) << shown;
        }
    }
}

struct ProgramRun {
    int status = -1;
    std::string out;
};

// Runs the program with the given arguments and environment prefix (env syntax),
// standard error joined to standard output.
ProgramRun RunProgram(const std::string& environment, const std::string& arguments)
{
    const std::string command = "env " + environment + " " TALLORA_PROGRAM " " + arguments + " 2>&1 </dev/null";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CommandLine, HelpAndVersionNeedNoDisplayAndAUsageErrorGivesTwo)
{
    const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
    const ProgramRun help = RunProgram(noDisplay, "--help");
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_EQ(help.out, HelpText());
    EXPECT_NE(help.out.find("Aufruf: tallora [DATEI]"), std::string::npos);
    const ProgramRun version = RunProgram(noDisplay, "-V");
    EXPECT_EQ(version.status, 0) << version.out;
    EXPECT_EQ(version.out,
              "tallora " TALLORA_VERSION "\n"
              "Lizenz: GPL-3.0-or-later (GNU GPL Version 3 oder neuer) "
              "<https://www.gnu.org/licenses/gpl-3.0.html>\n"
              "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.\n"
              "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n");

    // Without a display and without --help the program says so and ends.
    const ProgramRun nothing = RunProgram(noDisplay, "");
    EXPECT_EQ(nothing.status, 1) << nothing.out;

    const ProgramRun bogus = RunProgram("QT_QPA_PLATFORM=offscreen", "--bogus");
    EXPECT_EQ(bogus.status, 2) << bogus.out;
    EXPECT_EQ(bogus.out, "tallora: unbekannte Option --bogus\n");
}

TEST(CommandLine, AWrongCallWithoutADisplayGivesItsOneLineAndTwo)
{
    // No environment at all: no display, no platform named. The toolkit's own options
    // are no usage error; the rest is read as with a display.
    const std::string noDisplay = "tallora: keine grafische Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind leer); "
                                  "ohne Bildschirm starten mit: xvfb-run -a tallora\n";
    const struct {
        const char* arguments;
        int status;
        std::string out;
    } cases[] = {
        {"--bogus", 2, "tallora: unbekannte Option --bogus\n"},
        {"-style windows --bogus", 2, "tallora: unbekannte Option --bogus\n"},
        {"--style=windows -reverse -x liste.txt", 2, "tallora: unbekannte Option -x\n"},
        {"a.txt b.txt", 2, "tallora: nur eine DATEI kann geöffnet werden\n"},
        {"-qwindowtitle Liste a.txt", 1, noDisplay},
        {"-- -x", 1, noDisplay},
        {"-style windows", 1, noDisplay},
        {"--bogus --help", 0, HelpText()},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram("-i", c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
        EXPECT_EQ(run.out, c.out) << c.arguments;
    }
}

// --- The main window ------------------------------------------------------------------

// A shown, active main window with the dialogs and the error box replaced by recorders.
class DesktopTest : public test::ShownMainForm {
protected:
    bool AnswerDialog(FileDialogSettings& dialog) override
    {
        dialogs.push_back(dialog.Kind);
        if (answers.empty())
            return false;
        dialog.FileName = answers.front();
        answers.erase(answers.begin());
        return !dialog.FileName.isEmpty();
    }

    std::vector<FileDialogKind> dialogs;
    test::TempDir dir;
};

TEST_F(DesktopTest, OpenTextFileLoadsLikeTheOpenCommandAndReportsAFailure)
{
    const std::string path = dir.Path() + "/liste.txt";
    test::PutFile(path, "Brot 2,50\nMilch 1,20\n");
    form->OpenTextFile(QString::fromStdString(path));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form->Memo1->AreaText(), "Brot 2,50\r\nMilch 1,20\r\n");
    // The open dialog proposes the file next time, as after choosing it there.
    EXPECT_EQ(form->OpenDialog1.FileName, QString::fromStdString(path));

    // A relative name is taken from the working folder, and the message names the
    // full path, as the dialog would have given it.
    const std::string missing = dir.Path() + "/fehlt.txt";
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    form->OpenTextFile(QStringLiteral("fehlt.txt"));
    std::filesystem::current_path(saved);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QString::fromStdString("Datei " + missing + " kann nicht geöffnet werden."));
    EXPECT_EQ(form->Memo1->AreaText(), "Brot 2,50\r\nMilch 1,20\r\n");
}

TEST_F(DesktopTest, ADroppedFileOpensIntoMemo1WhereverItIsDropped)
{
    const std::string first = dir.Path() + "/eins.txt";
    const std::string second = dir.Path() + "/zwei.txt";
    test::PutFile(first, "eins 1\n");
    test::PutFile(second, "zwei 2\r\n");
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(QString::fromStdString(first))});
    EXPECT_TRUE(test::DragAndDrop(form->Panel1, &one)); // the panel passes it to the window
    EXPECT_EQ(form->Memo1->AreaText(), "eins 1\r\n");

    // Onto a text area: opened, not its address inserted as text.
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(second))});
    EXPECT_TRUE(test::DragAndDrop(form->Memo2->viewport(), &two));
    EXPECT_EQ(form->Memo1->AreaText(), "zwei 2\r\n");
    EXPECT_EQ(form->Memo2->AreaText(), "");

    // Two files, or an address that is not a local file, are taken and refused with
    // an error box once the drop has ended; Memo1 stays.
    QMimeData both;
    both.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(first)), QUrl::fromLocalFile(QString::fromStdString(second))});
    EXPECT_TRUE(test::DragAndDrop(form.get(), &both));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://www.brennvik.de/liste.txt"))});
    EXPECT_TRUE(test::DragAndDrop(form.get(), &web));
    EXPECT_EQ(form->Memo1->AreaText(), "zwei 2\r\n");
    EXPECT_TRUE(errors.empty());
    QTest::qWait(1);
    EXPECT_EQ(errors, (std::vector<QString>(2, QStringLiteral("Bitte genau eine lokale Datei ablegen."))));
}

TEST_F(DesktopTest, ShortcutsRunTheCommandsOfTheirButtons)
{
    // F9 from inside the text area adds, like "Zahlen addieren...".
    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_F9);
    EXPECT_EQ(form->Memo2->AreaText(), "-34413,44\r\n23,44\r\n342\r\nSumme: -34048\r\n");
    EXPECT_EQ(form->Memo1->AreaText(), kSample);

    // Ctrl+O runs the open dialog; Ctrl+S adds afresh, then runs the save dialog.
    const std::string source = dir.Path() + "/a.txt";
    const std::string target = dir.Path() + "/b.txt";
    test::PutFile(source, "x 5\n");
    answers = {QString::fromStdString(source), QString::fromStdString(target)};
    QTest::keyClick(form->Memo1, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(form->Memo1->AreaText(), "x 5\r\n");
    form->Memo2->ClearLines();
    form->BitBtnXP2->setFocus();
    QTest::keyClick(form->BitBtnXP2, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs, (std::vector<FileDialogKind>{FileDialogKind::Open, FileDialogKind::Save}));
    EXPECT_EQ(test::GetFile(target), "5\r\nSumme: 5\r\n");

    // A failure goes to the error box, as after a click.
    answers = {QString::fromStdString(dir.Path() + "/fehlt.txt")};
    QTest::keyClick(form->Memo1, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("kann nicht geöffnet werden.")));

    // The keys come with no tooltip: the command buttons show none, as before.
    for (const QWidget* button : {static_cast<QWidget*>(form->BitBtnXP1), static_cast<QWidget*>(form->BitBtnXP2),
                                  static_cast<QWidget*>(form->BitBtnXP3)})
        EXPECT_TRUE(button->toolTip().isEmpty()) << button->objectName().toStdString();
}

// --- The text areas' keys ---------------------------------------------------------------

TEST_F(DesktopTest, EditorCommandsWithoutAPlaceInAPlainTextFieldHaveNoKeys)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* what;
    } keys[] = {
        {Qt::Key_D, Qt::ControlModifier, "duplicate line"},
        {Qt::Key_L, Qt::ControlModifier, "cut line"},
        {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, "delete line"},
        {Qt::Key_T, Qt::ControlModifier, "swap lines"},
        {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "copy line"},
        {Qt::Key_U, Qt::ControlModifier, "lower case"},
        {Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier, "upper case"},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, "delete to line start"},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, "delete to line end"},
        {Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, "move lines"},
        {Qt::Key_Plus, Qt::ControlModifier, "zoom in"},
        {Qt::Key_Minus, Qt::ControlModifier, "zoom out"},
        {Qt::Key_Insert, Qt::NoModifier, "overtype"},
    };
    for (TextArea* area : {form->Memo1, form->Memo2}) {
        area->ReplaceContent("erste 1,50\r\nzweite 2\r\n");
        area->setFocus();
        const long zoom = area->SendScintilla(QsciScintillaBase::SCI_GETZOOM);
        for (const auto& k : keys) {
            // The caret in the middle of the first line, with a selection of two bytes.
            area->SendScintilla(QsciScintillaBase::SCI_SETSEL, 3UL, 5L);
            QTest::keyClick(area, k.key, k.modifiers);
            EXPECT_EQ(area->AreaText(), "erste 1,50\r\nzweite 2\r\n") << k.what;
        }
        EXPECT_EQ(area->SendScintilla(QsciScintillaBase::SCI_GETZOOM), zoom);
        // After Insert a typed character is inserted, not typed over.
        area->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
        QTest::keyClicks(area, "X");
        EXPECT_EQ(area->AreaText(), "Xerste 1,50\r\nzweite 2\r\n") << area->objectName().toStdString();
    }
}

TEST_F(DesktopTest, PlainTextFieldKeysStayAndTheSampleLinesAreNotUndoable)
{
    TextArea* area = form->Memo1;
    area->setFocus();
    // Ctrl+Z right after start: nothing to undo.
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(area->AreaText(), kSample);
    EXPECT_FALSE(area->isUndoAvailable());

    // Select all, cut, undo, redo; paste back; caret keys and Delete.
    QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(area->AreaText(), "");
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(area->AreaText(), kSample);
    QTest::keyClick(area, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(area->AreaText(), "");
    QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(area->AreaText(), kSample);
    QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("test preis -34.413,44 EUR"));
    QTest::keyClick(area, Qt::Key_Delete);
    QTest::keyClick(area, Qt::Key_Down);
    QTest::keyClick(area, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Backspace);
    EXPECT_EQ(area->AreaText(),
              "\r\ndiesist die zweite zeile 23,44 EUR\r\ndies ist die 3. Zeile 342,- \xE2\x82\xAC\r\n");
}

// --- Colours ------------------------------------------------------------------------------

// WCAG contrast ratio of two colours.
double Contrast(QColor a, QColor b)
{
    auto luminance = [](QColor c) {
        auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// The strongest contrast between the ground of `rect` in `shot` (its top-left pixel) and
// any pixel inside it: the text's ink against its ground.
double InkContrast(const QImage& shot, const QRect& rect)
{
    const QColor ground = shot.pixelColor(rect.topLeft());
    double best = 1.0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, Contrast(ground, shot.pixelColor(x, y)));
    return best;
}

class DarkPalette : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = QApplication::palette();
        QApplication::setPalette(tallora::test::DarkPalette());
    }
    void TearDown() override { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

TEST_F(DarkPalette, TextOnTheApricotPanelIsBlackAndEveryTextReadable)
{
    TAboutBox box;
    const QImage shot = box.grab().toImage();
    for (QLabel* label : {box.ProductName, box.Copyright, box.Comments, box.Label1, box.Label2, box.Label3}) {
        const QRect rect(label->mapTo(&box, QPoint(0, 0)), label->size());
        EXPECT_EQ(shot.pixelColor(rect.topLeft()), QColor(240, 202, 166)) << label->objectName().toStdString();
        EXPECT_GE(InkContrast(shot, rect), 10.0) << label->objectName().toStdString();
    }

    // The main window's texts on the scheme's colours, and the text areas' own.
    TMainForm form;
    form.Memo1->ReplaceContent("Summe 12,50\r\n");
    const QImage window = form.grab().toImage();
    for (QWidget* w : {static_cast<QWidget*>(form.PunktCheck), static_cast<QWidget*>(form.wwwBtn),
                       static_cast<QWidget*>(form.Memo1), static_cast<QWidget*>(form.BitBtnXP1)}) {
        const QRect rect = QRect(w->mapTo(&form, QPoint(0, 0)), w->size()).adjusted(3, 3, -3, -3);
        EXPECT_GE(InkContrast(window, rect), 4.5) << w->objectName().toStdString();
    }
}

// --- Accessibility and window icons ----------------------------------------------------

// Every control below `iface` that a screen reader stops at has a name.
void ExpectNamed(QAccessibleInterface* iface, std::vector<QString>& names, const std::string& path)
{
    static const QAccessible::Role kControls[] = {
        QAccessible::EditableText, QAccessible::PushButton, QAccessible::CheckBox, QAccessible::Graphic,
        QAccessible::Splitter,     QAccessible::Grip,       QAccessible::Pane,     QAccessible::Client,
        QAccessible::StatusBar,    QAccessible::StaticText, QAccessible::Button,
    };
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child || !child->object())
            continue;
        const std::string where = path + "/" + child->object()->objectName().toStdString();
        const QString name = child->text(QAccessible::Name);
        if (std::find(std::begin(kControls), std::end(kControls), child->role()) != std::end(kControls)) {
            EXPECT_FALSE(name.trimmed().isEmpty()) << where << " role " << child->role();
            names.push_back(name);
        }
        // A text area is one control to a reader: its viewport and scroll bars are parts.
        if (child->role() != QAccessible::EditableText)
            ExpectNamed(child, names, where);
    }
}

TEST_F(DesktopTest, ScreenReadersFindEveryControlNamed)
{
    std::vector<QString> names;
    ExpectNamed(QAccessible::queryAccessibleInterface(form.get()), names, "MainForm");
    auto* memo1 = QAccessible::queryAccessibleInterface(form->Memo1);
    auto* memo2 = QAccessible::queryAccessibleInterface(form->Memo2);
    ASSERT_TRUE(memo1 && memo2);
    EXPECT_EQ(memo1->text(QAccessible::Name), QStringLiteral("Quelltext"));
    EXPECT_EQ(memo2->text(QAccessible::Name), QStringLiteral("Ergebnisliste"));
    EXPECT_FALSE(memo1->text(QAccessible::Description).isEmpty());
    EXPECT_FALSE(memo2->text(QAccessible::Description).isEmpty());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(form->Splitter1)->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(form->wwwBtn)->text(QAccessible::Name).isEmpty());

    TAboutBox box(form.get());
    std::vector<QString> dialogNames;
    ExpectNamed(QAccessible::queryAccessibleInterface(&box), dialogNames, "AboutBox");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box.ProgramIcon)->text(QAccessible::Name),
              QStringLiteral("Brennvik-Logo"));
}

TEST_F(DesktopTest, OnlyTheMainWindowHasAnIcon)
{
    // MAINICON, the one 32 x 32 picture, for the caption bar; the theme icon's larger
    // sizes are the desktop entry's.
    const QIcon icon = form->windowIcon();
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32),
              QImage(QStringLiteral(":/MAINICON.png")).convertToFormat(QImage::Format_RGB32));
    // Nothing application-wide, which the dialogs would inherit.
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    // Start-up makes the dialog without a parent (a parent's icon would be inherited).
    TAboutBox box;
    EXPECT_TRUE(box.windowIcon().isNull());
}

// --- The icons of the hicolor theme -------------------------------------------------------

TEST(ThemeIcons, EverySizeIsSquareWithTransparentCornersAndAnOpaqueMiddle)
{
    for (int size : {48, 64, 128, 256}) {
        const QString path =
            QStringLiteral(TALLORA_SOURCE_DIR "/resources/icons/hicolor/%1x%1/apps/de.brennvik.tallora.png").arg(size);
        const QImage icon(path);
        ASSERT_FALSE(icon.isNull()) << path.toStdString();
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel()) << size;
        for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << size;
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << size;
    }
    const QImage svg(QStringLiteral(TALLORA_SOURCE_DIR "/resources/icons/de.brennvik.tallora.svg"));
    // Without Qt's SVG plugin the source cannot be read here; the PNGs above are its renderings.
    if (!svg.isNull()) {
        EXPECT_EQ(svg.size(), QSize(256, 256));
    }
}

// --- An 8-bit locale ------------------------------------------------------------------------

class Latin9Area : public ::testing::Test {
protected:
    void SetUp() override
    {
        area = test::AreaInLocale("de_DE.ISO-8859-15");
        if (!area)
            GTEST_SKIP() << "the de_DE.ISO-8859-15 locale is not installed (tools/install-deps.sh test makes it)";
        area->resize(300, 80);
        area->show();
        area->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(area.get()));
        area->setFocus();
    }
    std::unique_ptr<TextArea> area;
};

TEST_F(Latin9Area, TypedAndPastedCharactersAreStoredInTheCodePage)
{
    ASSERT_EQ(area->SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE), 0);
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"\u20AC", "\xA4"}, // the euro sign
        {"\u00E4\u00DF", "\xE4\xDF"},
        {"\u0160\u017E", "\xA6\xB8"}, // S and z with caron: ISO-8859-15 only
        {"\u00A4", "?"},              // the currency sign lost its place to the euro
        {"\u0142", "?"},              // not in the code page at all
        {"1,5", "1,5"},
    };
    for (const auto& c : cases) {
        area->ClearLines();
        QTest::sendKeyEvent(QTest::Click, area.get(), Qt::Key_unknown, QString::fromUtf8(c.typed), Qt::NoModifier);
        EXPECT_EQ(Hex(area->AreaText()), Hex(c.stored)) << c.typed;
    }

    area->ClearLines();
    QGuiApplication::clipboard()->setText(QString::fromUtf8("342,- \u20AC"));
    QTest::keyClick(area.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Hex(area->AreaText()), Hex("342,- \xA4"));

    // Copied bytes leave the area as the characters they stand for.
    area->ReplaceContent("\xA4 \xBD\xE4");
    QTest::keyClick(area.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(area.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\u20AC \u0153\u00E4"));
    EXPECT_EQ(Hex(area->AreaText()), Hex("\xA4 \xBD\xE4")); // the bytes stay
}

// How far the ink of two pictures of one size differs: the summed grey differences over
// the ink of `expected` (0: the same; 1: as much again).
double InkDifference(const QImage& drawn, const QImage& expected)
{
    if (drawn.size() != expected.size())
        return 1e9;
    double difference = 0, ink = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            difference += std::abs(qGray(drawn.pixel(x, y)) - qGray(expected.pixel(x, y)));
            ink += 255 - qGray(expected.pixel(x, y));
        }
    return ink > 0 ? difference / ink : difference;
}

// The cell as a UTF-8 area draws the bytes read as Latin-1.
QImage LatinOneDrawing(const char* bytes, const QRect& cell)
{
    auto area = test::AreaInLocale("C.UTF-8");
    area->resize(300, 80);
    area->show();
    area->ReplaceContent(QString::fromLatin1(bytes).toUtf8().toStdString());
    return area->viewport()->grab(cell).toImage();
}

TEST_F(Latin9Area, BytesAreDrawnAsTheCodePageCharacters)
{
    // A byte of the area drawn as its code page character: the same pixels as a
    // UTF-8 area shows for that character, over the character's width.
    auto utf8 = test::AreaInLocale("C.UTF-8");
    ASSERT_TRUE(utf8);
    utf8->resize(area->size());
    utf8->show();
    area->clearFocus();
    const struct {
        const char* latin9;
        const char* utf8;
    } cases[] = {
        {"\xA4", "\xE2\x82\xAC"},             // the euro sign
        {"342,- \xA4", "342,- \xE2\x82\xAC"}, // behind other text
        {"Summe \xBD", "Summe \xC5\x93"},     // oe ligature
        {"\xA6", "\xC5\xA0"},                 // S with caron
    };
    for (const auto& c : cases) {
        area->ReplaceContent(c.latin9);
        utf8->ReplaceContent(c.utf8);
        // The prefix is ASCII: the character starts at the same byte in both areas.
        const long last = static_cast<long>(std::strlen(c.latin9)) - 1;
        const long utf8End = static_cast<long>(std::strlen(c.utf8));
        const int x = static_cast<int>(utf8->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, last));
        const int xEnd = static_cast<int>(utf8->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, utf8End));
        ASSERT_EQ(x, static_cast<int>(area->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, last)))
            << c.utf8;
        const int height = static_cast<int>(utf8->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        ASSERT_GT(xEnd - x, 2) << c.utf8;
        const QRect cell(x, 0, xEnd - x, height);
        const QImage drawn = area->viewport()->grab(cell).toImage();
        const QImage expected = utf8->viewport()->grab(cell).toImage();
        EXPECT_EQ(drawn, expected) << c.utf8;
        // The Latin-1 character of the byte, which Scintilla alone would show, is far off.
        EXPECT_GT(InkDifference(LatinOneDrawing(c.latin9, cell), expected), 0.5) << c.utf8;
    }

    // Bytes that mean the same in Latin-1 are Scintilla's own drawing, unchanged.
    area->ReplaceContent("\xE4");
    utf8->ReplaceContent("\xC3\xA4");
    const int height = static_cast<int>(utf8->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    EXPECT_EQ(area->viewport()->grab(QRect(0, 0, 40, height)).toImage(),
              utf8->viewport()->grab(QRect(0, 0, 40, height)).toImage());
}

TEST_F(Latin9Area, RedrawnCharactersKeepTheCurrentLineBand)
{
    auto utf8 = test::AreaInLocale("C.UTF-8");
    ASSERT_TRUE(utf8);
    utf8->resize(area->size());
    utf8->show();
    // No caret in either picture.
    for (TextArea* a : {area.get(), utf8.get()})
        a->SendScintilla(QsciScintillaBase::SCI_SETCARETSTYLE,
                         static_cast<unsigned long>(QsciScintillaBase::CARETSTYLE_INVISIBLE));
    area->ReplaceContent("342,- \xA4\r\nSumme \xBD");
    utf8->ReplaceContent("342,- \xE2\x82\xAC\r\nSumme \xC5\x93");
    const int height = static_cast<int>(utf8->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    for (int line : {0, 1}) {
        for (TextArea* a : {area.get(), utf8.get()}) {
            a->ShowCurrentLine();
            a->PutCaretOnLine(line);
        }
        QTest::qWait(10);
        // Both lines, the band on one of them, as the UTF-8 area draws them.
        const QRect lines(0, 0, 120, 2 * height);
        EXPECT_EQ(area->viewport()->grab(lines).toImage(), utf8->viewport()->grab(lines).toImage()) << line;
    }
}

} // namespace
} // namespace tallora

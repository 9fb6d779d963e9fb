// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: layout, commands, keys, splitter, web button, error box, start-up
// pieces. Offscreen, driven by QTest input events.
#include "about/AboutBoxUnit.h"
#include "app/HintMarks.h"
#include "app/LineMarks.h"
#include "app/MainUnit.h"
#include "app/StatusSummary.h"
#include "app/SpeedButton.h"
#include "app/Splitter.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "platform/WebAddress.h"
#include "summing/NumberText.h"
#include "support/DragAndDrop.h"
#include "support/QtTestApp.h"

#include "TalloraConfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <QEnterEvent>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tallora {
namespace {

::testing::Environment* const kQt =
    test::AddQtTestApp<QApplication>({.name = "test_mainform", .fontSubstitutes = true, .afterStart = [] {
                                          // LocaleNotice sends LocaleChange events to qApp and
                                          // finds the new separator in DecimalSeparator(), which
                                          // depends on this registration of
                                          // RefreshDecimalSeparator.
                                          InstallLocaleChangeNotice(&RefreshDecimalSeparator);
                                      }});

// Binary mode keeps CR LF as two bytes, so results compare byte for byte. A file that can't be
// opened reads as an empty string, with no error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller's next line. An existing file is cut to nothing first.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One call of the file dialog, as it stood before the answer: `proposed` is the name the dialog
// came with, not the one the test gave back.
struct ShownDialog {
    FileDialogKind kind;
    QString proposed;
};

// A shown, active main window, with the dialogs, the error box and the web opener
// replaced by recorders. Each test answers the file dialogs through `answers`.
class MainFormTest : public ::testing::Test {
protected:
    // The recorders go in before the window is built and shown, so a box or dialog can't block the
    // test at that stage either. The comma is set here because most expected lists are written
    // with it.
    void SetUp() override
    {
        SetDecimalSeparator(',');
        // Stands in for the file dialog. It records the call, then takes one answer from the front
        // of `answers`. With no answer left it returns false, so a dialog that a test didn't plan
        // for counts as cancelled and still shows up in `dialogs`.
        SetFileDialogRunner([this](FileDialogSettings& dialog, QWidget*) {
            dialogs.push_back({dialog.Kind, dialog.FileName});
            if (answers.empty())
                return false;
            // A copy, since the erase on the next line destroys the element.
            const QString answer = answers.front();
            answers.erase(answers.begin());
            if (answer.isEmpty())
                return false; // Cancel
            dialog.FileName = answer;
            return true;
        });
        // Records and returns at once, where the real box would wait for its button. Commands
        // therefore run on to their end inside a test.
        SetErrorBoxPresenter([this](const QString& text, const QString& caption, QWidget*) {
            errors.push_back({text, caption});
        });
        SetWebAddressOpener([this](const QString& address) { opened.push_back(address); });

        form = std::make_unique<TMainForm>();
        form->show();
        form->activateWindow();
        // The focus checks need an active window: QApplication::focusWidget() is null while no
        // window of the program is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Process id and test name together keep the folders apart when several test processes run
        // at the same time.
        dir = std::filesystem::temp_directory_path() /
            ("tallora-mainform-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }

    void TearDown() override
    {
        // The window goes first, while the recorders still stand. They hold `this`, so they are
        // taken out before the fixture itself ends.
        form.reset();
        SetFileDialogRunner({});
        SetErrorBoxPresenter({});
        SetWebAddressOpener({});
        std::filesystem::remove_all(dir);
    }

    std::string Path(const char* name) const { return (dir / name).string(); }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    std::unique_ptr<TMainForm> form;
    // Answers in the order in which the dialogs will ask. An empty QString stands for Cancel.
    std::vector<QString> answers;
    std::vector<ShownDialog> dialogs;
    std::vector<std::pair<QString, QString>> errors;
    std::vector<QString> opened;
    std::filesystem::path dir;
};

// Three lines, each closed by CR LF, that read as -34413.44, 23.44 and 342. The hundredths cancel
// out, so the sum is the whole number -34048. In the third line the result is 342, not the 3 of
// "3.".
const std::string kSample = "test preis -34.413,44 EUR\r\n"
                            "dies ist die zweite zeile 23,44 EUR\r\n"
                            "dies ist die 3. Zeile 342,- \xE2\x82\xAC\r\n";

// --- Layout -------------------------------------------------------------------------

TEST_F(MainFormTest, ComponentsSitWhereTheLayoutPutsThem)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Brennvik Tallora"));
    // The heights of the stacked parts make up the 444: 41 for Panel1, 343 for the areas, 41 for
    // Panel7 and 19 for the status bar.
    EXPECT_EQ(form->size(), QSize(680, 444));

    struct Place {
        QWidget* widget;
        QRect rect; // relative to its parent
    };
    // The middle row fills the width without a gap: 492 + 3 + 185 = 680. Panel8 ends at the right
    // edge of Panel7 too: 506 + 174 = 680.
    const Place places[] = {
        {form->Panel1, {0, 0, 680, 41}},       {form->BitBtnXP1, {8, 8, 89, 25}},
        {form->BitBtnXP2, {104, 8, 105, 25}},  {form->BitBtnXP3, {216, 8, 121, 25}},
        {form->PunktCheck, {344, 8, 321, 17}}, {form->Memo1, {0, 41, 492, 343}},
        {form->Splitter1, {492, 41, 3, 343}},  {form->Memo2, {495, 41, 185, 343}},
        {form->Panel7, {0, 384, 680, 41}},     {form->wwwBtn, {5, 5, 137, 33}},
        {form->Panel8, {506, 0, 174, 41}},     {form->AboutBtn, {8, 8, 75, 25}},
        {form->QuitBtn, {88, 8, 78, 25}},      {form->StatusBar1, {0, 425, 680, 19}},
    };
    for (const Place& p : places)
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->objectName().toStdString();

    const struct {
        QAbstractButton* button;
        const char* caption;
    } captions[] = {
        {form->BitBtnXP1, "Text öffnen..."},
        {form->BitBtnXP2, "Zahlen speichern..."},
        {form->BitBtnXP3, "Zahlen addieren..."},
        {form->PunktCheck, "Ein Punkt ist das Komma (wie im Englischen Raum üblich)"},
        {form->AboutBtn, "Über"},
        {form->QuitBtn, "Beenden"},
    };
    for (const auto& c : captions)
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.caption));
    EXPECT_FALSE(form->PunktCheck->isChecked());
    EXPECT_TRUE(form->StatusBar1->isSizeGripEnabled());
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
    // A default or auto-default button would take Enter from elsewhere in a dialog-like window;
    // here Enter may press only the button that has the focus.
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }
    // QFontInfo tells the size of the font really in use, where QFont would only repeat the
    // request.
    EXPECT_EQ(QFontInfo(form->BitBtnXP1->font()).pixelSize(), 11);
    // Scintilla sizes its text in hundredths of a point: 11 pixels, not a tiny -1.
    for (TextArea* area : {form->Memo1, form->Memo2}) {
        const long hundredths = area->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL,
                                                    static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT));
        // At 96 dots per inch this is 11 * 72 / 96 * 100 = 825, that is 8.25 points.
        EXPECT_EQ(hundredths, qRound(11 * 72.0 / area->logicalDpiY() * 100)) << area->objectName().toStdString();
    }
}

TEST_F(MainFormTest, StartsCentredWithSampleLinesAndFocusOnTheFirstButton)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The centring reckons with 696 x 480, which is 16 wider and 36 higher than the client size of
    // 680 x 444. Using form->size() here would give another position.
    EXPECT_EQ(form->pos(), QPoint(std::max(0, (screen.width() - 696) / 2), std::max(0, (screen.height() - 480) / 2)));
    EXPECT_EQ(form->Memo1->AreaText(), kSample);
    EXPECT_EQ(form->Memo1->LineCount(), 3);
    EXPECT_EQ(form->Memo2->AreaText(), "");
    EXPECT_EQ(QApplication::focusWidget(), form->BitBtnXP1);
}

// The offset is half the free space, rounded down, added to the screen's own origin. Last case:
// 1920 + (1024 - 696) / 2 = 2084 and (768 - 480) / 2 = 144. A window larger than the screen starts
// at the screen's edge, each direction judged by itself.
TEST(CentredOrigin, HalvesTheFreeSpaceAndNeverGoesNegative)
{
    const struct {
        QRect screen;
        QSize window;
        QPoint origin;
    } cases[] = {
        {{0, 0, 1280, 800}, {696, 480}, {292, 160}},
        {{0, 0, 1281, 801}, {696, 480}, {292, 160}}, // remainders dropped
        {{0, 0, 640, 480}, {696, 480}, {0, 0}},      // too wide: left 0
        {{0, 0, 800, 400}, {696, 480}, {52, 0}},     // too high: top 0
        {{1920, 0, 1024, 768}, {696, 480}, {2084, 144}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CentredOrigin(c.screen, c.window), c.origin);
}

// With `utf8` set the result is the three-byte sequence. Otherwise the character set's name
// decides, and a set without the sign falls back to the single byte 80 hex.
TEST(EuroSignBytes, FollowsTheCodePage)
{
    const struct {
        bool utf8;
        const char* charset;
        std::string bytes;
    } cases[] = {
        {true, "UTF-8", "\xE2\x82\xAC"},   {false, "CP1252", "\x80"},
        {false, "ISO-8859-15", "\xA4"},    {false, "ISO-8859-1", "\x80"}, // no euro sign: the Windows-1252 byte
        {false, "ANSI_X3.4-1968", "\x80"},                                // the C locale's ASCII
    };
    for (const auto& c : cases)
        EXPECT_EQ(EuroSignBytes(c.utf8, c.charset), c.bytes) << c.charset;
}

// Only a slash at the very end is dropped. One inside the path stays, and an address without a
// scheme passes unchanged.
TEST(WebAddressCaption, DropsSchemeAndFinalSlash)
{
    EXPECT_EQ(WebAddressCaption("https://www.brennvik.de"), "www.brennvik.de");
    EXPECT_EQ(WebAddressCaption("http://www.brennvik.de/"), "www.brennvik.de");
    EXPECT_EQ(WebAddressCaption("www.brennvik.de/tallora"), "www.brennvik.de/tallora");
}

// --- Commands -----------------------------------------------------------------------

TEST_F(MainFormTest, AddGivesTheResultListAndTheSameListTwice)
{
    // The check box decides how Memo1 is read, the separator only how the results are written. So
    // the first two cases differ in nothing but the mark, while the third gives other values:
    // -34.41344 + 2344 + 342 = 2651.58656.
    const struct {
        bool pointChecked;
        char separator;
        std::string results;
    } cases[] = {
        {false, ',', "-34413,44\r\n23,44\r\n342\r\nSumme: -34048\r\n"},
        {false, '.', "-34413.44\r\n23.44\r\n342\r\nSumme: -34048\r\n"},
        // The point is the decimal mark: -34,413.44 reads as -34.41344, 23,44 as 2344.
        {true, ',', "-34,41344\r\n2344\r\n342\r\nSumme: 2651,58656\r\n"},
    };
    for (const auto& c : cases) {
        SetDecimalSeparator(c.separator);
        // A click toggles the box, so it is clicked only when its state differs from the one the
        // case wants.
        if (form->PunktCheck->isChecked() != c.pointChecked)
            Click(form->PunktCheck);
        ASSERT_EQ(form->PunktCheck->isChecked(), c.pointChecked);
        Click(form->BitBtnXP3);
        EXPECT_EQ(form->Memo2->AreaText(), c.results);
        Click(form->BitBtnXP3);
        EXPECT_EQ(form->Memo2->AreaText(), c.results) << "a second add must not double the list";
        EXPECT_EQ(form->Memo1->AreaText(), kSample);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, SaveAddsFirstAndKeepsTheFreshListOnCancel)
{
    // A foreign line goes into Memo2 first. It has to be gone after the save, which shows that
    // saving builds the list anew and doesn't write what happens to stand there.
    form->Memo2->ClearLines();
    form->Memo2->AppendLine("von Hand");
    answers = {QString()}; // Cancel
    Click(form->BitBtnXP2);
    // The cancel comes after the add, so the new list is already in Memo2 and stays there.
    EXPECT_EQ(form->Memo2->AreaText(), "-34413,44\r\n23,44\r\n342\r\nSumme: -34048\r\n");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, FileDialogKind::Save);

    // Confirmed: the file holds Memo2's bytes, and it replaces a longer file.
    const std::string target = Path("summen.txt");
    // 500 bytes against the 16 of the new list: if the save didn't cut the old file, the rest of
    // the x's would show in the comparison.
    WriteFile(target, std::string(500, 'x'));
    form->Memo1->ClearLines();
    form->Memo1->AppendLine("eins 1");
    form->Memo1->AppendLine("keine Zahl");
    answers = {QString::fromStdString(target)};
    Click(form->BitBtnXP2);
    // A line without a number still gives a result line, 0, so the list keeps one line for each
    // line of Memo1.
    EXPECT_EQ(ReadFile(target), "1\r\n0\r\nSumme: 1\r\n");
    EXPECT_EQ(form->Memo2->AreaText(), "1\r\n0\r\nSumme: 1\r\n");
    EXPECT_TRUE(errors.empty());
}

// Threads of this process that carry its own name: the threads a std::thread starts
// (the add's and the run's workers); Qt names its pool threads.
std::size_t ProgramThreadCount()
{
    // The name is read with its line break, as are the names of the threads below, so the two
    // compare directly. The main thread carries the name too, so the count is useful only against
    // an earlier count.
    const std::string name = ReadFile("/proc/self/comm");
    std::size_t count = 0;
    // A thread may end between the listing and the reading of its name. ReadFile then gives an
    // empty string, which doesn't match and isn't counted.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        count += ReadFile(task.path().string() + "/comm") == name;
    return count;
}

TEST_F(MainFormTest, ClosingTheWindowDuringALongAddCancelsItAndJoinsItsThread)
{
    // About 40 MB: the run takes far longer than the first turn of its event loop.
    std::string text;
    for (int i = 0; i < 1200000; ++i)
        text += "dies ist die zeile " + std::to_string(i) + ",67 EUR\r\n";
    form->Memo1->ReplaceContent(text);
    // Puts the threshold back to 8 MiB (8 << 20 = 8388608 bytes) when the test ends, also when an
    // ASSERT leaves it early. The value is static and would otherwise carry over into the
    // following tests.
    struct Threshold {
        ~Threshold() { TMainForm::SetBackgroundAddBytes(8 << 20); }
    } restore;
    // With a threshold of one byte the add of this text goes to the background.
    TMainForm::SetBackgroundAddBytes(1);
    const std::size_t threadsBefore = ProgramThreadCount();

    // Both ways into an add are tried: the add button, and the save button, which adds before it
    // asks for a file.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(form->BitBtnXP3), static_cast<QAbstractButton*>(form->BitBtnXP2)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The pass before has closed the window, so it must be shown again. Its text and state are
        // kept, as closing only hides it here.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        bool closedDuringAdd = false;
        // The first timer to fire runs in the add's own event loop.
        QTimer::singleShot(0, form.get(), [&] {
            // Memo1 is read-only while a long add runs. Reading that here proves that the close
            // really falls into the add and not before or after it.
            closedDuringAdd = form->Memo1->isReadOnly();
            form->close();
        });
        // Returns only when the add's own event loop has ended, so the checks below see the state
        // after the cancel.
        Click(button);
        EXPECT_TRUE(closedDuringAdd);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->Memo2->AreaText(), "") << "a cancelled add leaves no list";
        EXPECT_FALSE(form->Summary()->HasTotal());
        EXPECT_FALSE(form->Summary()->Working());
        EXPECT_FALSE(form->Memo1->isReadOnly());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // A thread that was still running, or had not been joined, would raise the count above the
        // one taken before the first click.
        EXPECT_EQ(ProgramThreadCount(), threadsBefore) << "the add's threads are joined";
    }
    EXPECT_TRUE(dialogs.empty()) << "a cancelled save asks for no file";
    EXPECT_TRUE(errors.empty());

    // The window adds as before once it is shown again.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Click(form->BitBtnXP3);
    const std::string list = form->Memo2->AreaText();
    // One result line for each of the 1200000 lines, and the line with the sum.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1200001);
    // No text reaches this threshold, so the same text is added without the worker threads. The
    // list must come out the same either way.
    TMainForm::SetBackgroundAddBytes(SIZE_MAX); // the same add on this thread
    Click(form->BitBtnXP3);
    EXPECT_EQ(form->Memo2->AreaText(), list);
    EXPECT_TRUE(errors.empty());
}

// A long add works out the hints and the blank lines on the run's thread while Memo2
// takes the list: list, summary, hints and stops as those of the same add on the
// window's thread, on a text with blank lines, hinted lines and lines without a number.
TEST_F(MainFormTest, ALongAddGivesTheListSummaryAndHintsOfTheAddHere)
{
    // The remainders by 7, 11, 13 and 17 spread the special lines unevenly, so they meet in
    // changing combinations. At i = 0 all four kinds follow one another.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "Posten " + std::to_string(i) + " " + std::to_string(i % 97) + ",25 EUR\r\n";
        if (i % 7 == 0)
            text += "Miete am 16.07.2026\r\n"; // a date: a hint
        // Both forms of a blank line occur: i = 11 gives one of spaces and a tab, i = 22 an empty
        // one.
        if (i % 11 == 0)
            text += i % 2 ? " \t \r\n" : "\r\n"; // blank
        if (i % 13 == 0)
            text += "Notiz ohne Zahl\r\n";
        if (i % 17 == 0)
            text += "IBAN DE02120300000000202051\r\n";
    }
    form->Memo1->ReplaceContent(text);
    struct Threshold {
        ~Threshold() { TMainForm::SetBackgroundAddBytes(8 << 20); }
    } restore;
    // What the two ways of adding have to agree on. `stops` holds line numbers counted from 0, in
    // the order of the walk.
    struct Outcome {
        std::string list;
        QString summary;
        std::size_t hints;
        std::vector<int> stops;
    };
    // Sets the threshold, adds, and collects the outcome from the window. Both calls work on the
    // same Memo1, so the second add also replaces the first one's list and hints.
    auto add = [&](std::size_t backgroundBytes) {
        TMainForm::SetBackgroundAddBytes(backgroundBytes);
        Click(form->BitBtnXP3);
        Outcome outcome{form->Memo2->AreaText(), form->Summary()->Text(), form->Hints()->Count(), {}};
        // The stops, as F8 walks through them from the first line.
        form->Memo1->PutCaretOnLine(0);
        // The walk ends when GoToNextStop finds no further stop. The guard ends it after 100000
        // steps if that never happens, so a fault shows as a failed comparison and not as a hang.
        for (int guard = 0; guard < 100000 && form->Hints()->GoToNextStop(true); ++guard)
            outcome.stops.push_back(form->Memo1->CaretLine());
        return outcome;
    };
    // The add on the window's thread is the yardstick and runs first.
    const Outcome here = add(SIZE_MAX);
    const Outcome long_ = add(1);
    EXPECT_TRUE(errors.empty());
    // Without hints, blank lines and stops in the yardstick the comparisons below would hold for
    // two empty outcomes as well.
    EXPECT_GT(here.hints, 0u);
    EXPECT_TRUE(here.summary.contains(QStringLiteral("davon leer"))) << here.summary.toStdString();
    EXPECT_FALSE(here.stops.empty());
    EXPECT_EQ(long_.list, here.list);
    EXPECT_EQ(long_.summary, here.summary);
    EXPECT_EQ(long_.hints, here.hints);
    EXPECT_EQ(long_.stops, here.stops);
}

TEST_F(MainFormTest, OpenReplacesMemo1AndTypedTextCountsLikeLoadedText)
{
    // Typed: two lines with Enter between them.
    form->Memo1->ClearLines();
    form->Memo1->setFocus();
    QTest::keyClicks(form->Memo1, "Brot 2,50");
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    QTest::keyClicks(form->Memo1, "Milch 1,20");
    // The Enter key puts in CR LF, and the last line has no break after it.
    EXPECT_EQ(form->Memo1->AreaText(), "Brot 2,50\r\nMilch 1,20");
    Click(form->BitBtnXP3);
    const std::string typedResults = form->Memo2->AreaText();
    // Trailing zeros are dropped, 2,50 becoming 2,5, and the sum is 2.5 + 1.2 = 3.7. The
    // unfinished last line counts like the others.
    EXPECT_EQ(typedResults, "2,5\r\n1,2\r\nSumme: 3,7\r\n");

    // Loaded: the same text from a file with LF breaks; Memo2 stays until the next add.
    const std::string source = Path("einkauf.txt");
    // Loading turns the lone LF into CR LF but adds no break after the last line, so the area ends
    // up with exactly the typed text.
    WriteFile(source, "Brot 2,50\nMilch 1,20");
    // Emptied so that the check after the load can tell that opening a file doesn't add by itself.
    form->Memo2->ClearLines();
    answers = {QString::fromStdString(source)};
    Click(form->BitBtnXP1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, FileDialogKind::Open);
    EXPECT_EQ(form->Memo1->AreaText(), "Brot 2,50\r\nMilch 1,20");
    EXPECT_EQ(form->Memo2->AreaText(), "");
    Click(form->BitBtnXP3);
    EXPECT_EQ(form->Memo2->AreaText(), typedResults);

    // Cancel in the open dialog changes nothing.
    form->Memo1->AppendLine("mehr 3");
    const std::string before = form->Memo1->AreaText();
    answers = {QString()};
    Click(form->BitBtnXP1);
    EXPECT_EQ(form->Memo1->AreaText(), before);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, ADropOfSeveralFilesOrOfARemoteAddressGivesAnErrorBoxOnceTheDropHasEnded)
{
    // Both files are written below. The refusal then comes from the number of addresses and not
    // from a file that can't be read.
    const QUrl first = QUrl::fromLocalFile(QString::fromStdString(Path("eins.txt")));
    const QUrl second = QUrl::fromLocalFile(QString::fromStdString(Path("zwei.txt")));
    WriteFile(Path("eins.txt"), "eins 1\n");
    WriteFile(Path("zwei.txt"), "zwei 2\n");
    const struct {
        const char* what;
        QList<QUrl> urls;
        bool withText; // as a file manager or a browser also gives the addresses as text
    } drops[] = {
        {"two files", {first, second}, false},
        {"two files with their text", {first, second}, true},
        {"a web address", {QUrl(QStringLiteral("https://www.brennvik.de/liste.txt"))}, true},
        {"a remote file", {QUrl(QStringLiteral("sftp://server/home/liste.txt"))}, false},
        {"a file and a web address", {first, QUrl(QStringLiteral("https://www.brennvik.de/"))}, false},
    };
    for (const auto& d : drops) {
        // Drops reach a text area through its viewport, so the viewports are the targets and not
        // the areas themselves. The window and a panel must give the same answer.
        for (QWidget* target : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->Panel1),
                                form->Memo1->viewport(), form->Memo2->viewport()}) {
            SCOPED_TRACE(std::string(d.what) + " onto " + target->metaObject()->className());
            errors.clear();
            QMimeData data;
            data.setUrls(d.urls);
            if (d.withText)
                data.setText(d.urls.front().toString());
            // The drop is accepted even though its content is refused: the user hears of it
            // through the box, not through a rejected drag.
            EXPECT_TRUE(test::DragAndDrop(target, &data));
            EXPECT_TRUE(errors.empty()) << "no box while the drop is going on";
            // Lets the event loop turn, in which the postponed box appears. Without it `errors`
            // would still be empty.
            QTest::qWait(1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].first, QStringLiteral("Bitte genau eine lokale Datei ablegen."));
            EXPECT_EQ(form->Memo1->AreaText(), kSample);
            EXPECT_EQ(form->Memo2->AreaText(), "");
        }
    }

    // One local file opens; dragged text is still the area's.
    errors.clear();
    QMimeData one;
    one.setUrls({second});
    // Dropped on Memo2, the file still opens in Memo1, the area for the source text.
    EXPECT_TRUE(test::DragAndDrop(form->Memo2->viewport(), &one));
    EXPECT_EQ(form->Memo1->AreaText(), "zwei 2\r\n");
    QMimeData text;
    text.setText(QStringLiteral("7,5 "));
    EXPECT_TRUE(test::DragAndDrop(form->Memo1->viewport(), &text));
    // The place of the text depends on the drop point, so only its arrival is checked.
    EXPECT_NE(form->Memo1->AreaText().find("7,5 "), std::string::npos);
    QTest::qWait(1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, OpeningAFileEqualToTheTextLeavesAreaMarksAndListAsTheyWere)
{
    using B = QsciScintillaBase;
    // An add first, so that there are marks, a list and a summary that opening a file could
    // disturb.
    Click(form->BitBtnXP3);
    QTest::keyClick(form->Memo1, Qt::Key_Down); // the caret away from the start
    // Everything an unneeded reload would change, compared member by member through the defaulted
    // operator. The caret position and the first visible line are part of it, because setting the
    // text anew would move them.
    struct State {
        std::string source, list;
        long caret, firstLine, listColour;
        bool outOfDate, marksEmpty;
        QString summary;
        bool operator==(const State&) const = default;
    };
    // Reads the window afresh at each call, so `before` can be compared with the state after each
    // open.
    const auto state = [&] {
        return State{form->Memo1->AreaText(),
                     form->Memo2->AreaText(),
                     form->Memo1->SendScintilla(B::SCI_GETCURRENTPOS),
                     form->Memo1->SendScintilla(B::SCI_GETFIRSTVISIBLELINE),
                     form->Memo2->SendScintilla(B::SCI_STYLEGETFORE, 0UL),
                     form->Summary()->OutOfDate(),
                     form->Marks()->Empty(),
                     form->Summary()->Text()};
    };
    const State before = state();
    // An up-to-date list with marks is the starting point; with empty marks the comparison would
    // prove little.
    ASSERT_FALSE(before.marksEmpty);
    ASSERT_FALSE(before.outOfDate);
    ASSERT_TRUE(form->Marks()->RecordOf(0).has_value());

    // The same bytes, and the same text once its lone LF breaks are made CR LF.
    std::string lfOnly = kSample;
    // The match begins at the CR, so erasing one character leaves the LF. Each round shortens the
    // text by one pair; the sample takes three rounds.
    for (std::size_t at; (at = lfOnly.find("\r\n")) != std::string::npos;)
        lfOnly.erase(at, 1);
    for (const std::string& bytes : {kSample, lfOnly}) {
        WriteFile(Path("gleich.txt"), bytes);
        answers = {QString::fromStdString(Path("gleich.txt"))};
        Click(form->BitBtnXP1);
        // Both files must count as equal to Memo1. The second differs from it in its bytes and
        // becomes equal only after the breaks are converted.
        EXPECT_TRUE(state() == before) << "out of date " << state().outOfDate << ", marks empty " << state().marksEmpty;
        EXPECT_TRUE(form->Marks()->RecordOf(0).has_value());
    }

    // Another text drops the marks and puts the list out of date.
    WriteFile(Path("anders.txt"), "eins 1\r\n");
    answers = {QString::fromStdString(Path("anders.txt"))};
    Click(form->BitBtnXP1);
    EXPECT_EQ(form->Memo1->AreaText(), "eins 1\r\n");
    EXPECT_TRUE(form->Marks()->Empty());
    EXPECT_TRUE(form->Summary()->OutOfDate());
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, FailingLoadShowsTheErrorBoxAndTheProgramGoesOn)
{
    // This name is never written, so the load has to fail.
    const std::string missing = Path("fehlt.txt");
    answers = {QString::fromStdString(missing)};
    Click(form->BitBtnXP1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, QString::fromStdString("Datei " + missing + " kann nicht geöffnet werden."));
    EXPECT_EQ(errors[0].second, QStringLiteral("Tallora"));
    // The failed load leaves the old text in place.
    EXPECT_EQ(form->Memo1->AreaText(), kSample);
    EXPECT_TRUE(form->isVisible());

    Click(form->BitBtnXP3);
    // Three results and the sum. The add works as usual after the error.
    EXPECT_EQ(form->Memo2->LineCount(), 4);

    // A save into a missing folder: the fresh list stays, the message names the path.
    const std::string nowhere = Path("kein/ordner.txt");
    // The folder `kein` doesn't exist under the test's folder, so the file can't be created.
    answers = {QString::fromStdString(nowhere)};
    // Emptied so that the four lines found at the end can only come from this save's own add.
    form->Memo2->ClearLines();
    Click(form->BitBtnXP2);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].first, QString::fromStdString("Datei " + nowhere + " kann nicht erstellt werden."));
    EXPECT_EQ(form->Memo2->LineCount(), 4);
}

TEST_F(MainFormTest, WebButtonOpensTheAddressWithoutTakingTheFocus)
{
    EXPECT_EQ(form->wwwBtn->text(), WebAddressCaption(QString::fromUtf8(TALLORA_WEBSITE)));
    EXPECT_EQ(form->wwwBtn->focusPolicy(), Qt::NoFocus);
    Click(form->wwwBtn);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QString::fromUtf8(TALLORA_WEBSITE));
    // The click leaves the focus on the first button, where it was at the start.
    EXPECT_EQ(QApplication::focusWidget(), form->BitBtnXP1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, AboutShowsTheInformationDialogModally)
{
    TAboutBox box;
    // The About command shows the dialog this global points to. It points to a local object here
    // and is set back to null before that object ends.
    AboutBox = &box;
    QWidget* modal = nullptr;
    // Set before the click, since the click doesn't return while the modal dialog is open. The
    // timer fires in the dialog's own event loop, notes which dialog is modal and closes it.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget();
        box.reject(); // the close box: the result is ignored
    });
    Click(form->AboutBtn);
    AboutBox = nullptr;
    EXPECT_EQ(modal, &box);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(form->isVisible());
}

// --- Keys ---------------------------------------------------------------------------

TEST_F(MainFormTest, EscapeEndsTheProgramExceptInATextArea)
{
    const char* const closing[] = {"BitBtnXP1", "BitBtnXP3", "PunktCheck", "AboutBtn", "QuitBtn"};
    for (const char* name : closing) {
        // Escape closes the window, so each control gets a new one.
        auto fresh = std::make_unique<TMainForm>();
        fresh->show();
        fresh->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(fresh.get()));
        auto* target = fresh->findChild<QWidget*>(name);
        target->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(fresh->isVisible()) << name;
    }
    // The fixture's own window was not touched by the loop above and serves for the opposite case:
    // in the areas Escape neither closes it nor changes the text.
    for (TextArea* area : {form->Memo1, form->Memo2}) {
        area->setFocus();
        QTest::keyClick(area, Qt::Key_Escape);
        EXPECT_TRUE(form->isVisible()) << area->objectName().toStdString();
    }
    EXPECT_EQ(form->Memo1->AreaText(), kSample);

    Click(form->QuitBtn);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, EnterBreaksALineInATextAreaAndPressesOnlyTheFocusedButton)
{
    // In Memo1: a line break, no command.
    form->Memo1->setFocus();
    // Ctrl+End takes the caret behind the last break, so the new one lands at the end of the text.
    QTest::keyClick(form->Memo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    EXPECT_EQ(form->Memo1->AreaText(), kSample + "\r\n");
    // The sample's three lines and the empty one just added.
    EXPECT_EQ(form->Memo1->LineCount(), 4);
    EXPECT_EQ(form->Memo2->AreaText(), "");

    // On the check box: nothing.
    form->PunktCheck->setFocus();
    QTest::keyClick(form->PunktCheck, Qt::Key_Return);
    EXPECT_FALSE(form->PunktCheck->isChecked());
    EXPECT_EQ(form->Memo2->AreaText(), "");

    // On "Zahlen addieren...": pressed.
    form->BitBtnXP3->setFocus();
    QTest::keyClick(form->BitBtnXP3, Qt::Key_Return);
    // Memo1 now has four lines with the empty one from above, which gives four results and the
    // sum.
    EXPECT_EQ(form->Memo2->LineCount(), 5);
    EXPECT_TRUE(dialogs.empty());

    // On "Zahlen speichern...", with the keypad's Enter: pressed (the save dialog shows).
    form->BitBtnXP2->setFocus();
    // The keypad's key is Key_Enter, another code than the Key_Return used above, so it needs its
    // own check.
    QTest::keyClick(form->BitBtnXP2, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(MainFormTest, TabWalksTheComponentsInTheirOrder)
{
    // The first button stands at the end again because the walk must come round. The web button is
    // missing from the list, as its focus policy keeps Tab away from it.
    const std::vector<QWidget*> order = {form->BitBtnXP1,  form->BitBtnXP2, form->BitBtnXP3,
                                         form->PunktCheck, form->Memo1,     form->Memo2,
                                         form->AboutBtn,   form->QuitBtn,   form->BitBtnXP1};
    ASSERT_EQ(QApplication::focusWidget(), order[0]);
    for (std::size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "step " << i;
    }
}

// --- Splitter -----------------------------------------------------------------------

class SplitterTest : public MainFormTest {
protected:
    // Presses on the splitter, moves by dx and (unless told not to) releases.
    void Drag(int dx, bool release = true)
    {
        // The splitter is only 3 pixels wide, so x = 1 is its middle. Points are relative to the
        // splitter, which stays put until the release; start + dx therefore stays right through
        // the whole drag.
        const QPoint start(1, 100);
        QTest::mousePress(form->Splitter1, Qt::LeftButton, Qt::NoModifier, start);
        // A stop halfway gives the drag more than one move, as a real mouse would.
        QTest::mouseMove(form->Splitter1, start + QPoint(dx / 2, 0));
        QTest::mouseMove(form->Splitter1, start + QPoint(dx, 0));
        if (release)
            QTest::mouseRelease(form->Splitter1, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
    }
    QWidget* Line() const { return form->findChild<QWidget*>(QStringLiteral("Splitter1Line")); }
    // Memo2's width fixes the rest: Memo2 touches the right edge, the splitter's 3 pixels stand
    // before it and Memo1 takes what is left. For 185 in a window of 680 that is 680 - 185 - 3 =
    // 492.
    void ExpectLayout(int memo2Width)
    {
        EXPECT_EQ(form->Memo2->width(), memo2Width);
        EXPECT_EQ(form->Memo2->x() + form->Memo2->width(), form->width());
        EXPECT_EQ(form->Splitter1->x(), form->width() - memo2Width - 3);
        EXPECT_EQ(form->Memo1->width(), form->width() - memo2Width - 3);
    }
};

TEST_F(SplitterTest, DragShowsOnlyALineAndSizesOnRelease)
{
    Drag(-100, false);
    ASSERT_NE(Line(), nullptr);
    EXPECT_TRUE(Line()->isVisible());
    // The line stands where the splitter would go: 492 - 100 = 392, with the splitter's own width
    // and height.
    EXPECT_EQ(Line()->geometry(), QRect(392, 41, 3, 343));
    ExpectLayout(185); // nothing moves before the release
    // The same point as the last move, 1 - 100 = -99.
    QTest::mouseRelease(form->Splitter1, Qt::LeftButton, Qt::NoModifier, QPoint(-99, 100));
    EXPECT_FALSE(Line()->isVisible());
    ExpectLayout(285);
}

TEST_F(SplitterTest, LimitsCollapseAndDragBack)
{
    // Each step starts from the width the step before it left. A width of 31 stands, 30 collapses
    // to 0. In the other direction Memo1 keeps 30 and the splitter 3, so Memo2 gets at most 680 -
    // 33 = 647.
    const struct {
        int dx;
        int memo2Width;
    } steps[] = {
        {154, 31},              // 185 - 154: just above the least width
        {-154, 185},  {155, 0}, // 30: collapses
        {-100, 100},            // dragged out again from the right edge
        {-1000, 647},           // Memo1 keeps 30: client width - 33
        {1000, 0},
    };
    for (const auto& s : steps) {
        Drag(s.dx);
        ExpectLayout(s.memo2Width);
    }
}

TEST_F(SplitterTest, EscapeCancelsTheDragAndKeepsTheProgramRunning)
{
    Drag(-100, false);
    ASSERT_TRUE(Line()->isVisible());
    // The focus is on a button, where Escape would close the window. During a drag it has to end
    // the drag instead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(Line()->isVisible());
    // The button is let go after the cancel, at a point 100 pixels away, and that must no longer
    // size anything.
    QTest::mouseRelease(form->Splitter1, Qt::LeftButton, Qt::NoModifier, QPoint(-99, 100));
    ExpectLayout(185);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SplitterTest, WindowResizeChangesOnlyMemo1)
{
    // Memo2 goes from 185 to 200, so the check after the resize can tell a kept width from a
    // return to the initial one.
    Drag(-15);
    form->resize(900, 500);
    ExpectLayout(200);
    // The two panels and the status bar keep their heights, which leaves Memo1 399.
    EXPECT_EQ(form->Memo1->height(), 500 - 41 - 41 - 19);
    EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 481, 900, 19));
    // Panel8 stays at the right edge: 900 - 174 = 726.
    EXPECT_EQ(form->Panel8->geometry(), QRect(726, 0, 174, 41));
}

// --- The web button's faces -----------------------------------------------------------

// The bounding box of pixels that differ from the face colour, inside the 1-pixel edge.
QRect InkBox(const QImage& image, QColor face)
{
    // Starts as a null rectangle, which the union ignores. It stays invalid if no pixel differs
    // from the face.
    QRect box;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (image.pixel(x, y) != face.rgb())
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(MainFormTest, WebButtonEdgesAndPressedShift)
{
    TSpeedButton* button = form->wwwBtn;
    const QColor face = button->palette().color(QPalette::Window);
    const QColor light = button->palette().color(QPalette::Light);
    const QColor dark = button->palette().color(QPalette::Dark);
    const int r = button->width() - 1, b = button->height() - 1;

    // Grabbed before the pointer comes in, while the button still has no edge. The ink comparison
    // below uses it as the resting state.
    const QImage flat = button->grab().toImage();
    EXPECT_EQ(button->Edge(), TSpeedButton::TEdge::None);
    EXPECT_EQ(flat.pixel(0, 0), face.rgb());
    EXPECT_EQ(flat.pixel(r, b), face.rgb());

    // Sent by hand, so the hover state doesn't depend on where a real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    const QImage hover = button->grab().toImage();
    EXPECT_EQ(button->Edge(), TSpeedButton::TEdge::Raised);
    // The top left corner stands for the lit edges and the bottom right for the shaded ones.
    // Pressing swaps the two colours.
    EXPECT_EQ(hover.pixel(0, 0), light.rgb());
    EXPECT_EQ(hover.pixel(r, b), dark.rgb());

    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
    const QImage down = button->grab().toImage();
    EXPECT_EQ(button->Edge(), TSpeedButton::TEdge::Sunken);
    EXPECT_EQ(down.pixel(0, 0), dark.rgb());
    EXPECT_EQ(down.pixel(r, b), light.rgb());
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
    // Pressed and released over the button, this is a full click, so the address is opened once.
    EXPECT_EQ(opened.size(), 1u);

    // Glyph and caption: one block, centred, 4 pixels apart; held down, one pixel on.
    const QRect ink = InkBox(flat, face);
    ASSERT_TRUE(ink.isValid());
    // InkBox leaves out the outermost pixels, so the sunken edge doesn't count as ink and only the
    // shift by one pixel remains.
    EXPECT_EQ(InkBox(down, face), ink.translated(1, 1));
    // The free space left and right of the ink may differ by up to 3 pixels, since letter shapes
    // don't fill their full advance width.
    EXPECT_LE(std::abs(ink.left() - (button->width() - 1 - ink.right())), 3);
    const QImage glyph = button->Glyph().toImage();
    EXPECT_EQ(glyph.size(), QSize(24, 25));
    // The bottom left pixel: the glyph is 25 high, so 24 is its last row.
    EXPECT_EQ(glyph.pixelColor(0, 24).alpha(), 0) << "the corner colour is transparent";
}

// --- Error box and locale notice -------------------------------------------------------

TEST(ErrorBox, FullStopRule)
{
    // The last character decides. A code above 2E hex, the full stop's own, gets a stop added;
    // that one and those below it don't. So "a/b/" ends in "/." while "Teil-" stays as it is, and
    // an empty message stays empty.
    const struct {
        const char* message;
        const char* text;
    } cases[] = {
        {"Stream-Write-Fehler", "Stream-Write-Fehler."},
        {"schon da.", "schon da."},
        {"Achtung!", "Achtung!"}, // 21 hex
        {"Teil-", "Teil-"},       // 2D hex
        {"a/b/", "a/b/."},        // 2F hex: above
        {"Kapazität", "Kapazität."},
        {"Größe ü", "Größe ü."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.text)) << c.message;
}

TEST(ErrorBox, RealBoxIsCriticalWithOneOkAndTheTitle)
{
    // With no presenter set, the real message box is shown.
    SetErrorBoxPresenter({});
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QAbstractButton*> buttons;
    // Set up before RunCommand, which doesn't return while the box is open. The lambda reads the
    // box from inside its event loop and then presses OK to end it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        const QList<QAbstractButton*> shown = box->buttons();
        buttons.assign(shown.begin(), shown.end());
        box->button(QMessageBox::Ok)->click();
    });
    // RunCommand catches the exception and shows its text. The message comes without a full stop
    // and gets one by the rule tested above.
    RunCommand(nullptr, [] { throw std::runtime_error("Datei /x kann nicht erstellt werden"); });
    EXPECT_EQ(title, QStringLiteral("Tallora"));
    EXPECT_EQ(text, QStringLiteral("Datei /x kann nicht erstellt werden."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    // Only the number is used: the box is closed by now, so the pointers must not be followed.
    EXPECT_EQ(buttons.size(), 1u);
}

TEST(ErrorBox, OutOfMemoryInGerman)
{
    std::vector<QString> texts;
    // The presenter refers to the local `texts`, so it is taken out again before this test ends.
    SetErrorBoxPresenter([&](const QString& text, const QString&, QWidget*) { texts.push_back(text); });
    // The exception's own text isn't shown; this type has a fixed message.
    RunCommand(nullptr, [] { throw std::bad_alloc(); });
    RunCommand(nullptr, [] {}); // no error: no box
    SetErrorBoxPresenter({});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], QStringLiteral("Zu wenig Arbeitsspeicher."));
}

// Sets an environment variable for the scope of the object.
class ScopedEnv {
public:
    // The old value is copied, because setenv may invalidate what getenv returned. The name is
    // kept only as a pointer and must outlive the object; the callers pass literals. The locale
    // itself isn't touched here, so a changed separator can only come from the notice.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        // A variable that was not set before is removed again, which is not the same as setting it
        // to an empty value.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        // Reads the numeric locale from the restored environment, so the later tests don't go on
        // with this one's.
        std::setlocale(LC_NUMERIC, "");
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LocaleNotice, ReadsTheSeparatorAgainBetweenCommands)
{
    // The attempt both asks whether the locale exists and, if it does, switches to it. The call
    // after the skip takes that back.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (tools/install-deps.sh test makes it)";
    std::setlocale(LC_NUMERIC, "");
    // LC_ALL goes before LC_NUMERIC and LANG, so this one variable is enough whatever else is set.
    ScopedEnv env("LC_ALL", "de_DE.UTF-8");
    // Differs from the German comma, so the change can be seen when it comes.
    SetDecimalSeparator('.');

    // During a command the notice waits for its end.
    char inside = 0;
    RunCommand(nullptr, [&] {
        QEvent notice(QEvent::LocaleChange);
        // sendEvent delivers at once, so `inside` is read after the notice has been handled and
        // still shows the point: the command keeps one separator from start to end.
        QApplication::sendEvent(qApp, &notice);
        inside = DecimalSeparator();
    });
    EXPECT_EQ(inside, '.');
    EXPECT_EQ(DecimalSeparator(), ',');

    // Between commands it takes effect at once.
    {
        // Remembers the German value set above and puts it back at the end of the block, before
        // the outer object restores the value from before the test.
        ScopedEnv c("LC_ALL", "C");
        QEvent notice(QEvent::LocaleChange);
        QApplication::sendEvent(qApp, &notice);
        EXPECT_EQ(DecimalSeparator(), '.');
    }
}

TEST(FormFont, ElevenPixelsThroughASubstitute)
{
    const QFont font = FormFont();
    EXPECT_EQ(font.pixelSize(), 11);
    const QString family = QFontInfo(font).family();
    // Which family comes out depends on the fonts installed, so each of the three is accepted. The
    // requested size of 11 pixels must hold with each of them.
    EXPECT_TRUE(family == "Liberation Sans" || family == "Arial" || family == "DejaVu Sans") << family.toStdString();
    const QString narrow = QFontInfo(QFont(QStringLiteral("Arial Narrow"))).family();
    EXPECT_TRUE(narrow == "Liberation Sans Narrow" || narrow == "DejaVu Sans Condensed" || narrow == "Arial Narrow")
        << narrow.toStdString();
}

} // namespace
} // namespace tallora

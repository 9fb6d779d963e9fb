// SPDX-License-Identifier: GPL-3.0-or-later
// The open and save dialogs, driven on Qt's own file dialog offscreen: what they
// propose, what they accept, and that only a confirmed choice changes their record.

#include "platform/FileDialog.h"
#include "platform/Application.h"
#include "platform/FileAccess.h"
#include "support/FileHelpers.h"
#include "support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <sys/resource.h>
#include "support/Sanitizers.h"

using tallora::FileDialogKind;
using tallora::FileDialogSettings;
using tallora::RunFileDialog;

namespace {

// One QApplication for the test program. Qt's file dialog keeps its history in the
// user's configuration folder: the tests give it a private one, and a private runtime
// folder, made before the application and removed after it. No desktop is named, so
// Qt's own dialog is the one shown, not a desktop's.
class DialogTestApp : public tallora::test::QtTestApp<QApplication> {
public:
    void SetUp() override
    {
        for (auto [variable, folder] : {std::pair{"XDG_CONFIG_HOME", &configDir_}, {"XDG_RUNTIME_DIR", &runtimeDir_}}) {
            std::string pattern = (std::filesystem::temp_directory_path() / "tallora-dlg-config-XXXXXX").string();
            if (::mkdtemp(pattern.data())) { // mode 0700
                *folder = pattern;
                ::setenv(variable, folder->c_str(), 1);
            }
        }
        ::unsetenv("XDG_CURRENT_DESKTOP");
        QtTestApp::SetUp();
    }
    void TearDown() override
    {
        QtTestApp::TearDown();
        std::error_code ec;
        for (const std::string* folder : {&configDir_, &runtimeDir_})
            if (!folder->empty())
                std::filesystem::remove_all(*folder, ec);
    }

private:
    std::string configDir_;
    std::string runtimeDir_;
};
::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new DialogTestApp);

// What the test saw of the dialog before acting on it.
struct Seen {
    bool shown = false;
    bool promptShown = false;
    QFileDialog::AcceptMode acceptMode{};
    QFileDialog::FileMode fileMode{};
    bool native = true;
    bool confirmsOverwrite = true;
    Qt::WindowModality modality = Qt::NonModal;
    QStringList nameFilters;
    QString selectedFilter;
    QString directory;
    QString proposedName;
    QString defaultSuffix;
    QPoint position;
    QPoint expectedPosition;
};

// Runs the dialog with a person's part played by act(dialog), which types, picks and
// confirms or cancels (queued, so that a question box it raises still gets ticks). A
// question box popping up is noted and answered "No".
bool Drive(FileDialogSettings& settings, QWidget* owner, Seen& seen, const std::function<void(QFileDialog&)>& act)
{
    QTimer timer;
    timer.setInterval(5);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.promptShown = true;
            box->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        // After a question, or when act() did not close it: end it as a cancel.
        if (seen.promptShown || ++ticks > 1000) {
            dialog->reject();
            return;
        }
        if (seen.shown)
            return;
        seen.shown = true;
        seen.acceptMode = dialog->acceptMode();
        seen.fileMode = dialog->fileMode();
        seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        seen.modality = dialog->windowModality();
        seen.nameFilters = dialog->nameFilters();
        seen.selectedFilter = dialog->selectedNameFilter();
        seen.directory = dialog->directory().absolutePath();
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            seen.proposedName = edit->text();
        seen.defaultSuffix = dialog->defaultSuffix();
        seen.position = dialog->frameGeometry().topLeft();
        seen.expectedPosition =
            tallora::FileDialogPlacement(owner->window()->screen()->geometry(), dialog->frameGeometry().size());
        act(*dialog);
    });
    timer.start();
    return RunFileDialog(settings, owner);
}

void Type(QFileDialog& dialog, const QString& name)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// Types the name key by key into the focused name field, as a person does (the dialog's
// completion then acts as it does for a person).
void TypeKeys(QFileDialog& dialog, const QString& name)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, name);
}

// The name field completes from the dialog's listing of the folder, which Qt reads on a
// thread of its own: waits until at least that many of the folder's files are listed, so
// that a busy machine does not see a name typed before there is anything to complete.
void WaitForListing(QFileDialog& dialog, const QString& dir, int files)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(dir)) >= files; }, 3000))
        << "the folder's listing did not come";
}

void PickFilter(QFileDialog& dialog, int index)
{
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallora-dlg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = QString::fromStdString(pattern);
        main_.resize(400, 300);
        main_.show();
        main_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main_));
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_.toStdString(), ec);
    }
    QString In(const QString& name) const { return dir_ + QLatin1Char('/') + name; }

    QString dir_;
    QWidget main_;
};

TEST_F(FileDialogTest, OpenDialogAcceptsAMissingNameAndTakesTheFilterEntryOfThatMoment)
{
    FileDialogSettings open; // Kind Open, FilterIndex 1, FileName empty
    Seen seen;
    const bool chosen = Drive(open, &main_, seen, [&](QFileDialog& d) {
        d.setDirectory(dir_);
        Type(d, QStringLiteral("fehlt"));
        PickFilter(d, 1);
        QMetaObject::invokeMethod(&d, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile);
    EXPECT_FALSE(seen.native);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen.nameFilters,
              (QStringList{QStringLiteral("Textdateien (*.txt)"), QStringLiteral("Alle Dateien (*)")}));
    EXPECT_EQ(seen.selectedFilter, QStringLiteral("Textdateien (*.txt)"));
    EXPECT_EQ(seen.defaultSuffix, QStringLiteral("txt"));
    EXPECT_EQ(seen.position, seen.expectedPosition);

    EXPECT_TRUE(chosen);
    EXPECT_EQ(open.FileName, In(QStringLiteral("fehlt.txt"))); // completed with .txt
    EXPECT_EQ(open.FilterIndex, 2);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main_, 2000)); // active again
}

TEST_F(FileDialogTest, CancelChangesNothingAndTheNextOpeningProposesTheSame)
{
    FileDialogSettings open;
    open.FileName = In(QStringLiteral("liste.txt"));
    open.FilterIndex = 2;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Seen seen;
        const bool chosen = Drive(open, &main_, seen, [&](QFileDialog& d) {
            Type(d, QStringLiteral("anders.txt"));
            PickFilter(d, 0);
            d.reject();
        });
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.directory, dir_);
        EXPECT_EQ(seen.proposedName, QStringLiteral("liste.txt"));
        EXPECT_EQ(seen.selectedFilter, QStringLiteral("Alle Dateien (*)"));
        EXPECT_FALSE(chosen);
        EXPECT_EQ(open.FileName, In(QStringLiteral("liste.txt")));
        EXPECT_EQ(open.FilterIndex, 2);
    }
}

TEST_F(FileDialogTest, SaveDialogReplacesAnExistingFileWithoutAskingAndKeepsItsOwnRecord)
{
    const QString existing = In(QStringLiteral("alt.txt"));
    std::ofstream(existing.toStdString()) << "alt";
    FileDialogSettings open;
    open.FileName = In(QStringLiteral("quelle.txt"));
    FileDialogSettings save;
    save.Kind = FileDialogKind::Save;

    Seen seen;
    const bool chosen = Drive(save, &main_, seen, [&](QFileDialog& d) {
        d.setDirectory(dir_);
        Type(d, QStringLiteral("alt.txt"));
        QMetaObject::invokeMethod(&d, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptSave);
    EXPECT_FALSE(seen.confirmsOverwrite);
    EXPECT_EQ(seen.proposedName, QString()); // empty until the first save
    EXPECT_EQ(seen.position, seen.expectedPosition);
    EXPECT_FALSE(seen.promptShown);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(save.FileName, existing);
    EXPECT_EQ(save.FilterIndex, 1);

    // The open dialog still proposes its own last name, and the save dialog its own.
    Seen openSeen, saveSeen;
    Drive(open, &main_, openSeen, [](QFileDialog& d) { d.reject(); });
    Drive(save, &main_, saveSeen, [](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(openSeen.proposedName, QStringLiteral("quelle.txt"));
    EXPECT_EQ(saveSeen.proposedName, QStringLiteral("alt.txt"));
    EXPECT_EQ(saveSeen.directory, dir_);
}

TEST_F(FileDialogTest, AReplacedRunnerIsUsedInsteadOfTheDialog)
{
    FileDialogSettings save;
    save.Kind = FileDialogKind::Save;
    int calls = 0;
    tallora::SetFileDialogRunner([&](FileDialogSettings& s, QWidget* owner) {
        ++calls;
        EXPECT_EQ(owner, &main_);
        s.FileName = QStringLiteral("/tmp/gewaehlt.txt");
        return true;
    });
    EXPECT_TRUE(RunFileDialog(save, &main_));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(save.FileName, QStringLiteral("/tmp/gewaehlt.txt"));
    tallora::SetFileDialogRunner({});

    Seen seen; // the real dialog again
    EXPECT_FALSE(Drive(save, &main_, seen, [](QFileDialog& d) { d.reject(); }));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(calls, 1);
}

// A typed name without a dot: the open dialog opens an existing file as typed and adds
// ".txt" only when no such file exists; the save dialog completes it unless the file
// exists as typed and the selected filter lists it.
TEST_F(FileDialogTest, TypedNamesWithoutAnExtensionAreCompletedOnlyWhenNoSuchFileIsMeant)
{
    for (const char* name : {"README", "daten.txt", "beides", "beides.txt"})
        std::ofstream(In(QString::fromLatin1(name)).toStdString()) << "1\n";
    const struct {
        FileDialogKind kind;
        const char* typed;
        int filter;         // 0 Textdateien, 1 Alle Dateien
        const char* chosen; // nullptr: the name the field shows when confirmed
    } cases[] = {
        {FileDialogKind::Open, "README", 0, "README"},
        {FileDialogKind::Open, "README", 1, "README"},
        {FileDialogKind::Open, "daten", 0, "daten.txt"},
        // Qt's name field may complete "beides" to "beides.txt" as it is typed (whether
        // its completer gets to it depends on the platform and the machine's pace): what
        // the field shows when the dialog is confirmed is what is opened, either way.
        {FileDialogKind::Open, "beides", 1, nullptr},
        {FileDialogKind::Open, "fehlt", 1, "fehlt.txt"},
        {FileDialogKind::Open, "README.txt", 0, "README.txt"}, // typed with its suffix
        // Saving completes every name without a dot, whatever the filter: an existing
        // README is never replaced by a name that did not spell it out.
        {FileDialogKind::Save, "README", 1, "README.txt"},
        {FileDialogKind::Save, "README", 0, "README.txt"},
        {FileDialogKind::Save, "beides", 1, "beides.txt"},
        {FileDialogKind::Save, "neu", 1, "neu.txt"},
        {FileDialogKind::Save, "neu", 0, "neu.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind == FileDialogKind::Open ? "open " : "save ") + c.typed + " filter " +
                     std::to_string(c.filter));
        FileDialogSettings settings;
        settings.Kind = c.kind;
        Seen seen;
        QString shownAtAccept;
        const bool chosen = Drive(settings, &main_, seen, [&](QFileDialog& d) {
            d.setDirectory(dir_);
            PickFilter(d, c.filter);
            WaitForListing(d, dir_, c.filter == 1 ? 4 : 2);
            TypeKeys(d, QString::fromLatin1(c.typed));
            // Queued before the confirmation, so it reads the field as the dialog takes it.
            QMetaObject::invokeMethod(
                &d, [&] { shownAtAccept = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(); },
                Qt::QueuedConnection);
            QMetaObject::invokeMethod(&d, "accept", Qt::QueuedConnection);
        });
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.defaultSuffix, QStringLiteral("txt"));
        EXPECT_TRUE(chosen);
        if (c.chosen) {
            EXPECT_EQ(settings.FileName, In(QString::fromLatin1(c.chosen)));
        } else {
            EXPECT_TRUE(shownAtAccept == QStringLiteral("beides") || shownAtAccept == QStringLiteral("beides.txt"))
                << shownAtAccept.toStdString();
            EXPECT_EQ(settings.FileName, In(shownAtAccept));
        }
    }
}

[[maybe_unused]] long VmSizeBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            break;
        }
    }
    return kb * 1024;
}

// Under an address-space limit that leaves no room for the dialog and its thread, the
// dialog is not shown half-working: RunFileDialog reports the memory message (never
// the capacity message, which is for a text too large for its area), the record stays
// as it was, and with memory back the next opening works. One child process per
// limit; the failure would move with the limit.
TEST_F(FileDialogTest, ADialogThatCannotStartGivesTheMemoryMessageAndTheProgramGoesOn)
{
#ifdef TALLORA_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    for (int headroomMb : {1, 4, 8, 12, 20}) {
        SCOPED_TRACE(std::to_string(headroomMb) + " MiB");
        tallora::test::InFreshProcess({"ok"}, [&]() -> std::string {
            FileDialogSettings open;
            open.FileName = In(QStringLiteral("liste.txt"));
            open.FilterIndex = 2;
            struct rlimit saved {};
            if (::getrlimit(RLIMIT_AS, &saved) != 0)
                return "getrlimit";
            struct rlimit limit = saved;
            limit.rlim_cur = static_cast<rlim_t>(VmSizeBytes() + (static_cast<long>(headroomMb) << 20));
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                return "setrlimit";
            Seen seen;
            std::string message = "<no error>";
            try {
                Drive(open, &main_, seen, [](QFileDialog& d) { d.reject(); });
            } catch (const std::exception& e) {
                message = tallora::ExceptionMessage(e).toStdString();
            }
            ::setrlimit(RLIMIT_AS, &saved);
            std::string out;
            if (message != "Zu wenig Arbeitsspeicher")
                out += "message: " + message + "\n";
            if (seen.shown)
                out += "the dialog was shown\n";
            if (open.FileName != In(QStringLiteral("liste.txt")) || open.FilterIndex != 2)
                out += "the record changed\n";
            Seen again;
            if (Drive(open, &main_, again, [](QFileDialog& d) { d.reject(); }) || !again.shown ||
                again.proposedName != QStringLiteral("liste.txt"))
                out += "the next opening failed\n";
            return out.empty() ? "ok" : out;
        });
    }
#endif
}

// A thread of the dialog that Qt reports as not started while the dialog runs (as it
// does when its address space runs out) ends the dialog with the memory message:
// whatever the dialog shows then is not a working dialog.
TEST_F(FileDialogTest, AThreadThatFailsWhileTheDialogRunsEndsItWithTheMemoryMessage)
{
    FileDialogSettings open;
    open.FileName = In(QStringLiteral("liste.txt"));
    Seen seen;
    std::string message = "<no error>";
    try {
        Drive(open, &main_, seen, [&](QFileDialog& d) {
            Type(d, QStringLiteral("anders.txt"));
            qWarning("QThread::start: Thread creation error (Resource temporarily unavailable)");
        });
    } catch (const std::exception& e) {
        message = tallora::ExceptionMessage(e).toStdString();
    }
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(message, "Zu wenig Arbeitsspeicher");
    EXPECT_EQ(open.FileName, In(QStringLiteral("liste.txt")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Other messages are no failure: the next opening works.
    Seen again;
    EXPECT_FALSE(Drive(open, &main_, again, [](QFileDialog& d) {
        qWarning("some other message");
        d.reject();
    }));
    EXPECT_TRUE(again.shown);
}

TEST(FileDialogPlacement, CentresHorizontallyWithAThirdOfTheFreeHeightAbove)
{
    const struct {
        QRect monitor;
        QSize dialog;
        QPoint expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {600, 400}, {660, 226}},
        {{1920, 0, 1280, 1024}, {601, 401}, {2259, 207}}, // second monitor, odd sizes
        {{0, -768, 1024, 768}, {500, 300}, {262, -612}},  // monitor above the first
        {{0, 0, 100, 100}, {105, 104}, {-2, -1}},         // larger: truncated toward 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tallora::FileDialogPlacement(c.monitor, c.dialog), c.expected)
            << c.monitor.x() << "," << c.monitor.y() << " " << c.dialog.width();
    }
}

TEST(FileDialogNameFilters, BuildsOneEntryPerLabelAndPattern)
{
    EXPECT_EQ(tallora::FileDialogNameFilters(QStringLiteral("Textdateien|*.txt|Alle Dateien|*.*")),
              (QStringList{QStringLiteral("Textdateien (*.txt)"), QStringLiteral("Alle Dateien (*)")}));
    EXPECT_EQ(tallora::FileDialogNameFilters(QStringLiteral("Listen|*.txt;*.csv|Rest")),
              (QStringList{QStringLiteral("Listen (*.txt *.csv)")}));
}

} // namespace

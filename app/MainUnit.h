// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MainUnit: the main window "Brennvik Tallora" and its commands.

#include "app/ColumnChoice.h"
#include "platform/FileDialog.h"
#include "summing/LineScan.h"

#include "ui_MainForm.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallora {

class BackgroundAdd;
class THintMarks;
class TSelectionSum;
class TLineMarks;
struct LineStatuses;
class TScrollCoupling;
class TStatusSummary;

// The main window. Its components are the fields that the layout (MainForm.ui) gives
// it: Panel1 with BitBtnXP1, BitBtnXP2, BitBtnXP3 and PunktCheck; Memo1, Splitter1 and
// Memo2; Panel7 with wwwBtn and Panel8 (AboutBtn, QuitBtn); StatusBar1. OpenDialog1
// and SaveDialog1 are the settings of its two file dialogs.
class TMainForm : public QWidget, public Ui::MainForm {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    FileDialogSettings OpenDialog1;
    FileDialogSettings SaveDialog1;

    // The click handlers. Each runs to its end; errors leave them (the buttons run
    // them through the application's error box).
    void BitBtnXP1Click(QObject* sender); // "Text öffnen..."
    void BitBtnXP2Click(QObject* sender); // "Zahlen speichern..."
    void BitBtnXP3Click(QObject* sender); // "Zahlen addieren..."
    void AboutBtnClick(QObject* sender);  // "Über"
    void QuitBtnClick(QObject* sender);   // "Beenden"
    void wwwBtnClick(QObject* sender);    // the web button

    // What the window shows beside the result list: the marks in Memo1, the coupling
    // of the two areas, the summary in the status bar.
    TLineMarks* Marks() const noexcept { return marks_; }
    TScrollCoupling* Coupling() const noexcept { return coupling_; }
    TStatusSummary* Summary() const noexcept { return summary_; }
    // The hints after an add, the selection's count and total, and the column that
    // "Nur diese Spalte addieren" chose (none: whole lines).
    THintMarks* Hints() const noexcept { return hints_; }
    TSelectionSum* Selection() const noexcept { return selection_; }
    const std::optional<ColumnChoice>& Column() const noexcept { return column_; }
    // Chooses the column (none: whole lines) and adds by it.
    void ChooseColumn(std::optional<ColumnChoice> column);

    // An add over a text of at least this many bytes runs on a thread of its own
    // while the window repaints and shows its progress; a smaller one runs right here.
    static void SetBackgroundAddBytes(std::size_t bytes) noexcept;

    // Opens a file into Memo1 as "Text öffnen..." does after its dialog (the dialog's
    // file name becomes the path): used for a file named on the command line and for
    // one dropped onto the window. A failure goes to the error box.
    void OpenTextFile(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Files dragged over the window may be dropped: one local file is opened into
    // Memo1; several, or an address that is no local file, get an error box once the
    // drop has ended.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // A closing window cancels a long add and waits for its thread.
    void closeEvent(QCloseEvent* event) override;

private:
    // "Zahlen addieren...": false when the closing window cancelled the add.
    bool Add();
    // The adding run of "Zahlen addieren..." on all cores, with the per-line record:
    // puts the result list into the emptied Memo2 and leaves its last piece, with
    // the sum line, in tail. False, Memo2 emptied, when the closing window cancelled it.
    // With reading, the lines are read by the chosen column. afterRun is called once the
    // run is complete (statuses whole), before Memo2 has all of the list: for a long add
    // on the run's thread, so it must not touch the window.
    bool RunAdd(std::string_view text, NumberFormat format, std::string& tail, LineStatuses& statuses,
                const std::function<void()>& afterRun, const ColumnReading* reading = nullptr);
    // Memo1's menu: its own entries, and on a table the column choice.
    void ShowSourceMenu(const QPoint& pos);
    // The total of Memo1's lines [first, end) as the list writes it, read as the add
    // reads them (empty when they cannot be read so).
    std::string SelectionTotal(std::size_t first, std::size_t end);
    NumberFormat CurrentFormat() const;
    // Loads the file into Memo1 with the busy cursor; a new text drops the marks and
    // makes the result list out of date.
    void LoadSourceFile(const std::string& path);
    // The result list no longer matches Memo1 or the option.
    void MarkOutOfDate();
    void ShowResultsMenu(const QPoint& pos);
    // Window shortcuts, dropping files, accessible names, the window icon, and the
    // sample lines kept out of the undo history.
    void SetUpDesktopIntegration();

    TLineMarks* marks_ = nullptr;
    TScrollCoupling* coupling_ = nullptr;
    TStatusSummary* summary_ = nullptr;
    std::unique_ptr<BackgroundAdd> background_; // a long add beside the event loop
    THintMarks* hints_ = nullptr;
    TSelectionSum* selection_ = nullptr;
    std::optional<ColumnChoice> column_;
    std::shared_ptr<const ColumnReading> reading_; // how the last add read the column (its marks' too)
};

// Registers the pictures of the main window (icon, web button glyph), which live in a
// static library; the main window does it itself, start-up calls it for the icon.
void InitAppResources();

// The outer top-left corner that centres a window of the given outer size on a
// screen: each coordinate (screen size - window size) / 2, truncated, negative as 0.
QPoint CentredOrigin(const QRect& screen, const QSize& outerSize);

// The euro sign as the bytes of the text areas' code page: UTF-8 E2 82 AC, or the
// one byte of a single-byte charset that has it (Windows-1252 80, ISO-8859-15 A4);
// 80 hex, the sign's Windows-1252 byte, for a charset without it.
std::string EuroSignBytes(bool utf8, const QByteArray& charset);

// The caption of the web button: the address without its scheme and final slash.
QString WebAddressCaption(const QString& address);

} // namespace tallora

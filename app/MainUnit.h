#pragma once
// MainUnit: the main window "Brennvik Tallora" and its commands.

#include "platform/FileDialog.h"

#include "ui_MainForm.h"

#include <QWidget>

#include <string>

namespace tallora {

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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Opens a file into Memo1 as "Text öffnen..." does after its dialog (the dialog's
    // file name becomes the path): used for a file named on the command line and for
    // one dropped onto the window. A failure goes to the error box.
    void OpenTextFile(const QString& path);

protected:
    // A local file dragged over the window may be dropped; it is opened into Memo1.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Window shortcuts, dropping files, accessible names, the window icon, and the
    // sample lines kept out of the undo history.
    void SetUpDesktopIntegration();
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

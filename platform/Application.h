#pragma once
// The application object's part that the program relies on: the title, the error box
// for errors leaving a command handler, and the notice of changed regional settings.

#include <QFont>
#include <QString>
#include <functional>
#include <exception>

class QWidget;

namespace tallora {

// The text of the error box: the message, with "." appended when its last character
// has a code above 2E hex.
QString ErrorBoxText(const QString& message);

// Shows the modal error box: caption = application title ("Tallora"), stop icon, one OK.
void ShowErrorBox(const QString& message, QWidget* parent = nullptr);

// Runs a command handler; an error leaving it reaches the error box, and the program
// goes on.
void RunCommand(QWidget* parent, const std::function<void()>& handler);

// What ShowErrorBox shows: replaceable in tests (empty: the real message box).
using ErrorBoxPresenter = std::function<void(const QString& text, const QString& caption, QWidget* parent)>;
void SetErrorBoxPresenter(ErrorBoxPresenter presenter);

// Font substitutes for the layout fonts that this system lacks ("MS Sans Serif",
// "Arial Narrow"); call once after the QApplication exists.
void InstallFontSubstitutes();

// The form font of both windows: "MS Sans Serif", 11 pixels (8 points at 96 dpi),
// through its substitute.
QFont FormFont();

} // namespace tallora

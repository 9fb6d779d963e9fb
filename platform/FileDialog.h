#pragma once
// The open and save dialogs of the main window.

#include <QString>
#include <functional>

class QWidget;

namespace tallora {

enum class FileDialogKind { Open, Save };

// The settings record of one dialog (OpenDialog1, SaveDialog1).
struct FileDialogSettings {
    FileDialogKind Kind = FileDialogKind::Open;
    QString DefaultExt = QStringLiteral("txt");
    QString Filter = QStringLiteral("Textdateien|*.txt|Alle Dateien|*.*");
    int FilterIndex = 1;  // 1-based
    QString FileName;     // full path of the last confirmed choice
};

// Shows the dialog modally over the program, placed on the owner's monitor. On
// confirmation FileName and FilterIndex take the choice and the result is true.
bool RunFileDialog(FileDialogSettings& dialog, QWidget* owner);

// What RunFileDialog shows: replaceable so tests need no person. The runner gets the
// dialog record and the owner, and gives true with the choice written into the record.
using FileDialogRunner = std::function<bool(FileDialogSettings&, QWidget*)>;
void SetFileDialogRunner(FileDialogRunner runner); // empty: the real dialog

} // namespace tallora

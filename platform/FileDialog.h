// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The open and save dialogs of the main window.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace tallora {

enum class FileDialogKind { Open, Save };

// The settings record of one dialog (OpenDialog1, SaveDialog1).
struct FileDialogSettings {
    FileDialogKind Kind = FileDialogKind::Open;
    QString DefaultExt = QStringLiteral("txt");
    QString Filter = QStringLiteral("Textdateien|*.txt|Alle Dateien|*.*");
    int FilterIndex = 1; // 1-based
    QString FileName;    // full path of the last confirmed choice
};

// Shows the dialog modally over the program, placed on the owner's monitor. On
// confirmation FileName and FilterIndex take the choice and the result is true. A
// typed name without a dot gets the default extension: when saving always, whatever
// the filter and also when a file of that name exists; when opening unless it names
// an existing file as typed. Throws std::bad_alloc (the memory message) when the
// dialog cannot start or run for lack of memory or threads; nothing changes then.
bool RunFileDialog(FileDialogSettings& dialog, QWidget* owner);

// What RunFileDialog shows: replaceable so tests need no person. The runner gets the
// dialog record and the owner, and gives true with the choice written into the record.
using FileDialogRunner = std::function<bool(FileDialogSettings&, QWidget*)>;
void SetFileDialogRunner(FileDialogRunner runner); // empty: the real dialog

// The dialog's filter entries from a "Label|pattern|Label|pattern" string, in the form
// "Label (pattern)"; "*.*" lists every file ("*"), ";" separates several patterns.
QStringList FileDialogNameFilters(const QString& filter);

// Where a dialog of the given (frame) size goes on a monitor: horizontally centred,
// a third of the free height above it, both divisions truncating.
QPoint FileDialogPlacement(const QRect& monitor, const QSize& dialog);

} // namespace tallora

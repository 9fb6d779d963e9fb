#include "platform/FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace tallora {

namespace {

FileDialogRunner& Runner() {
    static FileDialogRunner runner;
    return runner;
}

QString PatternList(const QString& patterns) {
    QStringList out;
    for (QString pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        // "*.*" means every file; on this system it would miss names without a dot.
        if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        if (!pattern.isEmpty()) out << pattern;
    }
    return out.join(QLatin1Char(' '));
}

class PlaceOnShow : public QObject {
public:
    explicit PlaceOnShow(QScreen* screen) : screen_(screen) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && screen_) {
            auto* widget = static_cast<QWidget*>(watched);
            widget->move(FileDialogPlacement(screen_->geometry(), widget->frameGeometry().size()));
        }
        return false;
    }

private:
    QPointer<QScreen> screen_;
};

bool RunQtFileDialog(FileDialogSettings& settings, QWidget* owner) {
    QFileDialog dialog(owner ? owner->window() : nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(settings.Kind == FileDialogKind::Open ? QFileDialog::AcceptOpen
                                                               : QFileDialog::AcceptSave);
    // Also for opening: a typed name of a missing file is accepted (the load then
    // reports it). One file only.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    dialog.setWindowModality(Qt::ApplicationModal);

    QString suffix = settings.DefaultExt;
    while (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);

    const QStringList filters = FileDialogNameFilters(settings.Filter);
    dialog.setNameFilters(filters);
    if (settings.FilterIndex >= 1 && settings.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(settings.FilterIndex - 1));

    if (!settings.FileName.isEmpty()) {
        const QFileInfo proposed(settings.FileName);
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
    }

    // Placed on the owner's monitor (the primary one without an owner) once it is
    // shown, when its layout has given it its final size.
    QScreen* screen = owner ? owner->window()->screen() : QGuiApplication::primaryScreen();
    PlaceOnShow placer(screen);
    dialog.installEventFilter(&placer);

    QPointer<QWidget> previous = QApplication::activeWindow();
    const int result = dialog.exec();
    if (previous) previous->activateWindow();

    if (result != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
    settings.FileName = QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath());
    const qsizetype entry = filters.indexOf(dialog.selectedNameFilter());
    if (entry >= 0) settings.FilterIndex = static_cast<int>(entry) + 1;
    return true;
}

} // namespace

QStringList FileDialogNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << parts.at(i) + QStringLiteral(" (") + PatternList(parts.at(i + 1)) +
                       QLatin1Char(')');
    return entries;
}

QPoint FileDialogPlacement(const QRect& monitor, const QSize& dialog) {
    // Integer division in C++ truncates toward zero, also for a dialog larger than
    // the monitor.
    return {monitor.left() + (monitor.width() - dialog.width()) / 2,
            monitor.top() + (monitor.height() - dialog.height()) / 3};
}

void SetFileDialogRunner(FileDialogRunner runner) {
    Runner() = std::move(runner);
}

bool RunFileDialog(FileDialogSettings& dialog, QWidget* owner) {
    if (Runner()) return Runner()(dialog, owner);
    return RunQtFileDialog(dialog, owner);
}

} // namespace tallora

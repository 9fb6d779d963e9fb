// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileDialog.h"

#include "platform/FileAccess.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace tallora {

namespace {

FileDialogRunner& Runner()
{
    static FileDialogRunner runner;
    return runner;
}

QString PatternList(const QString& patterns)
{
    QStringList out;
    for (QString pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        // "*.*" means every file; on this system it would miss names without a dot.
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        if (!pattern.isEmpty())
            out << pattern;
    }
    return out.join(QLatin1Char(' '));
}

// Places the dialog when it is shown, and notes that it was.
class PlaceOnShow : public QObject {
public:
    explicit PlaceOnShow(QScreen* screen) : screen_(screen) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            shown_ = true;
            if (screen_) {
                auto* widget = static_cast<QWidget*>(watched);
                widget->move(FileDialogPlacement(screen_->geometry(), widget->frameGeometry().size()));
            }
        }
        return false;
    }
    bool Shown() const { return shown_; }

private:
    QPointer<QScreen> screen_;
    bool shown_ = false;
};

// Qt's dialog completes every typed name without a dot with the default suffix, also a
// name that exists as typed. When opening, this one keeps the name as typed when it
// names an existing file ("README" opens README). When saving every name without a
// dot is completed, whatever the filter and whether or not such a file exists
// ("README" saves README.txt), so no file is replaced that the name did not spell out.
class TallFileDialog : public QFileDialog {
public:
    explicit TallFileDialog(QWidget* parent) : QFileDialog(parent) {}

    // The file the user named as typed, when it exists and is opened as is; else empty.
    const QString& ExistingAsTyped() const { return existingAsTyped_; }

    void accept() override
    {
        // The name in the dialog's name field, as the user typed it or as a click on a
        // file put it there (Qt's own dialog; the selection that its completion makes
        // in the list may name another file that begins the same).
        existingAsTyped_.clear();
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        if (acceptMode() == AcceptOpen && !typed.isEmpty() && !typed.contains(QLatin1Char('"')) &&
            !typed.startsWith(QLatin1Char('~'))) {
            const QString path = QDir(directory().absolutePath()).absoluteFilePath(typed);
            if (QFileInfo(path).isFile())
                existingAsTyped_ = path;
        }
        QFileDialog::accept();
    }

private:
    QString existingAsTyped_;
};

// Whether address space for the room and a new thread can still be had. Qt's file
// dialog lists folders through threads of its file system model; when one cannot be
// started (no address space left for its stack, no processes left) the dialog opens
// with a dead list or silently not at all, and when the memory for its widgets runs
// out it fails inside Qt's event handling. Asked before the dialog is made (with room
// for the dialog itself) and again once it is made, before it is shown.
bool RoomAndThreadCanBeHad(std::size_t roomBytes)
{
    if (roomBytes > 0) {
        void* room = ::mmap(nullptr, roomBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (room == MAP_FAILED)
            return false;
        ::munmap(room, roomBytes);
    }
    try {
        std::unique_ptr<QThread> probe(QThread::create([] {}));
        probe->start();
        const bool started = probe->isRunning() || probe->isFinished();
        if (started)
            probe->wait();
        return started;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Notes Qt's report of a thread that could not be started (the dialog's own threads
// start while it is made and while it runs) and then ends the dialog, which could not
// work and might not even show. Qt's messages still go where they went before.
class ThreadFailureWatch {
public:
    ThreadFailureWatch() : previous_(qInstallMessageHandler(&Handle)) { active_ = this; }
    ~ThreadFailureWatch()
    {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    ThreadFailureWatch(const ThreadFailureWatch&) = delete;
    ThreadFailureWatch& operator=(const ThreadFailureWatch&) = delete;

    void Watch(QDialog* dialog) { dialog_ = dialog; }
    bool Failed() const { return failed_.load(); }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        ThreadFailureWatch* watch = active_;
        if (watch && message.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
            watch->failed_.store(true);
            if (QDialog* dialog = watch->dialog_)
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
        if (watch && watch->previous_) {
            watch->previous_(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        }
    }

    static inline ThreadFailureWatch* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QPointer<QDialog> dialog_;
    std::atomic<bool> failed_{false};
};

bool RunQtFileDialog(FileDialogSettings& settings, QWidget* owner)
{
    // Short of memory or threads: the memory message (std::bad_alloc), as for any
    // allocation that fails in a command.
    if (!RoomAndThreadCanBeHad(std::size_t{32} << 20))
        throw std::bad_alloc();
    ThreadFailureWatch threads;
    TallFileDialog dialog(owner ? owner->window() : nullptr);
    threads.Watch(&dialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(settings.Kind == FileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Also for opening: a typed name of a missing file is accepted (the load then
    // reports it). One file only.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    dialog.setWindowModality(Qt::ApplicationModal);

    QString suffix = settings.DefaultExt;
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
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

    // Made, but its threads may have failed to start meanwhile: then it is not shown.
    if (threads.Failed() || !RoomAndThreadCanBeHad(0))
        throw std::bad_alloc();
    QPointer<QWidget> previous = QApplication::activeWindow();
    const int result = dialog.exec();
    if (previous)
        previous->activateWindow();
    // A dialog whose threads failed, or that ended without ever being shown, could not
    // run; whatever it gave is not a choice.
    if (threads.Failed() || !placer.Shown())
        throw std::bad_alloc();

    if (result != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    const QString& path = dialog.ExistingAsTyped().isEmpty() ? chosen.first() : dialog.ExistingAsTyped();
    settings.FileName = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const qsizetype entry = filters.indexOf(dialog.selectedNameFilter());
    if (entry >= 0)
        settings.FilterIndex = static_cast<int>(entry) + 1;
    return true;
}

} // namespace

QStringList FileDialogNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << parts.at(i) + QStringLiteral(" (") + PatternList(parts.at(i + 1)) + QLatin1Char(')');
    return entries;
}

QPoint FileDialogPlacement(const QRect& monitor, const QSize& dialog)
{
    // Integer division in C++ truncates toward zero, also for a dialog larger than
    // the monitor.
    return {monitor.left() + (monitor.width() - dialog.width()) / 2,
            monitor.top() + (monitor.height() - dialog.height()) / 3};
}

void SetFileDialogRunner(FileDialogRunner runner)
{
    Runner() = std::move(runner);
}

bool RunFileDialog(FileDialogSettings& dialog, QWidget* owner)
{
    if (Runner())
        return Runner()(dialog, owner);
    return RunQtFileDialog(dialog, owner);
}

} // namespace tallora

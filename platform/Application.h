// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object's part that the program relies on: the title, the error box
// for errors leaving a command handler, and the notice of changed regional settings.

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QString>
#include <cstddef>
#include <functional>
#include <exception>

class QWidget;

namespace tallora {

// The application title: the caption of the error box. "Tallora" unless set.
// SetApplicationTitle also names the application for the platform (application
// name), but sets no display name, so the toolkit appends nothing to window titles.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The text of the error box: the message, with "." appended when its last character
// has a code above 2E hex.
QString ErrorBoxText(const QString& message);

// Shows the modal error box: caption = application title ("Tallora"), stop icon, one OK.
void ShowErrorBox(const QString& message, QWidget* parent = nullptr);

// The message that the error box shows for an exception: what() read as UTF-8, a
// German text for running out of memory.
QString ExceptionMessage(const std::exception& error);

// Runs a command handler; an error leaving it reaches the error box, and the program
// goes on.
void RunCommand(QWidget* parent, const std::function<void()>& handler);

// What ShowErrorBox shows: replaceable in tests (empty: the real message box).
using ErrorBoxPresenter = std::function<void(const QString& text, const QString& caption, QWidget* parent)>;
void SetErrorBoxPresenter(ErrorBoxPresenter presenter);

// Watches for the toolkit's notice of changed regional settings (QEvent::LocaleChange
// sent to the application): the numeric category is first taken anew from the user's
// environment (setlocale(LC_NUMERIC, "")), then refresh runs (the program passes
// RefreshDecimalSeparator). A notice that arrives while a command runs (in a modal
// dialog's loop) takes effect when that command has ended. Call once after the
// QApplication exists; a later call replaces the refresh.
void InstallLocaleChangeNotice(std::function<void()> refresh);

// The character set of the user's locale (nl_langinfo(CODESET)), as it was when
// CaptureSystemCodePage ran. Qt switches LC_CTYPE to UTF-8 while the QApplication is
// being constructed, so call CaptureSystemCodePage after setlocale(LC_ALL, "") and
// before that. Without a capture the current LC_CTYPE is read.
void CaptureSystemCodePage();
QByteArray SystemCodePage();

// Under a finite address-space limit (RLIMIT_AS), keeps the C library's allocator
// to two arenas: by default each thread that allocates reserves an arena of 64 MiB of
// address space of its own, and the toolkit's and the add's threads would take most
// of what the limit allows before the window has any. Likewise new threads get stacks
// of kLimitedThreadStackBytes instead of the stack limit (often 8 MiB, so the add's
// workers alone would reserve some 120 MiB on 15 cores). Without a limit nothing
// changes. Call first thing, before any thread starts.
inline constexpr std::size_t kLimitedThreadStackBytes = std::size_t{2} << 20;
void FitAllocatorToAddressLimit();

// Starts the threads of the toolkit's thread pool, which the raster painter hands
// parts of large fills to and then waits for, once and for the whole run: never
// expiring (with small stacks under an address-space limit), so no later paint
// depends on a thread start that the system may refuse (a task given to a thread that
// cannot start never runs, and the painter would wait for it forever). Where only
// some start, the pool keeps to those. Gives the number of threads running; 0 when
// none could start: the window cannot paint then. Call once after the QApplication
// exists, before the first paint.
int PrepareToolkitThreads();

// Whether this much address space is still free (under RLIMIT_AS): a block of it is
// reserved and given back at once.
bool AddressSpaceLeft(std::size_t bytes);

// The address space still free under RLIMIT_AS: the limit less the process's mapped
// size (what the kernel compares with the limit), read without mapping anything, so
// that threads asking at the same time do not take it from each other or from
// whatever allocates meanwhile. SIZE_MAX without a limit; 0 when the size cannot be
// read.
std::size_t AddressSpaceFree();

// Font substitutes for the layout fonts that this system lacks ("MS Sans Serif",
// "Arial Narrow"); call once after the QApplication exists.
void InstallFontSubstitutes();

// The form font of both windows: "MS Sans Serif", 11 pixels (8 points at 96 dpi),
// through its substitute.
QFont FormFont();

// The program's application object. No exception ever goes through the toolkit's
// event delivery (which does not survive one): an error leaving an event handler is
// caught in notify. While a CommandErrorCatcher is set (a command waiting in an event
// loop of its own), the error goes to it, and the command ends as out of memory;
// otherwise the error box "Zu wenig Arbeitsspeicher." (or the error's text) follows
// once the event is over, one at a time; where not even that can be shown, the line
// goes to standard error.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// What reaches notify's catch while a command runs in an event loop of its own: the
// command's part that can still undo it gets the error (a shortage or any other). Set for the lifetime of the object;
// an inner one takes precedence until it ends.
class CommandErrorCatcher {
public:
    explicit CommandErrorCatcher(std::function<void(std::exception_ptr)> caught);
    ~CommandErrorCatcher();
    CommandErrorCatcher(const CommandErrorCatcher&) = delete;
    CommandErrorCatcher& operator=(const CommandErrorCatcher&) = delete;

    // Hands the error to the command.
    void Take(std::exception_ptr error) const
    {
        if (caught_)
            caught_(std::move(error));
    }

private:
    std::function<void(std::exception_ptr)> caught_;
    CommandErrorCatcher* outer_;
};

// Handles an error that left an event handler as notify does (for handlers run
// outside notify, e.g. in tests). Never throws.
void ReportEscapedError(std::exception_ptr error) noexcept;

} // namespace tallora

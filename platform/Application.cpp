// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: title, error box, locale notice, code page, form font.
#include "platform/Application.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <clocale>
#include <cstdint>
#include <langinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <memory>
#include <new>
#include <utility>

namespace tallora {

namespace {

QString& TitleStore()
{
    static QString title = QStringLiteral("Tallora");
    return title;
}

ErrorBoxPresenter& PresenterStore()
{
    static ErrorBoxPresenter presenter;
    return presenter;
}

// Commands that are running now (more than one while a modal dialog's loop runs a
// handler of another window), and whether a locale notice waits for their end.
int g_commandDepth = 0;
bool g_localeRefreshPending = false;

std::function<void()>& RefreshStore()
{
    static std::function<void()> refresh;
    return refresh;
}

void RefreshFromUserSettings()
{
    // The numeric category set back to the user's default before the symbol is read.
    std::setlocale(LC_NUMERIC, "");
    if (RefreshStore())
        RefreshStore()();
}

class LocaleChangeNotice : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) {
            if (g_commandDepth > 0)
                g_localeRefreshPending = true;
            else
                RefreshFromUserSettings();
        }
        return false; // the toolkit passes the notice on to the widgets as usual
    }
};

// The catcher of a command waiting in an event loop of its own, and whether an error
// box for an error that left an event handler is waiting or showing.
CommandErrorCatcher* g_catcher = nullptr;
bool g_escapedBoxWaiting = false;

constexpr const char* kShortageLine = "tallora: Zu wenig Arbeitsspeicher.\n";

QByteArray& CodePageStore()
{
    static QByteArray codePage;
    return codePage;
}

} // namespace

QString ApplicationTitle()
{
    return TitleStore();
}

void SetApplicationTitle(const QString& title)
{
    TitleStore() = title;
    QCoreApplication::setApplicationName(title);
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > 0x2E)
        return message + QLatin1Char('.');
    return message;
}

void SetErrorBoxPresenter(ErrorBoxPresenter presenter)
{
    PresenterStore() = std::move(presenter);
}

void ShowErrorBox(const QString& message, QWidget* parent)
{
    const QString text = ErrorBoxText(message);
    const QString caption = ApplicationTitle();
    if (PresenterStore()) {
        PresenterStore()(text, caption, parent);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ExceptionMessage(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Zu wenig Arbeitsspeicher");
    return QString::fromUtf8(error.what());
}

void RunCommand(QWidget* parent, const std::function<void()>& handler)
{
    // Keeps the count right on every way out, and applies a locale notice that came in
    // during the command once the outermost command is over.
    struct Depth {
        Depth() { ++g_commandDepth; }
        ~Depth()
        {
            if (--g_commandDepth == 0 && g_localeRefreshPending) {
                g_localeRefreshPending = false;
                RefreshFromUserSettings();
            }
        }
    };
    QPointer<QWidget> owner(parent);
    QString message;
    bool failed = false;
    {
        Depth depth;
        try {
            handler();
        } catch (const std::exception& error) {
            failed = true;
            message = ExceptionMessage(error);
        } catch (...) {
            failed = true;
            message = QStringLiteral("Unbekannter Fehler");
        }
        // The error box runs inside the command, so a notice during it still waits.
        if (failed)
            ShowErrorBox(message, owner.data());
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportEscapedError(std::current_exception());
        return false;
    }
}

CommandErrorCatcher::CommandErrorCatcher(std::function<void(std::exception_ptr)> caught)
    : caught_(std::move(caught)), outer_(g_catcher)
{
    g_catcher = this;
}

CommandErrorCatcher::~CommandErrorCatcher()
{
    g_catcher = outer_;
}

void ReportEscapedError(std::exception_ptr error) noexcept
{
    try {
        if (g_catcher) {
            g_catcher->Take(error);
            return;
        }
        // One box at a time: a paint that fails again while it waits adds nothing.
        if (g_escapedBoxWaiting)
            return;
        QString message = QStringLiteral("Zu wenig Arbeitsspeicher");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message = ExceptionMessage(e);
        } catch (...) {
            message = QStringLiteral("Unbekannter Fehler");
        }
        // The box follows once the event is over: the handler that failed may be a
        // paint, which must not run a dialog's loop.
        g_escapedBoxWaiting = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [message] {
            struct Done {
                ~Done() { g_escapedBoxWaiting = false; }
            } done;
            try {
                ShowErrorBox(message);
            } catch (...) {
                std::fputs(kShortageLine, stderr);
                std::fflush(stderr);
            }
        });
    } catch (...) {
        // Not even the box could be posted (or the message read).
        g_escapedBoxWaiting = false;
        std::fputs(kShortageLine, stderr);
        std::fflush(stderr);
    }
}

void InstallLocaleChangeNotice(std::function<void()> refresh)
{
    RefreshStore() = std::move(refresh);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    static QPointer<LocaleChangeNotice> notice;
    if (notice)
        return;
    notice = new LocaleChangeNotice(app);
    app->installEventFilter(notice);
}

void CaptureSystemCodePage()
{
    CodePageStore() = QByteArray(nl_langinfo(CODESET));
}

QByteArray SystemCodePage()
{
    if (CodePageStore().isEmpty())
        return QByteArray(nl_langinfo(CODESET));
    return CodePageStore();
}

void FitAllocatorToAddressLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    (void)::mallopt(M_ARENA_MAX, 2);
    // The threads that start with the default attributes (std::thread: the add's
    // thread and its workers; the toolkit's threads without a size of their own) need
    // far less than the default stack: the add's workers convert lines of at most 4 KiB.
    pthread_attr_t attr;
    if (::pthread_getattr_default_np(&attr) == 0) {
        std::size_t size = 0;
        if (::pthread_attr_getstacksize(&attr, &size) == 0 && size > kLimitedThreadStackBytes &&
            ::pthread_attr_setstacksize(&attr, kLimitedThreadStackBytes) == 0)
            (void)::pthread_setattr_default_np(&attr);
        ::pthread_attr_destroy(&attr);
    }
}

int PrepareToolkitThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // Under an address-space limit: a fill's part needs little stack, and the default
    // (the stack limit, often 8 MiB) would reserve that much of the limit per thread.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        pool->setStackSize(512u << 10);
    pool->setExpiryTimeout(-1);
    const int wanted = std::max(1, pool->maxThreadCount());
    // Every task holds its thread until all have started (or the wait gives up), so
    // each one takes a thread of its own. A task whose thread failed to start never
    // runs; the shared state outlives it.
    struct Gate {
        QSemaphore started;
        QSemaphore open;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < wanted; ++i) {
        try {
            pool->start([gate] {
                gate->started.release();
                gate->open.acquire();
                gate->open.release();
            });
        } catch (const std::exception&) {
            break;
        }
    }
    // Started threads run their task at once; a second is far beyond what a
    // start takes even on a loaded machine.
    int running = 0;
    if (gate->started.tryAcquire(wanted, 1000))
        running = wanted;
    else
        running = gate->started.available();
    gate->open.release();
    // Fewer threads than asked for: the pool keeps to those and queues the rest of
    // the work for them, instead of starting more.
    if (running < wanted)
        pool->setMaxThreadCount(std::max(1, running));
    return running;
}

std::size_t AddressSpaceFree()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    // The first field of statm: the pages mapped (the kernel's total_vm).
    char text[64];
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    std::size_t pages = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        pages = pages * 10 + static_cast<std::size_t>(*p - '0');
    const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t cap = static_cast<std::size_t>(limit.rlim_cur);
    return used >= cap ? 0 : cap - used;
}

bool AddressSpaceLeft(std::size_t bytes)
{
    void* const block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
        return false;
    ::munmap(block, bytes);
    return true;
}

void InstallFontSubstitutes()
{
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial Narrow"),
                               {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")});
}

QFont FormFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BackgroundAdd.h"

#include "app/StatusSummary.h"
#include "platform/Application.h"

#include <QEventLoop>
#include <QMetaObject>

#include <new>
#include <system_error>
#include <utility>

namespace tallora {

namespace {

// Thrown out of the hand-over on the run's thread once the add is cancelled; the run
// ends there as it ends on an error.
struct AddCancelled {};

} // namespace

BackgroundAdd::BackgroundAdd(TStatusSummary& summary) : summary_(summary)
{
    showProgress_.setSingleShot(true);
    QObject::connect(&tick_, &QTimer::timeout, &summary_,
                     [this] { Guarded([this] { summary_.SetWorkDone(done_.load(std::memory_order_relaxed)); }); });
}

BackgroundAdd::~BackgroundAdd()
{
    Cancel();
}

BackgroundAdd::Outcome BackgroundAdd::Run(const Work& work, std::size_t total, const Take& take)
{
    QEventLoop loop;
    QObject drainTarget;
    take_ = &take;
    error_ = nullptr;
    takeError_ = nullptr;
    cancelled_.store(false);
    done_.store(0, std::memory_order_relaxed);
    pending_.clear();
    drainPosted_.store(false);

    const SumRun::Progress handOver = [this](std::size_t bytesDone, std::string& out) { HandOver(bytesDone, out); };
    // No room for the thread's stack is a thread the system refused.
    if (room_ && !room_(SumRun::ThreadStackBytes())) {
        take_ = nullptr;
        return Outcome::NoThread;
    }
    drainTarget_ = &drainTarget;
    finished_.store(false);
    try {
        worker_ = std::thread([this, &work, &handOver, &loop] {
            try {
                work(handOver);
            } catch (const AddCancelled&) {
            } catch (...) {
                error_ = std::current_exception();
            }
            finished_.store(true);
            // Without memory for the posted quit the loop's watch sees the end.
            try {
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            } catch (...) {}
        });
    } catch (const std::system_error&) {
        drainTarget_ = nullptr;
        take_ = nullptr;
        return Outcome::NoThread;
    } catch (const std::bad_alloc&) {
        drainTarget_ = nullptr;
        take_ = nullptr;
        return Outcome::NoThread;
    }
    loop_ = &loop;
    // Whatever leaves this function (an error below, while memory is short), the run's
    // thread, which uses the locals above, is stopped and joined first.
    struct JoinFirst {
        BackgroundAdd& self;
        ~JoinFirst()
        {
            if (!self.worker_.joinable())
                return;
            self.cancelled_.store(true);
            self.worker_.join();
            self.showProgress_.stop();
            self.tick_.stop();
            if (self.summary_.Working())
                self.summary_.EndWork();
            const std::lock_guard<std::mutex> lock(self.handOverMutex_);
            self.drainTarget_ = nullptr;
            self.loop_ = nullptr;
            self.take_ = nullptr;
        }
    } joinFirst{*this};
    // Ends the loop when the run has ended but its posted quit (or a drain) could not
    // be posted for want of memory.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [this, &loop] {
        if (finished_.load() || takeError_)
            loop.quit();
    });
    watch.start(100);

    // Tied to drainTarget as well, so that it goes with the run on every way out.
    const QMetaObject::Connection begin =
        QObject::connect(&showProgress_, &QTimer::timeout, &drainTarget, [this, total] {
            Guarded([this, total] {
                summary_.BeginWork(QStringLiteral("Zahlen werden addiert..."), total);
                summary_.SetWorkDone(done_.load(std::memory_order_relaxed));
                tick_.start(100);
            });
        });
    showProgress_.start(500);
    // A Cancel from within the loop (a closing window) joins the thread and ends it.
    if (worker_.joinable()) {
        // An error leaving any handler the loop runs (a paint that found no memory)
        // ends the run as an error of taking its pieces does: the add is undone.
        const CommandErrorCatcher catcher([this](std::exception_ptr error) {
            if (!takeError_)
                takeError_ = error;
            cancelled_.store(true);
            if (loop_)
                loop_->quit();
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    Join();
    showProgress_.stop();
    tick_.stop();
    QObject::disconnect(begin);
    if (summary_.Working())
        summary_.EndWork();
    watch.stop();
    // An error while taking the pieces ended the run like a cancel: it is the add's.
    if (takeError_ && !error_)
        error_ = std::exchange(takeError_, nullptr);
    takeError_ = nullptr;
    const bool cancelled = cancelled_.load() && !error_;
    if (!cancelled && !error_) {
        Drain();
        if (takeError_)
            error_ = std::exchange(takeError_, nullptr);
    }
    {
        const std::lock_guard<std::mutex> lock(handOverMutex_);
        drainTarget_ = nullptr;
        pending_.clear();
    }
    loop_ = nullptr;
    take_ = nullptr;
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    return cancelled ? Outcome::Cancelled : Outcome::Done;
}

void BackgroundAdd::HandOver(std::size_t bytesDone, std::string& out)
{
    if (cancelled_.load(std::memory_order_relaxed))
        throw AddCancelled{};
    done_.store(bytesDone, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(handOverMutex_);
        if (pending_.empty()) {
            pending_.swap(out);
        } else {
            scan::AskRoomForSize(room_ ? &room_ : nullptr, pending_, pending_.size() + out.size());
            pending_.append(out);
        }
        out.clear();
    }
    if (!drainPosted_.exchange(true)) {
        try {
            QMetaObject::invokeMethod(
                drainTarget_, [this] { Drain(); }, Qt::QueuedConnection);
        } catch (...) {
            // No memory for the posted drain: the run ends with this error.
            drainPosted_.store(false);
            throw;
        }
    }
}

void BackgroundAdd::Drain()
{
    std::string piece;
    std::size_t bytesDone;
    {
        const std::lock_guard<std::mutex> lock(handOverMutex_);
        piece.swap(pending_);
        bytesDone = done_.load(std::memory_order_relaxed);
        drainPosted_.store(false, std::memory_order_relaxed);
    }
    if (!take_ || cancelled_.load(std::memory_order_relaxed) || takeError_)
        return;
    // Runs in the event loop, which must not see an exception: the error stops the run
    // at its next hand-over and Run gives it to the caller.
    try {
        (*take_)(piece, bytesDone);
    } catch (...) {
        takeError_ = std::current_exception();
        cancelled_.store(true);
        if (loop_)
            loop_->quit();
    }
}

void BackgroundAdd::Guarded(const std::function<void()>& step)
{
    // The event loop must not see an exception (the progress texts need memory too):
    // the error ends the run as an error of taking its pieces does.
    try {
        step();
    } catch (...) {
        if (!takeError_)
            takeError_ = std::current_exception();
        cancelled_.store(true);
        if (loop_)
            loop_->quit();
    }
}

void BackgroundAdd::Cancel()
{
    if (!loop_)
        return;
    cancelled_.store(true);
    Join();
    loop_->quit();
}

void BackgroundAdd::Join()
{
    if (worker_.joinable())
        worker_.join();
}

} // namespace tallora

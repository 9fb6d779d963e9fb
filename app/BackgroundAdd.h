// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A long add on a thread of its own, beside an event loop that repaints the window
// and shows the progress in its status bar but takes no user input.

#include "summing/LineScan.h"
#include "summing/RunRoom.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

class QEventLoop;

namespace tallora {

class TStatusSummary;

class BackgroundAdd {
public:
    explicit BackgroundAdd(TStatusSummary& summary);
    // Cancels a run still going and waits for its thread.
    ~BackgroundAdd();
    BackgroundAdd(const BackgroundAdd&) = delete;
    BackgroundAdd& operator=(const BackgroundAdd&) = delete;

    // The run itself: calls handOver (on its own thread) each time it has results.
    using Work = std::function<void(const SumRun::Progress& handOver)>;
    // Gets the handed-over results on the calling thread, in order, with the input
    // bytes done so far.
    using Take = std::function<void(std::string_view piece, std::size_t bytesDone)>;

    enum class Outcome {
        Done,      // every piece reached take
        Cancelled, // Cancel ended the run at its next hand-over; pieces may be missing
        NoThread,  // no thread could be started; work did not run
    };
    // Runs work on a thread of its own and waits for it in an event loop; each piece
    // reaches take as the loop gets to it, the last one before Run returns. The
    // status bar shows the progress from half a second on (of total bytes; 0 shows
    // only that the add is busy). Rethrows the run's error.
    Outcome Run(const Work& work, std::size_t total, const Take& take);

    // When check is not empty, Run asks it before it starts its thread (with the
    // thread's stack: refused, Run returns NoThread) and before the results waiting
    // for take grow (refused, the run ends with std::bad_alloc). Asked on both threads.
    void CheckRoom(RoomCheck check) { room_ = std::move(check); }

    // Ends a run in progress: it stops at its next hand-over, its thread is joined
    // before Cancel returns, and Run returns false. Nothing when no run is going.
    void Cancel();
    bool Running() const noexcept { return loop_ != nullptr; }

private:
    // Called by the run's thread with the results so far; they wait in pending_.
    void HandOver(std::size_t bytesDone, std::string& out);
    // Gives the waiting results to take_ (on the calling thread).
    void Drain();
    void Join();
    // Runs a step of the loop's own (the progress display); an error in it ends the run.
    void Guarded(const std::function<void()>& step);

    TStatusSummary& summary_;
    RoomCheck room_;
    QTimer showProgress_; // the progress bar after half a second
    QTimer tick_;         // its updates

    // The run in progress.
    QEventLoop* loop_ = nullptr;
    QObject* drainTarget_ = nullptr; // queued drains are dropped with it at the run's end
    const Take* take_ = nullptr;
    std::thread worker_;
    std::exception_ptr error_;     // the run's, set on its thread before it ends
    std::exception_ptr takeError_; // take's, on the calling thread
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::size_t> done_{0};
    // The hand-over: results the run has handed over, not yet taken.
    std::mutex handOverMutex_;
    std::string pending_;
    std::atomic<bool> drainPosted_{false};
};

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#include "summing/SumRun.h"

#include "summing/FieldsWide.h"
#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/LineOrderSum.h"
#include "summing/NumberScan.h"
#include "summing/NumberText.h"
#include "summing/ResultWriter.h"
#include "summing/WideScanDetail.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <pthread.h>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallora {

using scan::AddInLineOrder;
using scan::AskRoomForMore;
using scan::AskRoomForSize;
using scan::LineConverter;
using scan::LineWriter;

namespace {

// The work is handed out in jobs of this size; a run of one job stays on the
// calling thread, as starting threads would cost more than they save.
constexpr std::size_t kDefaultLinesPerJob = 16384;
constexpr std::size_t kDefaultBytesPerJob = 256 * 1024;
// Loaded text is not cut finer than this to spread it over the threads.
constexpr std::size_t kMinBalancedJobBytes = 64 * 1024;
// Job numbers stay below this, so that they fit the 32-bit hand-over counters.
constexpr std::size_t kMaxJobs = std::size_t(1) << 30;

} // namespace

std::vector<std::string> SumLines(const std::vector<std::string>& lines, DecimalMark mark)
{
    const NumberFormat format{mark, DecimalSeparator()};
    const char separator = format.separator;
    std::vector<std::string> result;
    result.reserve(lines.size() + 1);
    double total = 0.0;
    for (const std::string& line : lines) {
        try {
            const double value = ParseNumberText(ExtractNumberText(line, format), separator);
            total = AddToSum(total, value);
            result.push_back(FormatNumber(value, separator));
        } catch (...) {
            result.emplace_back("0");
        }
    }
    result.push_back("Summe: " + FormatNumber(total, separator));
    return result;
}

void SumLineList(const LineList& lines, DecimalMark mark, std::string_view eol, std::string& out, unsigned threads)
{
    SumRun run(NumberFormat{mark, DecimalSeparator()}, eol, threads);
    run.AddLineList(lines, out);
    run.AppendTotal(out);
}

namespace {

// The lines of a line list, jobs of equal line counts.
struct alignas(64) ListSource {          // own cache lines: workers read it, beside the caller's stack
    static constexpr bool kWide = false; // no VisitWide
    const LineList& lines;
    std::size_t count;
    std::size_t jobs;
    const SumRun::LineProgress& progress;
    const SumRun& run;

    template <class F> bool Visit(std::size_t k, F&& f, std::size_t& end) const
    {
        const std::size_t first = count * k / jobs;
        const std::size_t last = count * (k + 1) / jobs;
        for (std::size_t i = first; i < last; ++i)
            f(lines.FullLineAt(i));
        end = last;
        return false;
    }
    void Done(std::size_t, std::string&) const
    {
        if (progress)
            progress(run.LinesDone());
    }
    void LetGo(std::size_t) const noexcept {} // the list stays the caller's
};

// Loaded bytes: job k takes the lines that start in [k, k + 1) * jobBytes and reads
// each of them to its end. A job in which no line starts is empty, so a line that
// spans many jobs is read once, by the job it starts in.
struct alignas(64) LoadedSource {
    static constexpr bool kWide = TALLORA_WIDE_SCAN_BUILT;
    std::string_view text;
    std::size_t jobBytes;
    const SumRun::Progress& progress;
    const SumRun::LetGo& letGo;

    // Job k's bytes: the start of its first line (to or beyond when no line starts in
    // the job) and the end of the job's range, where later jobs' lines start.
    struct JobRange {
        std::size_t first, to;
    };
    JobRange RangeOf(std::size_t k) const noexcept
    {
        const std::size_t from = k * jobBytes;
        const std::size_t to = std::min(text.size(), from + jobBytes);
        return {NextLineStart(text, from, to), to}; // this job's bytes only
    }

#if TALLORA_WIDE_SCAN_BUILT
    // Visit with each line converted by the wide scan and, with kEcho, written
    // (WideLoadedLines: step(value) says whether the result is the value or "0");
    // lines gets the job's line count. For a wide converter.
    template <bool kEcho, class Step>
    TALLORA_WIDE_TARGET bool VisitWide(std::size_t k, LineConverter& converter, LineWriter* writer, Step&& step,
                                       std::size_t& end, std::size_t& lines) const
    {
        const auto [first, to] = RangeOf(k);
        lines = 0;
        if (first >= to)
            return false;
        return scan::wide::WideLoadedLines<kEcho>(text, first, to, converter, writer, step, end, lines);
    }

    // The same for a converter that reads by fields, with a reader that
    // FieldsTakeWideWay accepts (WideFieldLines).
    template <bool kEcho, class Step>
    TALLORA_WIDE_TARGET bool VisitWideFields(std::size_t k, LineConverter& converter, const FieldReader& fields,
                                             LineWriter* writer, Step&& step, std::size_t& end,
                                             std::size_t& lines) const
    {
        const auto [first, to] = RangeOf(k);
        lines = 0;
        if (first >= to)
            return false;
        return scan::wide::WideFieldLines<kEcho>(text, first, to, converter, fields, writer, step, end, lines);
    }
#endif

    template <class F> bool Visit(std::size_t k, F&& f, std::size_t& end) const
    {
        const std::size_t size = text.size();
        const auto [first, to] = RangeOf(k);
        if (first >= to)
            return false;
        const char* const base = text.data();
        const char* const later = base + to; // lines that start here or after: later jobs
        const char* const e = base + size;
        const char* p = base + first;
        for (;;) {
            const char* const brk = FindLineBreakOrNul(p, e);
            if (brk != e && *brk == '\0') {
                if (brk != p)
                    f(std::string_view(p, static_cast<std::size_t>(brk - p)));
                end = static_cast<std::size_t>(brk - base) + 1;
                return true;
            }
            f(std::string_view(p, static_cast<std::size_t>(brk - p)));
            if (brk == e) {
                end = size;
                return false;
            }
            p = SkipLineBreak(brk, e);
            if (p >= later) {
                end = static_cast<std::size_t>(p - base);
                return false;
            }
        }
    }
    void Done(std::size_t end, std::string& out) const
    {
        if (progress)
            progress(end, out);
    }
    void LetGo(std::size_t done) const noexcept
    {
        if (letGo)
            letGo(done);
    }
};

// The results of one job, handed from a worker to the ordering thread.
struct Slot {
    std::vector<double> values;      // kFailed for a line that did not convert
    std::vector<LineRecord> records; // when the run keeps records
    LineNotes notes;                 // when the run keeps notes (rows: when the workers make them)
    NoteCarry carryOut;              // the note maker's carry after the job's last line
    bool rowsMade = false;           // the worker made the rows of the notes
    std::string text;                // the result lines, as if every addition succeeds
    std::exception_ptr error;
    std::size_t end = 0; // text offset behind the job's last line (0: none)
    bool last = false;   // the text ends in this job
    // The hand-over counters on a cache line of their own, away from the data above
    // that one side writes while the other polls. 32 bits: the size futex waits on.
    // A store that is followed by a notify is sequentially consistent: the library's
    // notify skips the wake-up when it reads no waiter in its count, and a release
    // store may still be on its way while that count is read (on x86 a later load
    // passes an earlier store), so a waiter that enters just then sleeps on the old
    // value and is never woken. That hung a run of the tests for minutes.
    alignas(64) std::atomic<std::uint32_t> freeFor{0}; // the job that may fill the slot next
    std::atomic<std::uint32_t> filled{0};              // 1 + the job whose results it holds
    // The link of the slot's next job k: Linked(k) once the carry before it is in
    // carryIn, Left(k) once its worker has noted its lines and left the rest to the
    // job before (anything else: neither yet). The thread that passes job k its
    // carry and job k's worker each put their word over whatever the slot held, with
    // a compare-exchange, so the one who comes second sees the other's word: job k's
    // worker goes on with its carry, or the one who passed it takes the job over (see
    // Workers::FinishRows). carryIn may be written while the slot still holds the job
    // before this one: the ordering thread reads neither, and that job's carry was
    // taken before its own carry was passed on (the links go in job order).
    alignas(64) std::atomic<std::uint32_t> link{0};
    NoteCarry carryIn;
    // The carry before the job, for the worker that makes its rows from the queue
    // (Workers::QueueRows). Written before the job is queued and read once it is
    // taken from there; carryIn may meanwhile get the carry of the slot's next job.
    NoteCarry rowsFrom;
};

constexpr std::uint32_t kNoLink = UINT32_MAX;
constexpr std::uint32_t Linked(std::size_t k) noexcept
{
    return static_cast<std::uint32_t>(2 * k);
}
constexpr std::uint32_t Left(std::size_t k) noexcept
{
    return static_cast<std::uint32_t>(2 * k + 1);
}
// How often a worker looks for its job's carry before it leaves the rest of the job
// to the job before (with a pause between looks).
constexpr int kLinkLooks = 256;

// Jobs a worker may run ahead of the additions. On a busy machine a worker that the
// system stops for a while holds up the additions at its job; the others go on for
// as many jobs as the ring has room for (measured: 4 a worker took 8-12% off the
// all-cores run under load against 2, for about 17 MB more at 15 threads).
constexpr std::size_t kRingPerWorker = 4;

// Freed slots whose sleepers the ordering thread leaves to the workers to wake, at
// most (see Workers::FreeSlot). Measured with 15 workers: 8 took a quarter off the
// time of the run that writes the total alone and left the explain listing's as it
// was; leaving every wake-up to the workers made the explain listing a tenth slower.
constexpr std::size_t kWakeLag = 8;

} // namespace

// The worker threads of a run and the ring of slots they fill. A call of the run is
// one batch of jobs: the calling thread writes the batch, then opens it (a new
// generation in state, with its open bit); the workers join it, take jobs in turn
// and fill the slot of each job once the additions have freed it. To end the batch
// the calling thread closes it and waits until every worker that joined has left,
// so that the next batch starts from a quiet ring. A worker that wakes too late
// finds the batch closed and sleeps again: no batch waits for a sleeping worker.
struct SumRun::Workers {
    struct Batch {
        std::size_t jobs = 0;
        const void* source = nullptr;
        bool (*fill)(const void* source, std::size_t k, LineConverter& converter, Slot& slot,
                     const Batch& batch) = nullptr;
        void (*letGo)(const void* source, std::size_t done) noexcept = nullptr;
        NumberFormat format;
        std::string_view eol;
        const FieldReader* fields = nullptr;
        NoteMaker maker;                 // maker.line null: no notes
        Workers* pool = nullptr;         // for the links of the notes' carry
        bool keepRecords = false;        // into the slot's records
        bool makeRows = false;           // the workers make the rows of the notes
        NoteCarry carry;                 // with makeRows: the carry before the first job
        int linkLooks = 0;               // how often a worker looks for its job's link
        const RoomCheck* room = nullptr; // asked before a slot's buffers grow (null: not)
    };

    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    ~Workers()
    {
        shutdown = true;
        state.store((generation + 1) << 1 | 1);
        state.notify_all();
        for (std::thread& t : threads)
            t.join();
    }

    // done: the generation before the first batch this worker may join.
    void Loop(std::uint32_t done) noexcept
    {
        for (;;) {
            std::uint32_t s = state.load(std::memory_order_acquire);
            if (!(s & 1) || (s >> 1) == done) {
                state.wait(s, std::memory_order_acquire);
                continue;
            }
            // Join, then make sure the batch is still the open one: the calling thread
            // closes a batch before it counts who is in it (both sequentially
            // consistent, so one of the two sees the other).
            busy.fetch_add(1);
            if (state.load() != s) {
                Leave();
                continue;
            }
            done = s >> 1;
            if (shutdown) {
                Leave();
                return;
            }
            Work(s);
            Leave();
        }
    }

    void Work(std::uint32_t open) noexcept
    {
        const Batch b = batch;
        LineConverter converter(b.format, b.fields);
        awake.fetch_add(1);
        struct Asleep { // on every way out: this worker wakes no one any more
            Workers& w;
            const Batch& b;
            ~Asleep()
            {
                while (w.MakeQueuedRows(b)) {}
                w.awake.fetch_sub(1);
                w.WakeOwed();
            }
        } asleep{*this, b};
        for (;;) {
            while (MakeQueuedRows(b)) {}
            const std::size_t k = nextJob.fetch_add(1, std::memory_order_relaxed);
            if (k >= b.jobs || k > lastJob.load(std::memory_order_acquire))
                return; // no more work, or the text ended in an earlier job
            Slot& slot = ring[k % ringSize];
            for (std::uint32_t v;
                 (v = slot.freeFor.load(std::memory_order_acquire)) != static_cast<std::uint32_t>(k);) {
                if (state.load(std::memory_order_acquire) != open)
                    return;
                while (MakeQueuedRows(b)) {}
                if (slot.freeFor.load(std::memory_order_acquire) == static_cast<std::uint32_t>(k))
                    break;
                awake.fetch_sub(1);
                WakeOwed();
                slot.freeFor.wait(v, std::memory_order_acquire);
                awake.fetch_add(1);
            }
            if (k > lastJob.load(std::memory_order_acquire))
                return; // the text may have ended while this worker waited
            if (b.fill(b.source, k, converter, slot, b))
                Publish(k, slot);
            WakeOwed();
            // The text behind the ordering thread is let go here: on that thread, giving
            // pages back (which flushes every core's address cache) took a third of
            // its time in the run that writes the total alone.
            b.letGo(b.source, letGoAt.load(std::memory_order_acquire));
        }
    }

    // The ordering thread has freed the slot of job k (for job k + ringSize). Waking
    // the worker that sleeps on it costs the waker an interrupt to the sleeper's core,
    // which in a virtual machine is a trip through the host: about 10 microseconds,
    // as long as the ordering thread takes to add up a job's values. So the wake-up
    // is left to the workers that are awake, which make it between their jobs
    // (WakeOwed): the sleeper's job is ringSize jobs ahead of the additions and is
    // not needed for a while. The ordering thread makes it itself where no worker is
    // awake, and once kWakeLag freed slots wait for theirs: a worker whose slot is free
    // but who still sleeps leaves its core idle, which costs the runs whose workers
    // are the slower side (long jobs, as the explain listing's).
    //
    // No wake-up is lost: the three stores and loads here and the worker's count
    // going down and its look at owed (WakeOwed) are sequentially consistent. If the
    // ordering thread's look at awake does not see a worker's count go down, that
    // worker's look at owed, which comes after, sees k + 1; and a worker that is
    // awake makes the owed wake-ups after every job, before it sleeps and before it
    // leaves.
    void FreeSlot(std::size_t k, Slot& slot) noexcept
    {
        slot.freeFor.store(static_cast<std::uint32_t>(k + ringSize)); // sequentially consistent: see Slot
        owed.store(k + 1);
        if (awake.load() == 0 || k + 1 - woken.load() >= kWakeLag)
            WakeOwed();
    }

    // Wakes the workers that sleep on the slots freed so far and not woken yet (each
    // slot is claimed once, with a compare-exchange on woken). A slot without a
    // sleeper costs a look at the library's count of waiters.
    void WakeOwed() noexcept
    {
        std::size_t from = woken.load();
        for (;;) {
            const std::size_t to = owed.load();
            if (from >= to)
                return;
            if (woken.compare_exchange_weak(from, to)) {
                for (std::size_t j = std::max(from, to - std::min(to, ringSize)); j < to; ++j)
                    ring[j % ringSize].freeFor.notify_all();
                return;
            }
        }
    }

    // Job k is done (its slot filled): hands it to the ordering thread.
    void Publish(std::size_t k, Slot& slot) noexcept
    {
        if (slot.last) // hand out no job after this one
            for (std::size_t cur = lastJob.load(std::memory_order_relaxed);
                 k < cur && !lastJob.compare_exchange_weak(cur, k, std::memory_order_acq_rel);)
                ;
        slot.filled.store(static_cast<std::uint32_t>(k + 1)); // sequentially consistent: see Slot
        slot.filled.notify_one();
    }

    // For the ordering thread while it waits for the slot of job `waiting`: takes the
    // next job that no worker has taken yet, if its slot is free, and fills it on the
    // calling thread. A job below waiting + ringSize has a free slot (the ordering
    // thread has taken job k - ringSize out of it, or k < ringSize), so the ordering
    // thread never waits for a slot here; a later job would need a slot that only it
    // can free, so it is left to the workers. The job is claimed with a
    // compare-exchange on nextJob, so a worker's fetch_add never hands it out as well.
    // False when there was no such job.
    bool FillPendingJob(std::size_t waiting, LineConverter& converter) noexcept
    {
        std::size_t k = nextJob.load(std::memory_order_relaxed);
        for (;;) {
            if (k >= batch.jobs || k >= waiting + ringSize || k > lastJob.load(std::memory_order_acquire))
                return false;
            if (nextJob.compare_exchange_weak(k, k + 1, std::memory_order_relaxed))
                break;
        }
        Slot& slot = ring[k % ringSize];
        // freeFor == k already: the ordering thread stored it itself (or the batch did),
        // and the worker that filled the slot before published filled (acquired by the
        // ordering thread) after its last write to the slot's data.
        if (!batch.fill(batch.source, k, converter, slot, batch))
            return true; // left to the job before, which hands it over
        if (slot.last)
            for (std::size_t cur = lastJob.load(std::memory_order_relaxed);
                 k < cur && !lastJob.compare_exchange_weak(cur, k, std::memory_order_acq_rel);)
                ;
        // Only the ordering thread waits for filled; it reads it on this thread.
        slot.filled.store(static_cast<std::uint32_t>(k + 1), std::memory_order_relaxed);
        return true;
    }

    // After job k's lines are noted: true with its carry once the job before has
    // passed it (looked for a short while: the job before began earlier and is mostly
    // done by now), false when the worker has left the rest of the job to the job
    // before (see Slot::link), so that no worker ever sleeps on another.
    static bool TakeLink(std::size_t k, Slot& slot, int looks, NoteCarry& carry) noexcept
    {
        for (int i = 0;; ++i) {
            std::uint32_t v = slot.link.load(std::memory_order_acquire);
            if (v == Linked(k)) {
                carry = slot.carryIn;
                return true;
            }
            if (i >= looks) {
                if (slot.link.compare_exchange_strong(v, Left(k), std::memory_order_acq_rel))
                    return false;
                continue; // the carry came meanwhile (v changed only to Linked(k))
            }
#if defined(__SSE2__)
            _mm_pause();
#endif
        }
    }

    // Job k (in slot) has its carry, before: the carry over its lines and the carry
    // passed on to job k + 1; where job k + 1's worker had left it, the same for job
    // k + 1, and so on; then job k's rows. (Job k itself is handed over by the caller,
    // as it would be without notes.) The rows of the jobs taken over here are queued
    // for any thread of the run to make (MakeQueuedRows): made here, they held up the
    // carry of every job after them, whose workers had meanwhile left those jobs too,
    // until one thread made nearly all rows of the run one job after the other.
    void FinishRows(std::size_t k, Slot* slot, const Batch& b, NoteCarry before) noexcept
    {
        Slot* const own = slot;
        const NoteCarry ownBefore = before;
        for (bool taken = false;; taken = true) {
            NoteCarry after = before;
            b.maker.carry(b.maker.context, slot->notes, after);
            slot->carryOut = after;
            if (taken)
                QueueRows(k, *slot, before);
            Slot& next = ring[(k + 1) % ringSize];
            next.carryIn = after;
            std::uint32_t v = next.link.load(std::memory_order_acquire);
            bool left = v == Left(k + 1);
            while (!left && !next.link.compare_exchange_weak(v, Linked(k + 1), std::memory_order_acq_rel))
                left = v == Left(k + 1);
            if (!left)
                break;
            ++k;
            slot = &next;
            before = after;
        }
        MakeRows(*own, b, ownBefore);
    }

    static void MakeRows(Slot& slot, const Batch& b, const NoteCarry& before) noexcept
    {
        if (slot.error)
            return;
        try {
            b.maker.rows(b.maker.context, slot.notes, before);
            slot.rowsMade = true;
        } catch (...) {
            slot.error = std::current_exception();
        }
    }

    // Job k's rows are to be made from before, by whichever thread of the run comes
    // first (MakeQueuedRows), which then hands the job over. Only the thread that
    // passes the carry on queues, and the carry goes from job to job, each link
    // released and acquired (Slot::link): so the queue has one writer at a time, and
    // each sees the last one's writes. A job stays in the ring until it is handed
    // over, so the queue never holds more than ringSize jobs.
    void QueueRows(std::size_t k, Slot& slot, const NoteCarry& before) noexcept
    {
        slot.rowsFrom = before;
        const std::size_t tail = queueTail.load(std::memory_order_relaxed);
        queued[tail % ringSize].store(k, std::memory_order_relaxed);
        queueTail.store(tail + 1, std::memory_order_release);
    }

    // Takes the first job from the queue, makes its rows and hands it over; false
    // when the queue is empty. The job's place in the queue is claimed with a
    // compare-exchange on queueHead; the job read before is the place's until it is
    // claimed, as the place is written again only for a job ringSize later, which
    // cannot be in the ring before this one is handed over.
    bool MakeQueuedRows(const Batch& b) noexcept
    {
        std::size_t head = queueHead.load(std::memory_order_acquire);
        for (;;) {
            if (head >= queueTail.load(std::memory_order_acquire))
                return false;
            const std::size_t k = queued[head % ringSize].load(std::memory_order_relaxed);
            if (queueHead.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel)) {
                Slot& slot = ring[k % ringSize];
                MakeRows(slot, b, slot.rowsFrom);
                Publish(k, slot);
                return true;
            }
        }
    }

    void Leave() noexcept
    {
        if (busy.fetch_sub(1) == 1)
            busy.notify_all();
    }

    void BeginBatch(const Batch& next)
    {
        for (std::size_t i = 0; i < ringSize; ++i) {
            ring[i].freeFor.store(static_cast<std::uint32_t>(i), std::memory_order_relaxed);
            ring[i].filled.store(0, std::memory_order_relaxed);
            ring[i].link.store(kNoLink, std::memory_order_relaxed);
        }
        if (next.makeRows) {
            ring[0].carryIn = next.carry;
            ring[0].link.store(Linked(0), std::memory_order_relaxed);
        }
        batch = next;
        nextJob.store(0, std::memory_order_relaxed);
        lastJob.store(SIZE_MAX, std::memory_order_relaxed);
        owed.store(0, std::memory_order_relaxed);
        woken.store(0, std::memory_order_relaxed);
        letGoAt.store(0, std::memory_order_relaxed);
        queueHead.store(0, std::memory_order_relaxed);
        queueTail.store(0, std::memory_order_relaxed);
        ++generation;
        state.store(generation << 1 | 1);
        state.notify_all();
    }

    // Closes the batch, sends every worker in it out (also those waiting for a slot
    // that will not be freed, when the text ended early or the caller failed) and
    // waits for them.
    void EndBatch() noexcept
    {
        state.store(generation << 1);
        for (std::size_t i = 0; i < ringSize; ++i) {
            ring[i].freeFor.store(UINT32_MAX);
            ring[i].freeFor.notify_all();
        }
        for (std::uint32_t b; (b = busy.load()) != 0;)
            busy.wait(b);
    }

    std::vector<std::thread> threads;
    bool startFailed = false;
    // Written by the calling thread between batches only.
    Batch batch;
    std::unique_ptr<Slot[]> ring;
    std::size_t ringSize = 0;
    std::uint32_t generation = 0;
    bool shutdown = false;
    // The running total while the workers run: the calling thread writes it for every
    // line, so it has a cache line of its own, away from the caller's stack (where the
    // workers read the job source and the caller's line list).
    alignas(64) double total = 0.0;
    // Each counter that threads write during a batch on a cache line of its own, so
    // that writing one never stalls the readers of another or of the fields above.
    alignas(64) std::atomic<std::uint32_t> state{0}; // generation << 1 | open
    alignas(64) std::atomic<std::size_t> nextJob{0};
    alignas(64) std::atomic<std::size_t> lastJob{SIZE_MAX};
    alignas(64) std::atomic<std::uint32_t> busy{0}; // workers in the batch
    // The text offset behind the jobs that the ordering thread has taken (for the
    // batch's letGo). Stored after those jobs' slots were acquired and loaded with
    // acquire: every read of the workers in those jobs happens before the letGo
    // that is given it, also where the caller writes over the bytes.
    alignas(64) std::atomic<std::size_t> letGoAt{0};
    // The wake-ups of FreeSlot: workers in the batch that are not asleep on a slot;
    // 1 + the last job whose slot was freed; 1 + the last job whose slot's sleeper
    // was woken.
    alignas(64) std::atomic<std::uint32_t> awake{0};
    alignas(64) std::atomic<std::size_t> owed{0};
    alignas(64) std::atomic<std::size_t> woken{0};
    // The jobs whose rows wait to be made (QueueRows), ringSize places: the next to
    // take and the next to fill.
    std::unique_ptr<std::atomic<std::size_t>[]> queued;
    alignas(64) std::atomic<std::size_t> queueHead{0};
    alignas(64) std::atomic<std::size_t> queueTail{0};
};

namespace {

// Before a note of line goes into notes: room for one more entry and for note bytes
// of about the line's size (what a note of it holds: a few of its bytes and of its
// result).
void AskRoomForNote(const RoomCheck* room, const LineNotes& notes, std::string_view line)
{
    AskRoomForMore(room, notes.lines);
    AskRoomForSize(room, notes.text, notes.text.size() + line.size() + 64);
}

// A worker's part of job k: scan, convert and write its lines into the slot (without
// kWrite the slot's text stays empty).
// False where the job's rows are left to the job before (Workers::TakeLink), which
// then hands the job over; true when the slot is filled.
template <class Source, bool kRecords, bool kWrite>
bool FillSlot(const void* source, std::size_t k, LineConverter& converter, Slot& slot,
              const SumRun::Workers::Batch& batch)
{
    slot.values.clear();
    slot.records.clear();
    slot.notes.Clear();
    slot.text.clear();
    slot.error = nullptr;
    slot.end = 0;
    slot.last = false;
    slot.rowsMade = false;
    try {
        const RoomCheck* const room = batch.room;
        LineWriter writer(slot.text, batch.format, batch.eol, room);
#if TALLORA_WIDE_SCAN_BUILT
        if constexpr (Source::kWide && !kRecords) {
            const auto keep = [&](double value) {
                AskRoomForMore(room, slot.values);
                slot.values.push_back(value);
                return value == value; // the additions come later
            };
            if (converter.Wide()) {
                std::size_t lines;
                slot.last = static_cast<const Source*>(source)->template VisitWide<kWrite>(k, converter, &writer, keep,
                                                                                           slot.end, lines);
                return true; // (no records, so no notes and no rows to make)
            }
            if (scan::wide::FieldsTakeWideWay(batch.fields)) {
                std::size_t lines;
                slot.last = static_cast<const Source*>(source)->template VisitWideFields<kWrite>(
                    k, converter, *batch.fields, &writer, keep, slot.end, lines);
                return true;
            }
        }
#endif
        slot.last = static_cast<const Source*>(source)->Visit(
            k,
            [&](std::string_view line) {
                double value;
                [[maybe_unused]] LineRecord record;
                [[maybe_unused]] const std::size_t from = writer.Used();
                [[maybe_unused]] char* at = nullptr;
                [[maybe_unused]] std::size_t echoed = 0;
                if constexpr (kWrite) {
                    // the result written with the conversion (the echo), or formatted
                    at = writer.Next();
                    if constexpr (kRecords)
                        value = converter.ConvertEcho(line, record, at, echoed);
                    else
                        value = converter.ConvertEcho(line, at, echoed);
                } else if constexpr (kRecords) {
                    value = converter.Convert(line, record);
                } else {
                    value = converter.ConvertValue(line); // no number text for the writer
                }
                if constexpr (kRecords) {
                    if (batch.keepRecords) {
                        AskRoomForMore(room, slot.records);
                        slot.records.push_back(record);
                    }
                }
                AskRoomForMore(room, slot.values);
                slot.values.push_back(value);
                if constexpr (kWrite) {
                    if (value != value)
                        writer.Failed();
                    else
                        writer.Echoed(at, echoed, value);
                }
                if constexpr (kRecords) {
                    if (batch.maker.line) {
                        AskRoomForNote(room, slot.notes, line);
                        batch.maker.line(batch.maker.context, line, record, converter.Text(), value,
                                         kWrite ? writer.WrittenFrom(from) : std::string_view(), slot.notes);
                    }
                }
            },
            slot.end);
    } catch (...) {
        slot.error = std::current_exception();
    }
    if (batch.makeRows) {
        // The carry comes in from the job before (also after an error, which the
        // ordering thread reports when it comes to this job), goes on to the next job,
        // then the rows; or the job before takes the rest over.
        NoteCarry before;
        if (!SumRun::Workers::TakeLink(k, slot, batch.linkLooks, before))
            return false;
        batch.pool->FinishRows(k, &slot, batch, before);
    }
    return true;
}

} // namespace

SumRun::SumRun(NumberFormat format, std::string_view eol, unsigned threads)
    : format_(format)
    , eol_(eol)
    , threads_(threads == 0 ? AllCores() : threads)
    , linesPerJob_(kDefaultLinesPerJob)
    , bytesPerJob_(kDefaultBytesPerJob)
    , linkLooks_(kLinkLooks)
{}

SumRun::~SumRun() = default;

void SumRun::SetJobSizes(std::size_t linesPerJob, std::size_t bytesPerJob) noexcept
{
    linesPerJob_ = std::max<std::size_t>(1, linesPerJob);
    bytesPerJob_ = std::max<std::size_t>(1, bytesPerJob);
}

void SumRun::KeepRecords(std::vector<LineRecord>* records) noexcept
{
    records_ = records;
}

void SumRun::KeepNotes(const NoteMaker& maker, LineNotes* notes) noexcept
{
    maker_ = notes && maker.line ? maker : NoteMaker{};
    notes_ = maker_.line ? notes : nullptr;
}

void SumRun::NewText() noexcept
{
    ended_ = false;
}

void SumRun::Restart(NumberFormat format) noexcept
{
    format_ = format;
    total_ = 0.0;
    lines_ = 0;
    ended_ = false;
}

unsigned SumRun::WorkerCount() const noexcept
{
    return workers_ ? static_cast<unsigned>(workers_->threads.size()) : 0;
}

std::size_t SumRun::ThreadStackBytes() noexcept
{
    // std::thread starts its threads with the C library's default attributes.
    std::size_t stack = std::size_t{8} << 20;
    pthread_attr_t attr;
    if (::pthread_getattr_default_np(&attr) == 0) {
        std::size_t size = 0;
        if (::pthread_attr_getstacksize(&attr, &size) == 0 && size > 0)
            stack = size;
        ::pthread_attr_destroy(&attr);
    }
    return stack;
}

std::size_t SumRun::ThreadStartBytes() const noexcept
{
    // With a guard page; a job's results take about twice its bytes (values, records,
    // text), and a worker may hold kRingPerWorker of them.
    return ThreadStackBytes() + (std::size_t{64} << 10) + kRingPerWorker * 2 * bytesPerJob_;
}

unsigned SumRun::AllCores() noexcept
{
    // The calling thread is busy too: it orders the results and fills jobs while it
    // waits. With a worker on every core besides, one thread too many shared the cores:
    // at 15 cores, 14 workers took the run from 24.5 to 20.6 ms at 10M lines (the
    // total alone 18.7 to 15.7, the explain listing 108.6 to 95.8). Up to two cores,
    // the workers take every core, as fewer than two would leave the run on one thread.
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0)
        return 1;
    return cores >= 3 ? cores - 1 : cores;
}

bool SumRun::StartWorkers(std::size_t jobs)
{
    if (!workers_)
        workers_ = std::make_unique<Workers>();
    Workers& w = *workers_;
    const std::size_t wanted = std::min<std::size_t>(threads_, jobs);
    while (w.threads.size() < wanted && !w.startFailed) {
        // A thread the system refuses (or no memory for its place in the list), or one
        // the room check refuses, ends the starting: the run goes on with the threads
        // it has.
        if (room_ && !room_(ThreadStartBytes())) {
            w.startFailed = true;
            break;
        }
        try {
            if (w.threads.size() >= threadStartLimit_)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            w.threads.reserve(wanted);
            w.threads.emplace_back([&w, now = w.generation] { w.Loop(now); });
        } catch (...) {
            w.startFailed = true;
        }
    }
    const std::size_t ringSize = kRingPerWorker * w.threads.size();
    if (w.ringSize < ringSize) {
        w.ring.reset();
        w.ringSize = 0;
        w.ring = std::make_unique<Slot[]>(ringSize);
        w.queued = std::make_unique<std::atomic<std::size_t>[]>(ringSize);
        w.ringSize = ringSize;
    }
    return !w.threads.empty();
}

template <class Source> void SumRun::Run(std::size_t jobs, const Source& source, std::string& out)
{
    if (jobs > 1 && threads_ > 1 && StartWorkers(jobs))
        RunOnWorkers(jobs, source, out);
    else if (records_ || notes_)
        writes_ ? RunOnThisThread<true, true>(jobs, source, out) : RunOnThisThread<true, false>(jobs, source, out);
    else
        writes_ ? RunOnThisThread<false, true>(jobs, source, out) : RunOnThisThread<false, false>(jobs, source, out);
}

namespace {

// The wide walks' step on one thread: the line's value added to the running total
// (false where the line failed or the addition overflowed: its result is "0"). A
// value type, so that WideLoadedLines works on a copy of its own (see there) rather
// than through a pointer to the caller's total.
struct AddToTotal {
    double total;
    bool speculative;
    bool operator()(double value) noexcept { return value == value && scan::AddStep(total, value, speculative); }
};

// The wide walk's step on one thread where nothing is written: the values gathered
// and added in line order a batch at a time by AddInLineOrder, which gives the total
// of AddStep line by line (see there; the lines whose addition fails need no "0"
// here, so its list of them is not read). Its result says only whether the value
// converted, which the walk without kEcho does not read (it writes nothing).
struct AddValuesLater {
    static constexpr std::size_t kBatch = 1024;
    double total;
    double* values; // room for kBatch
    std::vector<std::size_t>* failed;
    std::size_t pending = 0;
    bool operator()(double value)
    {
        values[pending] = value;
        if (++pending == kBatch) [[unlikely]]
            Flush();
        return value == value;
    }
    void Flush()
    {
        AddInLineOrder(total, values, pending, *failed);
        pending = 0;
    }
};

} // namespace

template <bool kRecords, bool kWrite, class Source>
void SumRun::RunOnThisThread(std::size_t jobs, const Source& source, std::string& out)
{
    // One thread: scan, convert, add and write line by line. Without kWrite the same
    // steps but the writing: the total, the line count and the records are those of
    // the writing run, as nothing else reads what the writer wrote.
    LineConverter converter(format_, fields_);
    const RoomCheck* const room = room_ ? &room_ : nullptr;
    std::size_t doneUpTo = 0;
    std::vector<std::size_t> failed; // (AddValuesLater's, not read)
    for (std::size_t k = 0; k < jobs; ++k) {
        bool last = false;
        std::size_t end = 0;
        {
            EnsureExtendedPrecision(); // as TryAddToSum checks it for its thread
            const bool speculative = scan::SpeculativeAddHolds();
            LineWriter writer(out, format_, eol_, room);
            bool wide = false; // the job went the wide way
#if TALLORA_WIDE_SCAN_BUILT
            if constexpr (Source::kWide && !kRecords) {
                if (converter.Wide()) {
                    std::size_t lines = 0;
                    if constexpr (!kWrite) {
                        // nothing written: the additions a batch at a time, after the scan
                        alignas(64) double values[AddValuesLater::kBatch];
                        AddValuesLater add{total_, values, &failed};
                        last = source.template VisitWide<false>(k, converter, &writer, add, end, lines);
                        add.Flush();
                        total_ = add.total;
                    } else {
                        AddToTotal add{total_, speculative};
                        last = source.template VisitWide<kWrite>(k, converter, &writer, add, end, lines);
                        total_ = add.total;
                    }
                    lines_ += lines;
                    wide = true;
                } else if (scan::wide::FieldsTakeWideWay(fields_)) {
                    std::size_t lines = 0;
                    AddToTotal add{total_, speculative};
                    last = source.template VisitWideFields<kWrite>(k, converter, *fields_, &writer, add, end, lines);
                    lines_ += lines;
                    total_ = add.total;
                    wide = true;
                }
            }
#endif
            if (!wide)
                last = source.Visit(
                    k,
                    [&](std::string_view line) {
                        ++lines_;
                        double value;
                        LineRecord record;
                        [[maybe_unused]] char* at = nullptr;
                        [[maybe_unused]] std::size_t echoed = 0;
                        if constexpr (kWrite) {
                            // the result written with the conversion (the echo), or formatted
                            at = writer.Next();
                            if constexpr (kRecords)
                                value = converter.ConvertEcho(line, record, at, echoed);
                            else
                                value = converter.ConvertEcho(line, at, echoed);
                        } else if constexpr (kRecords) {
                            value = converter.Convert(line, record);
                        } else {
                            value = converter.ConvertValue(line); // no number text for the writer
                        }
                        const bool converted = value == value;
                        const bool added = converted && scan::AddStep(total_, value, speculative);
                        [[maybe_unused]] const std::size_t from = writer.Used();
                        if constexpr (kWrite) {
                            if (added)
                                writer.Echoed(at, echoed, value);
                            else
                                writer.Failed();
                        }
                        if constexpr (kRecords) {
                            // The record before the addition, as on the workers: where the
                            // addition failed, the record that follows says so.
                            if (notes_) {
                                AskRoomForNote(room, *notes_, line);
                                maker_.line(maker_.context, line, record, converter.Text(), value,
                                            kWrite ? writer.WrittenFrom(from) : std::string_view(), *notes_);
                                notes_->lines.back().failed = converted && !added;
                            }
                            if (converted && !added && record.status != LineStatus::Truncated)
                                record.status = LineStatus::Overflow;
                            if (records_) {
                                AskRoomForMore(room, *records_);
                                records_->push_back(record);
                            }
                        }
                    },
                    end);
        }
        if (last)
            ended_ = true;
        doneUpTo = std::max(doneUpTo, end);
        source.Done(doneUpTo, out);
        source.LetGo(doneUpTo);
        if (last)
            break;
    }
}

template <class Source> void SumRun::RunOnWorkers(std::size_t jobs, const Source& source, std::string& out)
{
    // Workers scan, convert and write the jobs into the ring; this thread takes the
    // slots in job order, adds the values in line order and appends the text. Each
    // slot is handed back and forth through two counters, so no thread wakes another
    // that cannot go on.
    Workers& w = *workers_;
    const std::size_t ringSize = w.ringSize;
    using Fill = decltype(Workers::Batch::fill);
    const Fill fill = records_ || notes_
        ? (writes_ ? Fill{&FillSlot<Source, true, true>} : Fill{&FillSlot<Source, true, false>})
        : (writes_ ? Fill{&FillSlot<Source, false, true>} : Fill{&FillSlot<Source, false, false>});
    const RoomCheck* const room = room_ ? &room_ : nullptr;
    const bool notes = notes_ != nullptr;
    // The workers make the rows where the maker can and no note waits for the maker
    // (the rows would go before it); the batch's first job starts from the notes' carry.
    const bool makeRows = notes && maker_.carry && maker_.rows && notes_->lines.empty();
    // From the first job whose addition failed, the jobs hand over their notes: the
    // rows made on the workers took every line's value as added.
    bool rowsHold = makeRows;
    NoteCarry chain = makeRows ? notes_->carry : NoteCarry{}; // the carry after the jobs taken
    const auto letGo = [](const void* from, std::size_t done) noexcept {
        static_cast<const Source*>(from)->LetGo(done);
    };
    w.BeginBatch({jobs, &source, fill, letGo, format_, eol_, fields_, notes ? maker_ : NoteMaker{}, &w,
                  records_ != nullptr, makeRows, makeRows ? notes_->carry : NoteCarry{}, linkLooks_, room});
    struct End {
        Workers& w;
        ~End() { w.EndBatch(); }
    } end{w};

    std::vector<std::size_t> failedAdds;
    std::size_t doneUpTo = 0;
    // While the next job in order is not ready, this thread fills a job that no worker
    // has taken yet rather than sleeping (it is built on first need: the scan buffer).
    std::unique_ptr<LineConverter> converter;
    for (std::size_t k = 0; k < jobs; ++k) {
        Slot& slot = w.ring[k % ringSize];
        for (std::uint32_t v; (v = slot.filled.load(std::memory_order_acquire)) != static_cast<std::uint32_t>(k + 1);) {
            if (!converter)
                converter = std::make_unique<LineConverter>(format_, fields_);
            if (w.MakeQueuedRows(w.batch))
                continue;
            if (w.FillPendingJob(k, *converter)) {
                source.LetGo(doneUpTo); // (as a worker does after a job)
            } else {
                w.WakeOwed(); // none is left owed while this thread sleeps
                slot.filled.wait(v, std::memory_order_acquire);
            }
        }
        if (slot.error)
            std::rethrow_exception(slot.error);
        if (room) {
            // Room for a failed addition on every line of the job, once for the run.
            AskRoomForMore(room, failedAdds, slot.values.size());
            failedAdds.reserve(slot.values.size());
        }
        w.total = total_;
        AddInLineOrder(w.total, slot.values, failedAdds);
        total_ = w.total;
        lines_ += slot.values.size();
        if (records_) {
            const std::size_t base = records_->size();
            AskRoomForMore(room, *records_, slot.records.size());
            records_->insert(records_->end(), slot.records.begin(), slot.records.end());
            for (const std::size_t i : failedAdds)
                if ((*records_)[base + i].status != LineStatus::Truncated)
                    (*records_)[base + i].status = LineStatus::Overflow;
        }
        if (notes) {
            rowsHold = rowsHold && failedAdds.empty();
            if (rowsHold && !slot.rowsMade)
                rowsHold = false; // (a job's rows are made before it is handed over)
            if (rowsHold) {
                chain = slot.carryOut;
                // Into empty rows the job's rows move without a copy (the slot gets the
                // old buffer for its next job).
                if (notes_->rows.empty()) {
                    notes_->rows.swap(slot.notes.rows);
                } else {
                    AskRoomForSize(room, notes_->rows, notes_->rows.size() + slot.notes.rows.size());
                    notes_->rows.append(slot.notes.rows);
                }
                notes_->carry = slot.carryOut;
            } else {
                const std::size_t noted = notes_->lines.size();
                AskRoomForSize(room, notes_->text, notes_->text.size() + slot.notes.text.size());
                AskRoomForMore(room, notes_->lines, slot.notes.lines.size());
                notes_->text.append(slot.notes.text);
                notes_->lines.insert(notes_->lines.end(), slot.notes.lines.begin(), slot.notes.lines.end());
                for (const std::size_t i : failedAdds)
                    notes_->lines[noted + i].failed = true;
            }
        }
        if (!writes_) {
            // No result lines: the values were added above, and that is all.
        } else if (failedAdds.empty()) {
            // Into an empty out the text moves without a copy; the slot gets out's
            // old buffer for its next job.
            if (out.empty()) {
                out.swap(slot.text);
            } else {
                AskRoomForSize(room, out, out.size() + slot.text.size());
                out.append(slot.text);
            }
        } else if (!eol_.empty() && format_.separator != eol_.back()) {
            // A line whose addition failed reads "0": the job's text is copied with those
            // lines' results replaced, nothing formatted again. The text holds every
            // line's result followed by eol, and a result holds digits, '-', 'E' and the
            // separator only, so the last byte of eol ends each line unless the
            // separator is that byte; the "0" and eol put in are what the writer's
            // Failed writes. The same bytes as writing the job again (below).
            const std::string_view text = slot.text;
            // A "0" is no longer than the result it replaces.
            AskRoomForSize(room, out, out.size() + text.size());
            const char lineEnd = eol_.back();
            std::size_t copied = 0, at = 0, line = 0; // at: where line starts
            for (const std::size_t i : failedAdds) {
                for (; line < i; ++line)
                    at = text.find(lineEnd, at) + 1;
                out.append(text.substr(copied, at - copied));
                out.push_back('0');
                out.append(eol_);
                at = text.find(lineEnd, at) + 1;
                ++line;
                copied = at;
            }
            out.append(text.substr(copied));
        } else {
            // The separator ends lines as eol does: write this job again.
            LineWriter writer(out, format_, eol_, room);
            auto next = failedAdds.begin();
            for (std::size_t i = 0; i < slot.values.size(); ++i) {
                const double value = slot.values[i];
                if (next != failedAdds.end() && *next == i) {
                    ++next;
                    writer.Failed();
                } else if (value != value)
                    writer.Failed();
                else
                    writer.Number(value);
            }
        }
        const bool last = slot.last;
        doneUpTo = std::max(doneUpTo, slot.end);
        w.FreeSlot(k, slot);
        w.letGoAt.store(doneUpTo, std::memory_order_release);
        if (last)
            ended_ = true;
        source.Done(doneUpTo, out);
        if (last)
            break;
    }
}

void SumRun::AddLineList(const LineList& lines, std::string& out, const LineProgress& progress)
{
    const std::size_t count = lines.LineCount();
    const std::size_t jobs = std::clamp<std::size_t>(count / linesPerJob_, 1, kMaxJobs);
    const ListSource source{lines, count, jobs, progress, *this};
    Run(jobs, source, out);
}

void SumRun::AddLoadedText(std::string_view text, std::string& out, const Progress& progress, const LetGo& letGo)
{
    // A text of a few jobs (a block of a pipe) is cut finer, into about four jobs per
    // thread, so that the workers finish it together rather than in a last lone job.
    const std::size_t balanced = std::max(kMinBalancedJobBytes, text.size() / (4 * std::size_t{threads_}));
    const std::size_t jobBytes = std::max(std::min(bytesPerJob_, balanced), text.size() / kMaxJobs + 1);
    const std::size_t jobs = (text.size() + jobBytes - 1) / jobBytes;
    if (ended_ || jobs == 0)
        return;
    const LoadedSource source{text, jobBytes, progress, letGo};
    Run(jobs, source, out);
}

void SumRun::AppendTotal(std::string& out) const
{
    out.append("Summe: ");
    AppendFormattedNumber(out, total_, format_.separator);
    out.append(eol_);
}

} // namespace tallora

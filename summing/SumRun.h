// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adding run: the value of every line's last number, the result lines, and the total.

#include "summing/LineRecord.h"
#include "summing/NumberFormat.h"
#include "summing/RunRoom.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallora {

class FieldReader;

class LineList;

// What a listing beside the result lines notes of one line, worked out where the
// line is converted (on a worker) and handed over in line order like the records.
struct LineNote {
    double value = 0.0;       // the line's value as converted (NaN: it did not convert)
    std::uint32_t length = 0; // the line's bytes in LineNotes::text
    std::uint16_t bits = 0;   // for the note's maker
    std::uint8_t flags = 0;   // for the note's maker
    bool failed = false;      // set by the run: the line\'s addition failed, its result is "0"
};

// What a note maker carries from one line to the next (its meaning is the maker's:
// a count of lines, and a state of two counts and a sum). Handed from job to job in
// line order, so that a job's rows can be made on the worker that noted its lines.
struct NoteCarry {
    std::uint64_t lines = 0;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    double sum = 0.0;
};

struct LineNotes {
    // The rows that the maker made (NoteMaker::rows: on the worker of a job, or on the
    // ordering thread where the job's carry did not come to its worker in time), of
    // the lines before those in text and lines.
    std::string rows;
    std::string text;            // the lines' note bytes, one line's after the other's
    std::vector<LineNote> lines; // one for every line not in rows
    // The maker's carry after the last line in rows, or after the lines it has taken
    // from text and lines itself. Stays when the notes are cleared.
    NoteCarry carry;
    void Clear() noexcept
    {
        rows.clear();
        text.clear();
        lines.clear();
    }
};

// Makes the note of one line: appends its bytes to notes.text and one LineNote to
// notes.lines. Called on any thread of the run, for any line; it must not change
// what another call reads. record is what the conversion found, numberText the
// line's number text (empty where the line was read by fields) and result the line's
// result as written, all as if the line's addition succeeds (so the status is never
// Overflow); result is empty in a run that writes no results.
using NoteLine = void (*)(const void* context, std::string_view line, const LineRecord& record,
                          std::string_view numberText, double value, std::string_view result, LineNotes& notes);

// A note maker that also makes the rows of its lines where they are noted. After the
// lines of a job are noted (in job.text and job.lines), carry takes the maker's carry
// from the line before the job to its last line; the run calls it for the jobs in line
// order, one after the other, so it should be quick. rows then appends the job's
// rows to job.rows, given the carry before the job (on any thread, for any job). The
// run hands the rows over in line order while every line's addition goes through;
// from the first job in a call of the run where one failed, it hands over the notes
// of that job and of the later ones instead, for the maker to make their rows from
// (the line's note marked failed), as it does on one thread.
struct NoteMaker {
    NoteLine line = nullptr;
    void (*carry)(const void* context, const LineNotes& job, NoteCarry& carry) noexcept = nullptr;
    void (*rows)(const void* context, LineNotes& job, const NoteCarry& before) = nullptr;
    const void* context = nullptr;
};

// The result list: one line per source line, then "Summe: " and the total, written
// with the locale decimal separator.
std::vector<std::string> SumLines(const std::vector<std::string>& lines, DecimalMark mark);

// The same run over a line list, appending every result line followed by eol to out.
// The bytes do not depend on threads (0: all cores); additions stay in line order.
void SumLineList(const LineList& lines, DecimalMark mark, std::string_view eol, std::string& out, unsigned threads = 1);

// One adding run fed in consecutive batches of lines, for input that arrives in
// pieces. Every batch appends its result lines (each followed by eol) to out;
// AppendTotal closes the list with the sum line. The output bytes do not depend on
// the thread count or on how the lines were cut into batches.
//
// With several threads, worker threads scan, convert and write jobs of lines ahead
// while the calling thread adds up the values in line order and appends the pieces.
// The workers are started once, on the first call that has more than one job, and
// serve every later call until the run is destroyed. If threads cannot be started,
// the run goes on with those it got, down to the calling thread alone.
class SumRun {
public:
    SumRun(NumberFormat format, std::string_view eol, unsigned threads = 1);
    ~SumRun();
    SumRun(const SumRun&) = delete;
    SumRun& operator=(const SumRun&) = delete;

    // When records is not null, every line that the run does from now on appends one
    // LineRecord to *records, in line order, on the calling thread, before the
    // progress callback that covers the line is called (the callback may consume and
    // clear the records). Null, the default, keeps the record work out of the run.
    void KeepRecords(std::vector<LineRecord>* records) noexcept;

    // When notes is not null, every line that the run does from now on is noted by
    // maker.line(maker.context, ...) and its note appended to *notes, in line order,
    // on the calling thread, before the progress callback that covers the line. The
    // note function works beside the conversion, on the workers; the context must not
    // change while a call of the run is in progress. With maker.carry and maker.rows,
    // the workers make the rows of their jobs too (see NoteMaker), from notes->carry
    // on, where no note waits in notes->lines when a call of the run begins.
    void KeepNotes(const NoteMaker& maker, LineNotes* notes) noexcept;

    // When reader is not null, the lines that the run does from now on are read by
    // their fields (FieldReader::Read) instead of as whole lines. The reader must
    // outlive its use. Null, the default, is the whole-line rule.
    void ReadFields(const FieldReader* reader) noexcept { fields_ = reader; }

    // False: from now on the run writes no result lines (out gets only what
    // AppendTotal appends), for a caller that wants the total alone; the values are
    // converted and added, and the total, the line count, the records and the
    // progress calls are those of a run that writes. True, the default, writes them.
    void WriteResults(bool write) noexcept { writes_ = write; }

    // The lines of a line list (LineAt, so cut at kMaxLineBytes). progress, when
    // given, is called on this thread after each job with LinesDone().
    using LineProgress = std::function<void(std::size_t linesDone)>;
    void AddLineList(const LineList& lines, std::string& out, const LineProgress& progress = {});

    // The lines of loaded file bytes as ForEachLoadedLine reads them, up to the
    // first NUL, which ends the text (later calls add nothing until NewText). text
    // ends where a line ends (after its break, or at the end of the input). A line of
    // more than kMaxLineBytes is read as its first kMaxLineBytes bytes; the bytes
    // after them only decide whether its record says Truncated.
    // progress, when given, is called on this thread each time out holds the results
    // of all lines before text offset done; it may take bytes out of the front of out.
    // letGo, when given, is called during the call with such offsets too, for a caller
    // that gives the memory of the text behind the run back: on any thread of the run,
    // also several at once and out of order, and off the thread that orders the
    // results where there are workers. It must not throw. The run may still read
    // bytes before done: the byte in front of a job's start, and the rest of a line
    // that a job's start falls into.
    using Progress = std::function<void(std::size_t done, std::string& out)>;
    using LetGo = std::function<void(std::size_t done)>;
    void AddLoadedText(std::string_view text, std::string& out, const Progress& progress = {}, const LetGo& letGo = {});

    // Several inputs as one list: the next AddLoadedText calls begin a new text, so a
    // NUL that ended the previous text does not end this one.
    void NewText() noexcept;

    // A new adding run on the same workers, with the given number format: the
    // total, the line count and the end of the text start afresh (records and job
    // sizes stay as they are). Saves the thread starts when runs follow each other.
    void Restart(NumberFormat format) noexcept;

    // Appends "Summe: " and the total, followed by eol.
    void AppendTotal(std::string& out) const;

    double Total() const noexcept { return total_; }
    std::size_t LinesDone() const noexcept { return lines_; }

    // Worker threads that 0 stands for: with the calling thread, one on every core
    // (every core is a worker's up to two cores).
    static unsigned AllCores() noexcept;

    // The size of the jobs that the work is handed out in (a run of one job stays on
    // the calling thread). Smaller jobs let tests take the parallel way on small input.
    void SetJobSizes(std::size_t linesPerJob, std::size_t bytesPerJob) noexcept;

    // When check is not empty, the run asks it before it takes more memory: before a
    // worker thread starts (with ThreadStartBytes), and before a buffer of the run
    // grows (with the size of the buffer it grows into: the result text, the values,
    // records and notes of a job, the caller's records and notes). A thread start it
    // refuses is not made: the run goes on with the threads it has, down to the
    // calling thread alone, with the same bytes. A growth it refuses ends the call
    // with std::bad_alloc, as a failed allocation would. It is called on any thread of
    // the run, also at the same time. Empty, the default: the run takes what the
    // allocator gives.
    void CheckRoom(RoomCheck check) { room_ = std::move(check); }

    // The address space a worker thread takes when it starts: the stack that the C
    // library gives a new thread, a guard page, and the results of the jobs it may
    // hold in the ring.
    std::size_t ThreadStartBytes() const noexcept;
    // The stack alone, as the C library gives it to a new thread (std::thread's).
    static std::size_t ThreadStackBytes() noexcept;
    // For tests: how often a worker looks for the carry of its job's notes before it
    // leaves the rest of the job (its rows) to the thread that passes the carry on (0:
    // it never waits).
    void SetLinkLooks(int looks) noexcept { linkLooks_ = looks; }

    // For tests: thread starts after the first count of this run fail as if the system
    // had refused them (std::system_error, as std::thread reports it).
    void FailThreadStartsAfter(unsigned count) noexcept { threadStartLimit_ = count; }

    // Worker threads running for this run (0 until the first call that needs them).
    unsigned WorkerCount() const noexcept;

    struct Workers; // the worker pool and its hand-over ring (SumRun.cpp)

private:
    // source.Visit(k, f, end) calls f(line) for every line of job k (whole, not cut),
    // jobs in line order, sets end to the text offset behind the job's last line and
    // says whether the text ends in job k; source.Done(end, out) is called once the
    // results of jobs 0 to k are in out.
    template <class Source> void Run(std::size_t jobs, const Source& source, std::string& out);
    template <bool kRecords, bool kWrite, class Source>
    void RunOnThisThread(std::size_t jobs, const Source& source, std::string& out);
    template <class Source> void RunOnWorkers(std::size_t jobs, const Source& source, std::string& out);
    // Starts workers up to the thread count (at most jobs of them); false when not
    // even one runs.
    bool StartWorkers(std::size_t jobs);

    NumberFormat format_;
    std::string eol_;
    unsigned threads_;
    double total_ = 0.0;
    std::size_t lines_ = 0;
    bool ended_ = false; // a NUL has ended the loaded text
    std::size_t linesPerJob_;
    std::size_t bytesPerJob_;
    std::vector<LineRecord>* records_ = nullptr;
    NoteMaker maker_;
    LineNotes* notes_ = nullptr;
    const FieldReader* fields_ = nullptr;
    bool writes_ = true;
    unsigned threadStartLimit_ = ~0u;
    RoomCheck room_;
    int linkLooks_;
    std::unique_ptr<Workers> workers_;
};

} // namespace tallora

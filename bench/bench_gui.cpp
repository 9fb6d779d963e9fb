// SPDX-License-Identifier: GPL-3.0-or-later
// GUI timings of the desktop program, each run in a fresh process:
//
//   start-up   from starting the process to the main window's first finished paint
//   open+add   "Text öffnen..." on a large corpus (the file dialog answered), then
//              "Zahlen addieren...", until both text areas have painted; with the
//              peak resident memory during that work minus the idle program's
//              resident memory just before it, and how soon the window takes the
//              next event afterwards
//
//   whole marks (--whole-marks) what marking every line of the text with an indicator
//              in one pass would cost (one SCI_INDICATORFILLRANGE per line), against
//              the window's marks of the lines around the view
//
//   once (--once) one open+add in one fresh process, without the second add and the
//              other extras; prints its figures as one line of "key value" pairs, with
//              the time from starting the process to the shown result and the process's
//              peak resident memory (bench/run-gui-bench.py interleaves such runs with
//              tallora-sum's)
//
//   bench_gui [--runs N] [--startup-runs N] [--timeout S] [--whole-marks] [CORPUS]
//   bench_gui --once [--timeout S] CORPUS
//
// Without CORPUS a 1,000,000-line CR LF corpus is made with tallora-make-corpus.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. A child that
// has not reported after S seconds (default 600), or that shows an error box (a file
// that cannot be read, a text the area refuses), ends the benchmark with a failure.

#include "app/LineMarks.h"
#include "app/MainUnit.h"
#include "app/Startup.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

bool ResetPeakRss()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    return bool(refs.flush());
}

// Runs fn after the next finished paint of w: the zero timer fires once the paint
// and the flush that follows it are done.
class AfterPaint : public QObject {
public:
    AfterPaint(QWidget* w, std::function<void()> fn) : fn_(std::move(fn)) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && fn_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, [fn = std::move(fn_)] { fn(); });
            fn_ = nullptr;
        }
        return false;
    }

private:
    std::function<void()> fn_;
};

// --- children -----------------------------------------------------------------------

int ChildStartup(char* self, int reportFd)
{
    char* argv[] = {self, nullptr};
    int argc = 1;
    return tallora::RunTallora(argc, argv, [reportFd](tallora::TMainForm& form) {
        new AfterPaint(&form, [reportFd] {
            const char done = '1';
            (void)!::write(reportFd, &done, 1);
            QApplication::quit();
        });
    });
}

// The cost of one indicator range per line over the whole text (what marking a whole
// document in one pass would take), in ms.
double WholeMarks(tallora::TextArea& area)
{
    using B = QsciScintillaBase;
    const auto t0 = Clock::now();
    area.SendScintilla(B::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(tallora::TLineMarks::kTakenIndicator));
    const int lines = area.ViewLineCount();
    for (int line = 0; line < lines; ++line) {
        const long start = area.LineStartPosition(line);
        const long end = area.SendScintilla(B::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
        if (end > start)
            area.SendScintilla(B::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start), end - start);
    }
    const double ms = Millis(t0, Clock::now());
    area.SendScintilla(B::SCI_INDICATORCLEARRANGE, 0UL, area.SendScintilla(B::SCI_GETLENGTH));
    return ms;
}

// The window's adding run over Memo1's text without the window: with the per-line
// record taken over into the marks' statuses as the window does it, or without any
// record. Interleaved rounds, the median of each, in ms.
std::pair<double, double> RecordCost(tallora::TextArea& area)
{
    const std::string_view text = area.Bytes();
    std::vector<double> plain, recorded;
    for (int round = 0; round < 3; ++round) {
        for (bool records : {false, true}) {
            tallora::SumRun run({tallora::DecimalMark::Comma, tallora::DecimalSeparator()}, "\r\n", 0);
            std::vector<tallora::LineRecord> list;
            tallora::LineStatuses statuses;
            if (records) {
                run.KeepRecords(&list);
                statuses.status.reserve(static_cast<std::size_t>(area.ViewLineCount()));
            }
            std::string out;
            const auto t0 = Clock::now();
            run.AddLoadedText(text, out, [&](std::size_t, std::string& piece) {
                if (records)
                    statuses.Take(list);
                piece.clear(); // handed on, as the window hands it to Memo2
            });
            statuses.Take(list);
            (records ? recorded : plain).push_back(Millis(t0, Clock::now()));
        }
    }
    std::sort(plain.begin(), plain.end());
    std::sort(recorded.begin(), recorded.end());
    return {plain[1], recorded[1]};
}

int ChildWork(char* self, int reportFd, const std::string& corpus, bool wholeMarks, bool once)
{
    char* argv[] = {self, nullptr};
    int argc = 1;
    // A refused file would wait in the error box for a click that never comes.
    tallora::SetErrorBoxPresenter([reportFd](const QString& text, const QString&, QWidget*) {
        const std::string line = "error " + text.toStdString() + "\n";
        (void)!::write(reportFd, line.data(), line.size());
        std::_Exit(3);
    });
    return tallora::RunTallora(argc, argv, [reportFd, corpus, wholeMarks, once](tallora::TMainForm& form) {
        new AfterPaint(&form, [reportFd, corpus, wholeMarks, once, &form] {
            QApplication::processEvents();
            const long idleKb = StatusKb("VmRSS");
            const bool peakReset = ResetPeakRss();

            tallora::SetFileDialogRunner([corpus](tallora::FileDialogSettings& dialog, QWidget*) {
                dialog.FileName = QString::fromStdString(corpus);
                return true;
            });
            int painted = 0;
            auto countPaints = [&painted] { ++painted; };

            const auto t0 = Clock::now();
            form.BitBtnXP1->click();
            const auto tLoad = Clock::now();
            const long loadPeakKb = StatusKb("VmHWM");
            const long loadedKb = StatusKb("VmRSS");
            ResetPeakRss(); // from here on: the add's own peak
            form.BitBtnXP3->click();
            const auto tAdd = Clock::now();
            new AfterPaint(form.Memo1->viewport(), countPaints);
            new AfterPaint(form.Memo2->viewport(), countPaints);
            while (painted < 2)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const auto tShow = Clock::now();
            const long addPeakKb = StatusKb("VmHWM");
            const long peakKb = std::max(loadPeakKb, addPeakKb);
            // The moment the result was shown, on the clock the parent started the
            // process by (steady_clock is CLOCK_MONOTONIC, the same in every process).
            const long long shownAtNs =
                std::chrono::duration_cast<std::chrono::nanoseconds>(tShow.time_since_epoch()).count();
            if (once) {
                std::ostringstream out;
                out << "load " << Millis(t0, tLoad) << " add " << Millis(tLoad, tAdd) << " show " << Millis(tAdd, tShow)
                    << " total " << Millis(t0, tShow) << " idle_mb " << idleKb / 1024.0 << " peak_extra_mb "
                    << (peakKb - idleKb) / 1024.0 << " reset " << (peakReset ? 1 : 0) << " lines "
                    << form.Memo2->LineCount() << " load_peak_extra_mb " << (loadPeakKb - idleKb) / 1024.0
                    << " loaded_extra_mb " << (loadedKb - idleKb) / 1024.0 << " add_peak_over_loaded_mb "
                    << (addPeakKb - loadedKb) / 1024.0 << " shown_at_ns " << shownAtNs << "\n";
                const std::string text = out.str();
                (void)!::write(reportFd, text.data(), text.size());
                tallora::SetFileDialogRunner({});
                QApplication::quit();
                return;
            }

            // The next event right after, and a second add (the window is ready).
            bool fired = false;
            QTimer::singleShot(0, [&fired] { fired = true; });
            while (!fired)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const auto tNext = Clock::now();
            form.BitBtnXP3->click();
            const auto tAgain = Clock::now();
            const long shownKb = StatusKb("VmRSS");
            // The window's marks: the lines around the view, set again as it moves.
            const auto tMarks0 = Clock::now();
            form.Memo1->SetFirstVisibleLine(form.Memo1->ViewLineCount() / 2);
            form.Marks()->MarkVisible();
            const double marksMs = Millis(tMarks0, Clock::now());
            const double wholeMs = wholeMarks ? WholeMarks(*form.Memo1) : -1;
            const auto [plainRunMs, recordRunMs] = RecordCost(*form.Memo1);

            std::ostringstream out;
            out << "load " << Millis(t0, tLoad) << " add " << Millis(tLoad, tAdd) << " show " << Millis(tAdd, tShow)
                << " total " << Millis(t0, tShow) << " next " << Millis(tShow, tNext) << " again "
                << Millis(tNext, tAgain) << " idle_mb " << idleKb / 1024.0 << " peak_extra_mb "
                << (peakKb - idleKb) / 1024.0 << " reset " << (peakReset ? 1 : 0) << " lines "
                << form.Memo2->LineCount() << " load_peak_extra_mb " << (loadPeakKb - idleKb) / 1024.0
                << " loaded_extra_mb " << (loadedKb - idleKb) / 1024.0 << " add_peak_over_loaded_mb "
                << (addPeakKb - loadedKb) / 1024.0 << " shown_extra_mb " << (shownKb - idleKb) / 1024.0
                << " marks_scroll " << marksMs << " whole_marks " << wholeMs << " run_plain " << plainRunMs
                << " run_records " << recordRunMs << "\n";
            const std::string text = out.str();
            (void)!::write(reportFd, text.data(), text.size());
            tallora::SetFileDialogRunner({});
            QApplication::quit();
        });
    });
}

// --- parent -------------------------------------------------------------------------

struct ChildResult {
    double wallMs = 0;
    Clock::time_point started;
    std::string report;
    bool ok = false;
    long maxRssKb = 0; // the child's peak resident memory
};

int gTimeoutSeconds = 600;

ChildResult RunChild(const char* self, const std::vector<std::string>& args)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(static_cast<unsigned>(gTimeoutSeconds)); // ends a child that hangs
        std::vector<std::string> all = {self, "--child", std::to_string(fds[1])};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        std::_Exit(127);
    }
    ::close(fds[1]);
    ChildResult result;
    result.started = t0;
    char buffer[512];
    ssize_t n;
    bool first = true;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        if (first) {
            result.wallMs = Millis(t0, Clock::now());
            first = false;
        }
        result.report.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result.maxRssKb = usage.ru_maxrss;
    result.ok = !first && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status))
        result.report += WTERMSIG(status) == SIGALRM ? "timed out after " + std::to_string(gTimeoutSeconds) + " s"
                                                     : "ended by signal " + std::to_string(WTERMSIG(status));
    return result;
}

struct Stats {
    double median, min, max;
};

Stats Summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

std::map<std::string, double> ParseReport(const std::string& report)
{
    std::map<std::string, double> values;
    std::istringstream in(report);
    std::string key;
    double value;
    while (in >> key >> value)
        values[key] = value;
    return values;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        const int fd = std::atoi(argv[2]);
        if (std::strcmp(argv[3], "startup") == 0)
            return ChildStartup(argv[0], fd);
        if (std::strcmp(argv[3], "work") == 0 && argc >= 7)
            return ChildWork(argv[0], fd, argv[4], std::strcmp(argv[5], "1") == 0, std::strcmp(argv[6], "1") == 0);
        return 2;
    }

    int runs = 7;
    int startupRuns = 21;
    bool wholeMarks = false;
    bool once = false;
    std::string corpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--startup-runs") == 0 && i + 1 < argc)
            startupRuns = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            gTimeoutSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--whole-marks") == 0)
            wholeMarks = true;
        else if (std::strcmp(argv[i], "--once") == 0)
            once = true;
        else if (argv[i][0] != '-')
            corpus = argv[i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--startup-runs N] [--timeout S] [--whole-marks] [CORPUS]\n"
                         "       %s --once [--timeout S] CORPUS\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    if (once) {
        if (corpus.empty()) {
            std::fprintf(stderr, "bench_gui: --once needs a CORPUS\n");
            return 2;
        }
        const ChildResult r = RunChild(argv[0], {"work", corpus, "0", "1"});
        const auto values = ParseReport(r.report);
        if (!r.ok || values.count("shown_at_ns") == 0) {
            std::fprintf(stderr, "bench_gui: open+add run failed: %s\n", r.report.c_str());
            return 1;
        }
        const long long startedNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(r.started.time_since_epoch()).count();
        // The child's figures without its clock reading, which is of use only here.
        std::string report = r.report.substr(0, r.report.find(" shown_at_ns "));
        std::printf("%s start_to_shown %.3f max_rss_mb %.1f\n", report.c_str(),
                    (static_cast<double>(static_cast<long long>(values.at("shown_at_ns")) - startedNs)) / 1e6,
                    static_cast<double>(r.maxRssKb) / 1024.0);
        return 0;
    }
    if (corpus.empty()) {
        corpus = "/tmp/tallora-bench-gui-1M.txt";
        struct stat st {};
        if (::stat(corpus.c_str(), &st) != 0) {
            const std::string make = std::string(TALLORA_MAKE_CORPUS) + " 1000000 crlf > " + corpus;
            if (std::system(make.c_str()) != 0) {
                std::fprintf(stderr, "bench_gui: cannot make the corpus: %s\n", make.c_str());
                return 1;
            }
        }
    }
    struct stat st {};
    if (::stat(corpus.c_str(), &st) != 0) {
        std::fprintf(stderr, "bench_gui: no corpus %s\n", corpus.c_str());
        return 1;
    }
    const double fileMb = double(st.st_size) / (1024.0 * 1024.0);
    std::printf("platform %s, corpus %s (%.1f MB)\n", std::getenv("QT_QPA_PLATFORM"), corpus.c_str(), fileMb);

    std::vector<double> startup;
    for (int i = 0; i < startupRuns; ++i) {
        const ChildResult r = RunChild(argv[0], {"startup"});
        if (!r.ok) {
            std::fprintf(stderr, "bench_gui: start-up run failed %s\n", r.report.c_str());
            return 1;
        }
        startup.push_back(r.wallMs);
    }
    const Stats s = Summarise(startup);
    std::printf("start-up to first painted window: median %.1f ms (min %.1f, max %.1f, %d runs)\n", s.median, s.min,
                s.max, startupRuns);

    std::map<std::string, std::vector<double>> work;
    for (int i = 0; i < runs; ++i) {
        const ChildResult r = RunChild(argv[0], {"work", corpus, wholeMarks ? "1" : "0", "0"});
        if (!r.ok) {
            std::fprintf(stderr, "bench_gui: open+add run failed: %s\n", r.report.c_str());
            return 1;
        }
        for (const auto& [key, value] : ParseReport(r.report))
            work[key].push_back(value);
    }
    auto line = [&](const char* key, const char* label, const char* unit) {
        const Stats w = Summarise(work[key]);
        std::printf("%-34s median %8.1f %s (min %.1f, max %.1f)\n", label, w.median, unit, w.min, w.max);
    };
    std::printf("open + add + show, %d runs, %.0f result lines:\n", runs, work["lines"].front());
    line("load", "  open (dialog answered, load)", "ms");
    line("add", "  add (result list into Memo2)", "ms");
    line("show", "  show (both areas painted)", "ms");
    line("total", "  open + add + show", "ms");
    line("next", "  next event taken after", "ms");
    line("again", "  second add right after", "ms");
    line("idle_mb", "  idle resident memory", "MB");
    line("load_peak_extra_mb", "  peak added during the open", "MB");
    line("loaded_extra_mb", "  held after the open", "MB");
    line("add_peak_over_loaded_mb", "  add's peak above the loaded state", "MB");
    line("peak_extra_mb", "  peak memory added by the work", "MB");
    line("shown_extra_mb", "  held after the second add", "MB");
    line("marks_scroll", "  marks after a jump to the middle", "ms");
    if (wholeMarks)
        line("whole_marks", "  one indicator per line, all lines", "ms");
    line("run_plain", "  the add's run alone, no record", "ms");
    line("run_records", "  the same run keeping the statuses", "ms");
    const double peak = Summarise(work["peak_extra_mb"]).median;
    std::printf("  peak added / file size: %.2f\n", peak / fileMb);
    if (work["reset"].front() == 0)
        std::printf("  (the peak could not be reset before the work: it includes start-up)\n");
    return 0;
}

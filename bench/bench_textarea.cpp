// SPDX-License-Identifier: GPL-3.0-or-later
// Text area timings, offscreen: load a 1,000,000-line file into one area, read all
// its lines, put a 1,000,001-line result list into a second area. Prints the median
// of several rounds for each step and the memory the work adds (peak resident memory
// during a round minus the resident memory just before it). Each round runs in a
// fresh process, so no round reuses memory that an earlier one freed. The last column
// times the same result list made by ClearLines and one AppendLine per line.
//
//   bench_textarea [rounds=7] [lines=1000000]
//
// Opening a given file (as "Text öffnen..." does: load into the shown area, one
// repaint), each round in a fresh process; prints every round, the median and the
// slowest round, and the memory the open adds:
//
//   bench_textarea --open FILE [rounds=7]

#include "app/TextArea.h"
#include "app/TextFiles.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

// Resets the peak resident memory (VmHWM) to the current one.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// Invoice-like lines of about 27 bytes on average, deterministic.
std::string MakeText(int lines, const char* lineBreak)
{
    static const char* const kItems[] = {"Schrauben", "Muttern", "Kabel 3m", "Dübel",
                                         "Farbe",     "Lack",    "Pinsel",   "Leim"};
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 30);
    unsigned state = 12345;
    char buffer[64];
    for (int i = 0; i < lines; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned r = state >> 8;
        std::snprintf(buffer, sizeof buffer, "Pos %06d %s %u,%02u", i, kItems[r % 8], (r >> 3) % 5000, (r >> 16) % 100);
        text += buffer;
        text += lineBreak;
    }
    return text;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Round {
    double load = 0, read = 0, put = 0, append = 0;
    long addedKb = 0, afterLoadKb = 0;
};

// The result list as the adding run gives it: one short number per line, the sum.
std::string MakeResultList(int lines)
{
    const std::string source = MakeText(lines, "\n");
    std::string list;
    list.reserve(static_cast<std::size_t>(lines) * 9);
    std::size_t start = 0;
    while (start < source.size()) {
        const std::size_t end = source.find('\n', start);
        const std::size_t space = source.rfind(' ', end);
        list.append(source, space + 1, end - space - 1);
        list += "\r\n";
        start = end + 1;
    }
    list += "Summe: 2499876543,21\r\n";
    return list;
}

// One round, in this (fresh) process.
Round RunRound(const std::string& path, int lines)
{
    const std::string resultList = MakeResultList(lines);
    Round r;
    tallora::TextArea memo1, memo2;
    memo1.resize(400, 500);
    memo2.resize(400, 500);
    memo1.show();
    memo2.show();
    QApplication::processEvents();
    const bool peakReset = ResetPeak();
    const long idleKb = StatusKb("VmRSS:");

    auto t0 = Clock::now();
    tallora::LoadTextFile(memo1, path);
    memo1.repaint();
    auto t1 = Clock::now();
    r.afterLoadKb = StatusKb("VmHWM:") - idleKb;

    const int count = memo1.LineCount();
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += memo1.LineAt(i).size();
    auto t2 = Clock::now();

    memo2.ClearLines();
    memo2.SetResultLines(resultList);
    memo2.repaint();
    auto t3 = Clock::now();

    if (count != lines || bytes == 0 || memo2.LineCount() != lines + 1) {
        std::fprintf(stderr, "wrong line counts: %d, %d\n", count, memo2.LineCount());
        std::exit(1);
    }
    r.load = Seconds(t0, t1);
    r.read = Seconds(t1, t2);
    r.put = Seconds(t2, t3);
    r.addedKb = peakReset ? StatusKb("VmHWM:") - idleKb : -1;

    // For comparison, outside the memory figure: the same list by ClearLines and one
    // AppendLine per line.
    tallora::TextArea memo3;
    std::vector<std::string_view> resultLines;
    for (std::size_t start = 0; start < resultList.size();) {
        const std::size_t end = resultList.find("\r\n", start);
        resultLines.push_back(std::string_view(resultList).substr(start, end - start));
        start = end + 2;
    }
    auto t4 = Clock::now();
    memo3.ClearLines();
    for (std::string_view line : resultLines)
        memo3.AppendLine(line);
    auto t5 = Clock::now();
    if (memo3.Bytes() != memo2.Bytes()) {
        std::fprintf(stderr, "appends and the one-step result list differ\n");
        std::exit(1);
    }
    r.append = Seconds(t4, t5);
    return r;
}

// Runs one round in a child process (this program with --round) and reads its figures.
bool RunChild(const char* self, const std::string& path, int lines, Round& r)
{
    const std::string command = std::string("'") + self + "' --round '" + path + "' " + std::to_string(lines);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
        return false;
    const int n =
        std::fscanf(child, "%lf %lf %lf %lf %ld %ld", &r.load, &r.read, &r.put, &r.append, &r.addedKb, &r.afterLoadKb);
    return ::pclose(child) == 0 && n == 6;
}

// One open of the file, in this (fresh) process: seconds and added kB.
void OpenRound(const std::string& path)
{
    tallora::TextArea memo1;
    memo1.resize(400, 500);
    memo1.show();
    QApplication::processEvents();
    const bool peakReset = ResetPeak();
    const long idleKb = StatusKb("VmRSS:");
    const auto t0 = Clock::now();
    tallora::LoadTextFile(memo1, path);
    memo1.repaint();
    const auto t1 = Clock::now();
    const long addedKb = peakReset ? StatusKb("VmHWM:") - idleKb : -1L; // before the line count
    std::printf("%.6f %ld %d\n", Seconds(t0, t1), addedKb, memo1.LineCount());
}

int OpenRounds(const char* self, const std::string& path, int rounds)
{
    std::vector<double> seconds, added;
    const double fileMb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::printf("bench_textarea --open: %s (%.1f MB), %d rounds, each in a fresh process\n", path.c_str(), fileMb,
                rounds);
    for (int i = 0; i < rounds; ++i) {
        const std::string command = std::string("'") + self + "' --open-round '" + path + "'";
        FILE* child = ::popen(command.c_str(), "r");
        double s = 0;
        long kb = 0;
        int lines = 0;
        if (!child || std::fscanf(child, "%lf %ld %d", &s, &kb, &lines) != 3 || ::pclose(child) != 0) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
        seconds.push_back(s);
        added.push_back(static_cast<double>(kb) * 1024 / 1e6);
        std::printf("  round %d: %.3f s, %.1f MB added, %d lines\n", i + 1, s, added.back(), lines);
    }
    std::printf("open: median %.3f s, slowest %.3f s; added memory median %.1f MB (%.2f x file)\n", Median(seconds),
                *std::max_element(seconds.begin(), seconds.end()), Median(added), Median(added) / fileMb);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::string(argv[1]) == "--open-round") {
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        OpenRound(argv[2]);
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--open")
        return OpenRounds(argv[0], argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 7);
    if (argc == 4 && std::string(argv[1]) == "--round") {
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        const Round r = RunRound(argv[2], std::atoi(argv[3]));
        std::printf("%.6f %.6f %.6f %.6f %ld %ld\n", r.load, r.read, r.put, r.append, r.addedKb, r.afterLoadKb);
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000000;
    const bool verbose = std::getenv("TALLORA_BENCH_VERBOSE") != nullptr;

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tallora-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    std::printf("bench_textarea: %d rounds of %d lines, each in a fresh process; medians\n", rounds, lines);
    std::printf("%-6s %8s %8s %8s %8s %10s %7s %10s %9s\n", "breaks", "file MB", "load s", "read s", "put s",
                "added MB", "x file", "after load", "append s");
    int status = 0;
    for (const char* lineBreak : {"\r\n", "\n"}) {
        const std::string path = (dir / "corpus.txt").string();
        double fileMb = 0;
        {
            const std::string text = MakeText(lines, lineBreak);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            fileMb = static_cast<double>(text.size()) / 1e6;
        }
        std::vector<double> load, read, put, append, added, afterLoad;
        for (int i = 0; i < rounds; ++i) {
            Round r;
            if (!RunChild(argv[0], path, lines, r)) {
                std::fprintf(stderr, "round %d failed\n", i + 1);
                status = 1;
                break;
            }
            load.push_back(r.load);
            read.push_back(r.read);
            put.push_back(r.put);
            append.push_back(r.append);
            added.push_back(static_cast<double>(r.addedKb) * 1024 / 1e6);
            afterLoad.push_back(static_cast<double>(r.afterLoadKb) * 1024 / 1e6);
            if (verbose)
                std::printf("  round %d: load %.3f s, read %.3f s, put %.3f s, added %.1f MB "
                            "(%.1f MB after the load)\n",
                            i + 1, r.load, r.read, r.put, added.back(), afterLoad.back());
        }
        const double addedMb = Median(added);
        std::printf("%-6s %8.1f %8.3f %8.3f %8.3f %10.1f %7.2f %10.1f %9.3f\n", lineBreak[0] == '\r' ? "CR LF" : "LF",
                    fileMb, Median(load), Median(read), Median(put), addedMb, addedMb / fileMb, Median(afterLoad),
                    Median(append));
    }
    std::filesystem::remove_all(dir);
    return status;
}

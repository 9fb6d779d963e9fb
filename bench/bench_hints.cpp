// SPDX-License-Identifier: GPL-3.0-or-later
// The window's hints after an add, against the add itself, offscreen:
//
//   bench_hints [--rounds N] CORPUS
//
// Loads CORPUS into Memo1, then in each round (interleaved):
//   click   "Zahlen addieren..." as a click runs it: the add, the result list, the
//           marks, and the hint pass with the marks of the lines in view
//   hints   the hint pass alone (ComputeHints over the add's statuses) and the hint
//           marks of the lines in view
// and prints the median and the slowest round of each, the add (click - hints of the
// same round) and the share the hints add to it.

#include "app/HintMarks.h"
#include "app/LineMarks.h"
#include "app/MainUnit.h"
#include "app/TextArea.h"
#include "platform/Application.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void Report(const char* name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-8s median %9.1f ms   slowest %9.1f ms\n", name, values[values.size() / 2], values.back());
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    const char* corpus = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            corpus = argv[i];
    }
    if (!corpus) {
        std::fprintf(stderr, "Aufruf: bench_hints [--rounds N] KORPUS\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tallora::SetDecimalSeparator(',');
    tallora::TMainForm form;
    form.show();
    QApplication::processEvents();
    form.OpenTextFile(QString::fromLocal8Bit(corpus));
    QApplication::processEvents();

    // The statuses the add gives, once, for the hint pass alone.
    tallora::LineStatuses statuses;
    {
        std::vector<tallora::LineRecord> records;
        tallora::SumRun run(tallora::NumberFormat{tallora::DecimalMark::Comma, ','}, "\r\n", 0);
        run.KeepRecords(&records);
        std::string out;
        run.AddLoadedText(form.Memo1->Bytes(), out, [&](std::size_t, std::string& o) {
            statuses.Take(records);
            o.clear();
        });
        statuses.Take(records);
    }
    std::printf("%zu lines, %zu bytes\n", statuses.status.size(), form.Memo1->Bytes().size());

    std::vector<double> click, hints, add, share;
    std::size_t count = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto c0 = Clock::now();
        form.BitBtnXP3Click(nullptr);
        const auto c1 = Clock::now();
        QApplication::processEvents();
        const auto h0 = Clock::now();
        tallora::HintIndex index = tallora::ComputeHints(
            {form.Memo1->Bytes(), &statuses.status, tallora::NumberFormat{}, nullptr, std::nullopt});
        count = index.hinted.size();
        form.Hints()->Set(std::move(index), tallora::DecimalMark::Comma);
        const auto h1 = Clock::now();
        click.push_back(Millis(c0, c1));
        hints.push_back(Millis(h0, h1));
        add.push_back(click.back() - hints.back());
        share.push_back(100.0 * hints.back() / add.back());
    }
    std::printf("%zu lines with hints, %d rounds\n", count, rounds);
    Report("click", click);
    Report("hints", hints);
    Report("add", add);
    std::sort(share.begin(), share.end());
    std::printf("hints / add: median %.1f %%, slowest %.1f %%\n", share[share.size() / 2], share.back());
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Micro-benchmarks of the adding run: scan, convert, add and write the result list
// of an invoice-like text, on one thread and on all cores, and the line-list steps.

#include "summing/LineConverter.h"
#include "summing/LineList.h"
#include "summing/LineOrderSum.h"
#include "summing/LineScan.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tallora;

// The same kind of lines as the corpus generator, in CR LF or LF.
std::string InvoiceText(std::size_t lines, const char* eol)
{
    std::string text;
    std::uint64_t state = 42;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    };
    for (std::size_t i = 0; i < lines; ++i) {
        const std::uint32_t whole = next() % 1000000, cents = next() % 100;
        std::string amount = std::to_string(whole);
        if (amount.size() > 3)
            amount.insert(amount.size() - 3, ".");
        amount += (cents < 10 ? ",0" : ",") + std::to_string(cents);
        if (next() % 5 == 0)
            amount.insert(0, "-");
        if (i % 2)
            text += "Artikel " + std::to_string(next() % 99) + ": " + amount + " EUR";
        else
            text += std::to_string(next() % 31) + ". Wasser am 12.03.2026 " + amount;
        text += eol;
    }
    return text;
}

const std::string& CrLfText()
{
    static const std::string text = InvoiceText(100000, "\r\n");
    return text;
}

const std::string& LfText()
{
    static const std::string text = InvoiceText(100000, "\n");
    return text;
}

void BM_SumLineList(benchmark::State& state)
{
    const LineList lines(CrLfText());
    const unsigned threads = static_cast<unsigned>(state.range(0));
    std::string out;
    for (auto _ : state) {
        out.clear();
        SumLineList(lines, DecimalMark::Comma, "\r\n", out, threads);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.LineCount()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CrLfText().size()));
}
BENCHMARK(BM_SumLineList)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SumLoadedText(benchmark::State& state)
{
    const unsigned threads = static_cast<unsigned>(state.range(0));
    std::string out;
    for (auto _ : state) {
        out.clear();
        SumRun run({DecimalMark::Comma, ','}, "\n", threads);
        run.AddLoadedText(LfText(), out);
        run.AppendTotal(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100000));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LfText().size()));
}
BENCHMARK(BM_SumLoadedText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The result list of all lines kept in one string (as "Zahlen speichern..." and -o
// collect it) against one that is emptied after each job (as standard output is
// flushed): the growth of the string must not make keeping it slower.
void BM_SumLoadedTextOutput(benchmark::State& state)
{
    const unsigned threads = static_cast<unsigned>(state.range(0));
    const bool keepAll = state.range(1) != 0;
    const std::size_t lines = static_cast<std::size_t>(state.range(2));
    static std::string text;
    if (text.empty())
        text = InvoiceText(lines, "\n");
    std::string out;
    for (auto _ : state) {
        std::string().swap(out); // a fresh string each time, as each run starts with one
        SumRun run({DecimalMark::Comma, ','}, "\r\n", threads);
        if (keepAll)
            run.AddLoadedText(text, out);
        else
            run.AddLoadedText(text, out, [](std::size_t, std::string& text) { text.clear(); });
        run.AppendTotal(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
}
BENCHMARK(BM_SumLoadedTextOutput)
    ->ArgNames({"threads", "keepAll", "lines"})
    ->Args({1, 0, 2000000})
    ->Args({1, 1, 2000000})
    ->Args({0, 0, 2000000})
    ->Args({0, 1, 2000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifndef TALLORA_BENCH_WITHOUT_RECORDS
// The run with and without the per-line records (the records must cost nothing
// when nobody asks for them: compare records=0 with BM_SumLoadedText).
void BM_SumLoadedTextRecords(benchmark::State& state)
{
    const unsigned threads = static_cast<unsigned>(state.range(0));
    std::string out;
    std::vector<LineRecord> records;
    for (auto _ : state) {
        out.clear();
        records.clear();
        SumRun run({DecimalMark::Comma, ','}, "\n", threads);
        if (state.range(1))
            run.KeepRecords(&records);
        run.AddLoadedText(LfText(), out);
        run.AppendTotal(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100000));
}
BENCHMARK(BM_SumLoadedTextRecords)
    ->ArgNames({"threads", "records"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// One line of many megabytes without a break, handed to the run whole: every job
// but the first has no line start, and each must cost its own bytes only.
void BM_SumOneLongLine(benchmark::State& state)
{
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    static std::string line;
    line.assign(megabytes << 20, 'x');
    line += " 12,5\n";
    std::string out;
    for (auto _ : state) {
        out.clear();
        SumRun run({DecimalMark::Comma, ','}, "\n", 0);
        run.AddLoadedText(line, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_SumOneLongLine)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chain of additions in line order alone, as the ordering thread runs it on the
// values of a job: each step in extended (0) or the double addition with its band
// check (1). The items are lines; the counter "redone" is the share of steps the
// band sent to the extended step. Run with --benchmark_enable_random_interleaving
// and repetitions to compare the two in one run.
void BM_AddInLineOrder(benchmark::State& state)
{
    static const std::vector<double> values = [] {
        const LineList lines(CrLfText());
        scan::LineConverter converter(NumberFormat{});
        std::vector<double> v;
        for (std::size_t i = 0; i < lines.LineCount(); ++i)
            v.push_back(converter.Convert(lines.LineAt(i)));
        return v;
    }();
    const bool speculative = state.range(0) != 0;
    std::vector<std::size_t> failed;
    double total = 0;
    for (auto _ : state) {
        total = 0;
        if (speculative)
            scan::AddInLineOrder(total, values, failed);
        else
            scan::AddInLineOrderExtended(total, values, failed);
        benchmark::DoNotOptimize(total);
    }
    std::size_t redone = 0;
#if TALLORA_HAVE_SPECULATIVE_ADD
    double t = 0;
    for (const double v : values) {
        redone += scan::NeedsExtendedStep(t, v, t + v) ? 1 : 0;
        scan::AddStep(t, v, true);
    }
#endif
    state.counters["redone"] = static_cast<double>(redone) / static_cast<double>(values.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_AddInLineOrder)->ArgName("speculative")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ExtractNumberText(benchmark::State& state)
{
    const LineList lines(CrLfText());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExtractNumberText(lines.LineAt(i), {DecimalMark::Comma, ','}));
        if (++i == lines.LineCount())
            i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ExtractNumberText);

void BM_LineList(benchmark::State& state)
{
    for (auto _ : state) {
        const LineList lines(CrLfText());
        benchmark::DoNotOptimize(lines.LineCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CrLfText().size()));
}
BENCHMARK(BM_LineList)->Unit(benchmark::kMicrosecond);

void BM_NormalizeLineBreaks(benchmark::State& state)
{
    const std::string& source = state.range(0) ? LfText() : CrLfText();
    for (auto _ : state) {
        std::string text = source;
        benchmark::DoNotOptimize(NormalizeLineBreaks(std::move(text)).data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_NormalizeLineBreaks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: GPL-3.0-or-later
// Micro-benchmarks of the number text conversions on invoice-like amounts, with the
// x87 type (Extended in the normal build) and the software type side by side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "summing/NumberText.h"
#include "summing/SoftExtended.h"

namespace {

// Number texts as the line scan builds them from lines like "Artikel 4: 81.497,33 EUR".
std::vector<std::string> AmountTexts()
{
    // The fixed seed gives the same texts on every call, so the benchmarks that use them work on
    // equal input and their times can be compared.
    std::mt19937_64 rng(42);
    std::vector<std::string> texts;
    // The count has to stay a power of two: the timing loops pick their element with i++ & 4095,
    // so index 4096 wraps to 0 without a division. Another count needs another mask in each loop.
    for (int i = 0; i < 4096; ++i) {
        std::string s = (rng() % 5 == 0) ? "-" : "";
        s += std::to_string(rng() % 100000);
        // About one text in eight stays a whole number without a comma, so the conversions also
        // meet that form.
        if (rng() % 8 != 0) {
            s += ',';
            // Both digits are written, so 7 gives ",07" and not ",7".
            const unsigned cents = static_cast<unsigned>(rng() % 100);
            s += static_cast<char>('0' + cents / 10);
            s += static_cast<char>('0' + cents % 10);
        }
        texts.push_back(std::move(s));
    }
    return texts;
}

// Parses the texts of AmountTexts, so the formatting and adding benchmarks run on the same amounts
// as the parsing ones. They call it before their loop, which keeps the parsing out of their times.
std::vector<double> AmountValues()
{
    std::vector<double> values;
    for (const std::string& t : AmountTexts())
        values.push_back(tallora::ParseNumberText(t, ','));
    return values;
}

void BM_ParseNumberText(benchmark::State& state)
{
    const auto texts = AmountTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        double v = 0;
        benchmark::DoNotOptimize(tallora::TryParseNumberText(texts[i++ & 4095], ',', v));
        // The result arrives through v, so v is kept alive as well as the return value; otherwise
        // the compiler could drop work that only serves v.
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumberText);

void BM_ParseNumberTextExtendedSteps(benchmark::State& state)
{
    // The same texts with the extended division for every one (no quick quotient).
    const auto texts = AmountTexts();
    std::size_t i = 0;
    // Called once ahead of the loop, so its cost is not part of the measured time.
    tallora::EnsureExtendedPrecision();
    for (auto _ : state) {
        double v = 0;
        benchmark::DoNotOptimize(tallora::detail::ParseNumberTextWith<tallora::Extended>(texts[i++ & 4095], ',', v));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumberTextExtendedSteps);

void BM_ParseNumberTextThrowing(benchmark::State& state)
{
    const auto texts = AmountTexts();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tallora::ParseNumberText(texts[i++ & 4095], ','));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumberTextThrowing);

void BM_ParseNumberTextLong(benchmark::State& state)
{
    // 30 digits: past 2^64 the accumulator works in extended steps.
    const std::string text = "123456789012345678901234,567891";
    // The first 20 digits, 12345678901234567890, are still below 2^64 = 18446744073709551616; the
    // 21st goes past it, so the change of method falls within the 24 digits before the comma.
    for (auto _ : state) {
        double v = 0;
        benchmark::DoNotOptimize(tallora::TryParseNumberText(text, ',', v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ParseNumberTextLong);

void BM_ParseNumberTextSoftware(benchmark::State& state)
{
    const auto texts = AmountTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        double v = 0;
        benchmark::DoNotOptimize(
            tallora::detail::ParseNumberTextWith<tallora::SoftExtended>(texts[i++ & 4095], ',', v));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumberTextSoftware);

void BM_AppendFormattedNumber(benchmark::State& state)
{
    const auto values = AmountValues();
    std::string out;
    out.reserve(64);
    std::size_t i = 0;
    for (auto _ : state) {
        // The call appends, so without clearing the text would grow with each iteration. Clearing
        // keeps the reserved capacity.
        out.clear();
        tallora::AppendFormattedNumber(out, values[i++ & 4095], ',');
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendFormattedNumber);

void BM_FormatNumber(benchmark::State& state)
{
    const auto values = AmountValues();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tallora::FormatNumber(values[i++ & 4095], ','));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumber);

void BM_FormatNumberWide(benchmark::State& state)
{
    // magnitudes from 1e-300 to 1e300: the scaling needs step and large powers
    std::mt19937_64 rng(3);
    std::vector<double> values;
    // The factor runs from 1.0 to 1.999 and the exponent from -995 to 994, so each value is a
    // finite, normal double. The remainder is cast to int before 995 is taken off, because an
    // unsigned difference would wrap.
    for (int i = 0; i < 4096; ++i)
        values.push_back(std::ldexp(1.0 + (rng() % 1000) / 1000.0, static_cast<int>(rng() % 1990) - 995));
    char buffer[tallora::kMaxFormattedNumberLength];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tallora::FormatNumberTo(buffer, values[i++ & 4095], ','));
        // The text lands in buffer and nothing reads it here; this makes the compiler treat those
        // writes as needed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumberWide);

void BM_FormatNumberSoftware(benchmark::State& state)
{
    const auto values = AmountValues();
    char buffer[tallora::kMaxFormattedNumberLength];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tallora::detail::FormatNumberWith<tallora::SoftExtended>(buffer, values[i++ & 4095], ','));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumberSoftware);

void BM_AddToSum(benchmark::State& state)
{
    const auto values = AmountValues();
    double total = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // The total is carried from one iteration to the next and never reset, so each addition
        // waits for the one before, as in a real sum.
        benchmark::DoNotOptimize(tallora::TryAddToSum(total, values[i++ & 4095]));
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddToSum);

} // namespace

// Stands outside the unnamed namespace because it defines main, which needs to be the program's
// global entry point.
BENCHMARK_MAIN();

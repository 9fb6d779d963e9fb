// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a deterministic invoice-like German text for the benchmarks:
//   tallora-make-corpus LINES [crlf|lf] [SEED] > FILE
// Lines such as "Artikel 4: 81.497,33 EUR" or "1. Wasser am 12.03.2026 -5.803,89",
// a few without a number; the same arguments always give the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A small fixed generator (64-bit LCG, high bits), so the corpus never depends on
// the standard library's distributions.
class Random {
public:
    // Runs the seed through one step of the recurrence, so neighbouring seeds such as 1 and 2
    // already start far apart; unsigned arithmetic wraps modulo 2^64.
    explicit Random(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    std::uint32_t Next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so only the top 31 bits are
        // handed out.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // n must not be 0. Each call advances the shared state, so adding, dropping or reordering a
    // draw changes all the text after it.
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }

private:
    std::uint64_t state_;
};

// An amount in German notation: optional minus, thousands grouped by ".", two decimals.
void AppendAmount(std::string& out, Random& random)
{
    if (random.Below(5) == 0)
        out.push_back('-');
    // One to seven digits give a limit from 10 to 10,000,000, which mixes small and large amounts;
    // the number drawn may still be shorter than its limit.
    const std::uint32_t digits = 1 + random.Below(7);
    std::uint32_t limit = 1;
    for (std::uint32_t i = 0; i < digits; ++i)
        limit *= 10;
    const std::string whole = std::to_string(random.Below(limit));
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A point goes in where a multiple of three digits remains: 81497 gets it at i = 2, giving
        // 81.497. The test i > 0 keeps 497 from becoming .497.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out.push_back('.');
        out.push_back(whole[i]);
    }
    const std::uint32_t cents = random.Below(100);
    out.push_back(',');
    out.push_back(static_cast<char>('0' + cents / 10));
    out.push_back(static_cast<char>('0' + cents % 10));
}

void AppendDate(std::string& out, Random& random)
{
    char date[16];
    // Days stop at 28, so the date exists in February too.
    std::snprintf(date, sizeof date, "%02u.%02u.2026", 1 + random.Below(28), 1 + random.Below(12));
    out += date;
}

// The draw in main uses Below(7), which must match the number of entries here.
const char* const kGoods[] = {"Wasser", "Strom", "Miete", "Porto", "Papier", "Reise", "Gas"};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s LINES [crlf|lf] [SEED] > FILE\n", argv[0]);
        return 2;
    }
    const unsigned long long lines = std::strtoull(argv[1], nullptr, 10);
    const bool lf = argc > 2 && std::strcmp(argv[2], "lf") == 0;
    Random random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    const char* eol = lf ? "\n" : "\r\n";

    std::string block;
    block.reserve(1 << 20);
    for (unsigned long long n = 1; n <= lines; ++n) {
        // The number of case labels sets the weights: of 16 draws, six give an article line, five
        // a dated one, and only 15 falls to the line without a number.
        switch (random.Below(16)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            block += "Artikel " + std::to_string(1 + random.Below(99)) + ": ";
            AppendAmount(block, random);
            block += " EUR";
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            block += std::to_string(1 + random.Below(31)) + ". ";
            block += kGoods[random.Below(7)];
            block += " am ";
            AppendDate(block, random);
            block.push_back(' ');
            AppendAmount(block, random);
            break;
        case 11:
        case 12:
            block += "Re ";
            block += std::to_string(1000 + random.Below(9000));
            block += ' ';
            AppendAmount(block, random);
            break;
        case 13:
            block += "Gutschrift ";
            AppendAmount(block, random);
            block += "-";
            break;
        case 14:
            block += "Summe ";
            AppendAmount(block, random);
            block += " \x80";
            break;
        default: block += "Übertrag folgt"; break;
        }
        block += eol;
        // Lines stay far below 256 bytes, so flushing at this mark keeps the block within its
        // reserved 1 MiB.
        if (block.size() > (1u << 20) - 256) {
            std::fwrite(block.data(), 1, block.size(), stdout);
            block.clear();
        }
    }
    // Writes the lines left since the last full block.
    std::fwrite(block.data(), 1, block.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

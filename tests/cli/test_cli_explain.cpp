// SPDX-License-Identifier: GPL-3.0-or-later
// The explain listing is built on the workers, job by job, and joined in line order:
// its bytes are those of the one-thread listing whatever the thread count and the
// cutting into jobs, hints included.

#include "cli/Run.h"
#include "summing/Fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = TALLORA_TEST_FIXTURES;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class ExplainOnThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tallora-explain-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The listing of inputs with the given options, on threads, cut into jobs of
    // lines lines and bytes bytes (0: the run's own sizes); with leaveRows, a worker
    // never waits for its job's carry and leaves the rows to the thread that passes it
    // on.
    std::string Listing(tallora::cli::Options options, unsigned threads, std::size_t lines, std::size_t bytes,
                        bool leaveRows = false)
    {
        const fs::path out = dir_ / "listing.txt";
        fs::remove(out);
        options.listing = tallora::cli::Listing::Explain;
        options.threads = threads;
        options.outputPath = out.string();
        tallora::cli::JobSizes tuning{lines, bytes};
        tuning.leaveRows = leaveRows;
        EXPECT_EQ(tallora::cli::Run(options, tuning), 0);
        return ReadFile(out);
    }

    // Every thread count and job size against the one-thread listing.
    void ExpectTheSameListing(const tallora::cli::Options& options, const std::string& what)
    {
        const std::string one = Listing(options, 1, 0, 0);
        ASSERT_FALSE(one.empty()) << what;
        for (const unsigned threads : {1u, 2u, 3u, 16u})
            for (const std::size_t bytes : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{0}})
                EXPECT_EQ(Listing(options, threads, 1, bytes), one)
                    << what << " on " << threads << " threads, jobs of " << bytes << " bytes";
        for (const std::size_t bytes : {std::size_t{1}, std::size_t{64}})
            EXPECT_EQ(Listing(options, 3, 1, bytes, true), one)
                << what << " on 3 threads, jobs of " << bytes << " bytes, rows left to the job before";
    }

    fs::path dir_;
};

tallora::cli::Options With(std::vector<std::string> inputs, char separator = ',')
{
    tallora::cli::Options options;
    options.separator = separator;
    options.inputs = std::move(inputs);
    return options;
}

TEST_F(ExplainOnThreads, TheTableFixturesListAsOnOneThread)
{
    for (const auto& entry : fs::directory_iterator(kFixtures + "/tables")) {
        const std::string file = entry.path().string();
        ExpectTheSameListing(With({file}), file);
        tallora::cli::Options point = With({file}, '.');
        point.decimalMark = tallora::DecimalMark::Point;
        ExpectTheSameListing(point, file + " --point");
    }
}

TEST_F(ExplainOnThreads, ChosenFieldsAndSeveralInputsListAsOnOneThread)
{
    const std::string tables = kFixtures + "/tables/";
    tallora::cli::Options journal = With({tables + "journal.csv"});
    journal.fields = tallora::ParseFieldList("Haben,-Soll");
    ExpectTheSameListing(journal, "journal.csv -f Haben,-Soll");
    tallora::cli::Options two = With({tables + "sparkasse.csv", tables + "direktbank.csv"});
    two.fields = tallora::ParseFieldList("Betrag");
    ExpectTheSameListing(two, "-f Betrag, two inputs");
    ExpectTheSameListing(With({tables + "kontoauszug.txt", tables + "rechnung.txt", tables + "kassenbon.txt"}),
                         "three inputs");
}

TEST_F(ExplainOnThreads, SumLinesOverflowsBlankLinesAndNulsListAsOnOneThread)
{
    // Groups that sum lines close, across jobs; additions that fail (their lines give
    // no hints and no group); a NUL that ends the text; long and truncated lines.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "Brot 2,50\nMilch 1,25\n3,75\n\n";
        text += "Datum 15.04.2020\nIBAN DE89 3704 0044 0532 0130 00\n- 4,80\n12,50-\n(45,00)\n19 %\n12.50\n";
        text += "1e308 " + std::string(300, '9') + "\n" + std::string(300, '9') + "\n-" + std::string(309, '9') + "\n";
        text += "Summe 7,50\n" + std::string(5000, 'x') + " 5\n" + std::string(4090, 'a') + " 1,5 2\n";
    }
    const fs::path plain = dir_ / "plain.txt";
    WriteFile(plain, text);
    ExpectTheSameListing(With({plain.string()}), "plain.txt");
    const fs::path nul = dir_ / "nul.txt";
    WriteFile(nul, text + std::string(1, '\0') + text);
    ExpectTheSameListing(With({nul.string(), plain.string()}), "nul.txt plain.txt");
}

TEST_F(ExplainOnThreads, SumLinesByValueAcrossJobsListAsOnOneThread)
{
    // Groups that no blank line ends, closed by a line that is their sum (a group's
    // state goes from job to job), one of them over many jobs; and a value that
    // the group's sum passes without a sum line.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "1,5\n2,5\n4\n";
    for (int i = 0; i < 50; ++i)
        text += "1\n";
    text += "50\n7\n7\n14\nSumme 3\n2\n2\n4 EUR\n1e5\n0\n0\n-,\n";
    const fs::path plain = dir_ / "groups.txt";
    WriteFile(plain, text);
    ExpectTheSameListing(With({plain.string()}), "groups.txt");
    ExpectTheSameListing(With({plain.string(), plain.string()}), "groups.txt twice");
}

} // namespace

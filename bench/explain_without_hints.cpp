// SPDX-License-Identifier: GPL-3.0-or-later
// tallora-sum with the explain listing's hint words switched off (the fifth field
// stays empty), for measuring what the hints cost: run-cli-bench.sh times it beside
// tallora-sum --explain. Takes tallora-sum's options; errors end it with status 1.

#include "cli/Options.h"
#include "cli/Run.h"

#include <clocale>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    try {
        tallora::cli::Options options;
        if (!tallora::cli::ParseArguments(argc, argv, options))
            return 0;
        tallora::cli::JobSizes tuning;
        tuning.explainHints = false;
        return tallora::cli::Run(options, tuning);
    } catch (const tallora::cli::UsageError& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}

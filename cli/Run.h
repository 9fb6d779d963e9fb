// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run of tallora-sum: every input is read as the program loads a text file (line
// breaks normalised, the first NUL ends the text), but without making the normalised
// copy: the lines are read straight from the bytes, which gives the same lines.
// Several inputs are one list, each with its own end. A regular file is
// memory-mapped and worked through in one piece (MappedFile); any other input is read
// in blocks on a thread of its own while the run works on the block before
// (BlockReader). Result lines go to standard output as they are made, or, with -o
// FILE, are collected and written in one write like "Zahlen speichern...".

#include "cli/Options.h"

#include <cstddef>

namespace tallora::cli {

// How the run cuts its work into jobs (SumRun::SetJobSizes); 0: its own sizes. For
// tests, which take the parallel way on small input with tiny jobs.
struct JobSizes {
    std::size_t lines = 0;
    std::size_t bytes = 0;
    // False: the explain listing without hint words (its fifth field empty), for the
    // benchmark of what the hints cost; tallora-sum always shows them.
    bool explainHints = true;
    // True: a worker never waits for the carry of its job's explain rows, and leaves
    // the rows to the thread that passes the carry on (SumRun::SetLinkLooks(0)), for
    // tests.
    bool leaveRows = false;
};

// Returns the exit status; throws FileError, std::bad_alloc or another
// std::exception for a fault, whose message the caller reports.
int Run(const Options& options, const JobSizes& jobSizes = {});

} // namespace tallora::cli

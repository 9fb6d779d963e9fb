// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz targets that check the code against a plain model share: the check
// that ends the run on a difference, and the mark that keeps a model out of the
// coverage feedback.

#include <cstdlib>

// The models are not instrumented for coverage: their branches are no goal of the
// fuzzing, and the feedback is the code under test's alone.
#define TALLORA_MODEL __attribute__((no_sanitize("coverage")))

namespace tallora::fuzz {

// Ends the run (a crash for the fuzzer) when the code and its model differ.
inline void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace tallora::fuzz

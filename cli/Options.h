#pragma once
// tallora-sum's command line: what the options ask for, and their parsing with
// getopt_long, with German messages for every usage error.

#include "summing/NumberFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace tallora::cli {

enum class Listing { Full, Total, Values, Explain };

struct Options {
    DecimalMark decimalMark = DecimalMark::Comma;
    bool crlf = false;
    std::optional<char> separator;
    std::optional<std::string> outputPath; // "-": standard output
    std::vector<std::string> inputs;       // "-": standard input
    unsigned threads = 0;
    Listing listing = Listing::Full;
};

// A wrong call: the message for one line on standard error, then exit status 2.
struct UsageError {
    std::string message;
};

// The line printed after a usage error's message.
inline constexpr const char* kUsageHint = "Aufruf: tallora-sum --help\n";

// Parses the arguments into options. Returns false when --help or --version was
// handled (written to standard output). Throws UsageError for a wrong call and
// FileError when the help or version could not be written.
bool ParseArguments(int argc, char** argv, Options& options);

} // namespace tallora::cli

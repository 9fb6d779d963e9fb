// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// tallora-sum's command line: what the options ask for, and their parsing with
// getopt_long, with German messages for every usage error.

#include "summing/Fields.h"
#include "summing/NumberFormat.h"

#include <optional>
#include <span>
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
    std::optional<FieldList> fields; // --field
    std::optional<char> delimiter;   // --delimiter
};

// A wrong call: the message for one line on standard error, then exit status 2.
struct UsageError {
    std::string message;
};

// The line printed after a usage error's message.
inline constexpr const char* kUsageHint = "Aufruf: tallora-sum --help\n";

// Codes of the long options without a short form, beyond the characters.
enum : int { kOptPoint = 256, kOptSeparator, kOptCrlf, kOptThreads, kOptTotal, kOptValues, kOptExplain };

// One option of tallora-sum. The table of them is the one definition that the
// parser, --help, and (checked by the tests) the manual pages and the bash
// completion follow. A new option is a new row here and a case in ParseArguments.
struct OptionSpec {
    const char* name;         // the long name, without "--"
    char shortName;           // 0: none
    const char* argument;     // the value's name in the help; nullptr: takes no value
    int code;                 // what getopt_long returns for it: shortName, or a kOpt code
    const char* help;         // the help's text, its lines separated by "\n"
    bool valueIsFile = false; // the value names a file (for the completion)
};

// Every option, in the order of the help.
std::span<const OptionSpec> OptionTable();

// The text of --help.
std::string HelpText();

// The text of --version: the program and its version on the first line, then the
// package and the licence.
std::string VersionText();

// Throws UsageError for a separator that the explain listing cannot hold: every
// row has the same four tab-separated fields, none with a TAB, quote, CR or LF.
void CheckExplainSeparator(char separator);

// Parses the arguments into options. Returns false when --help or --version was
// handled (written to standard output). Throws UsageError for a wrong call and
// FileError when the help or version could not be written.
bool ParseArguments(int argc, char** argv, Options& options);

} // namespace tallora::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bash completion of tallora-sum, made from its option table.

#include <string>

namespace tallora::cli {

// A script for bash-completion's completions folder: it offers the long options for
// a word that starts with "-", file names for an option's file value and for every
// other word, and nothing for other option values.
std::string BashCompletion();

} // namespace tallora::cli

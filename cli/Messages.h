// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// tallora-sum's messages on standard error: the "tallora-sum: " prefix, the error
// box's full-stop rule, and the system's reason for a failed call.

#include <string>
#include <string_view>

namespace tallora::cli {

inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// How standard input is named in messages.
inline constexpr const char* kStandardInputName = "Standardeingabe";

// The reason given for a file that another program holds locked for writing.
inline constexpr const char* kLockedReason = "von einem anderen Programm zum Schreiben gesperrt";

// The error box's rule: a "." is added when the last character's code is above 2E hex.
bool NeedsFullStop(std::string_view message);

// Writes text to standard error as far as it goes (nowhere left to tell otherwise).
void WriteToStderr(std::string_view text);

// "tallora-sum: message" with the full-stop rule, on standard error.
void ReportError(std::string message);

// The system's text for an errno value, in the language of LC_MESSAGES.
std::string SystemReason(int error);

// A file message with its reason: "Datei x kann nicht geöffnet werden (Grund)." The
// full stop that the message would get follows the reason.
std::string WithReason(const std::string& message, const std::string& reason);

// The program's own text (UTF-8 in the source) in the charset of the locale
// (LC_CTYPE), as the system's reasons are: unchanged where that is UTF-8; a
// character the charset lacks becomes "?", a byte that is no UTF-8 stays as it is.
std::string Localized(std::string_view utf8);

// A file name as messages show it: as it is, unless it holds a character that is
// not printable in the locale or a byte that is no character; then quoted as the
// GNU tools quote such names, for the shell: 'a'$'\n''b'.
std::string QuotedName(std::string_view name);

// A message of ours that names a file: the name (the first "Datei " + name, else
// its first occurrence) quoted as QuotedName does, the rest Localized.
std::string FileMessage(std::string_view message, std::string_view name);

} // namespace tallora::cli

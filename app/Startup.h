// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start-up, in the order the program relies on, and its message loop.

#include <functional>
#include <string>
#include <vector>

namespace tallora {

class TMainForm;

// What the command line asks for. The arguments are those after the program name
// that the toolkit left (it takes its own, such as -platform, -style). "-h"/"--help"
// and "-V"/"--version" win wherever they stand before "--"; otherwise at most one
// FILE may be named; "--" ends the options, so a file may begin with "-".
struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string file;    // Run: the file to open at start, empty for none
    std::string message; // UsageError: the one line to print
};
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The arguments without the toolkit's own options (-style windows, -platform offscreen,
// --reverse, -qwindowtitle=T, ...), as the toolkit takes them out when it starts: for
// reading the command line where the toolkit cannot start.
std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& arguments);

// The texts of --help and --version, each ending in a line break.
std::string HelpText();
std::string VersionText();

// Reads the regional settings, creates the application object (title "Tallora", form
// font, Qt's and QScintilla's German texts, the locale notice), the main window from
// its layout and the information dialog, hidden; shows the main window, opens the
// file named on the command line, and runs the message loop until the window closes.
// `shown`, when given, runs right after the main window was asked to show (a
// benchmark hooks its first paint there). A usage error prints one line and gives 2.
int RunTallora(int argc, char* argv[], const std::function<void(TMainForm&)>& shown = {});

} // namespace tallora

#pragma once
// The program's start-up, in the order the program relies on, and its message loop.

#include <functional>

namespace tallora {

class TMainForm;

// Reads the regional settings, creates the application object (title "Tallora", icon,
// form font, Qt's German texts, the locale notice), the main window from its layout
// and the information dialog, hidden; shows the main window and runs the message
// loop until it closes. `shown`, when given, runs right after the main window was
// asked to show (a benchmark hooks its first paint there).
int RunTallora(int argc, char* argv[], const std::function<void(TMainForm&)>& shown = {});

} // namespace tallora

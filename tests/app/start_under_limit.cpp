// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test itself: the program's start-up, with the main window closed half a second
// after it was shown (long after its first paint), for runs under limits that must end.
#include "app/MainUnit.h"
#include "app/Startup.h"

#include <QTimer>

int main(int argc, char* argv[])
{
    return tallora::RunTallora(
        argc, argv, [](tallora::TMainForm& form) { QTimer::singleShot(500, &form, [&form] { form.close(); }); });
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's "open" action on a web address.

#include <QString>
#include <functional>

namespace tallora {

// Hands the address to the desktop's web browser; the outcome is not examined.
void OpenWebAddress(const QString& address);

// Replaceable in tests (empty: QDesktopServices).
void SetWebAddressOpener(std::function<void(const QString&)> opener);

} // namespace tallora

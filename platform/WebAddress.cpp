// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's "open" action on a web address, on QDesktopServices.
#include "platform/WebAddress.h"

#include <QDesktopServices>
#include <QUrl>

#include <utility>

namespace tallora {

namespace {

std::function<void(const QString&)>& OpenerStore()
{
    static std::function<void(const QString&)> opener;
    return opener;
}

} // namespace

void OpenWebAddress(const QString& address)
{
    if (OpenerStore()) {
        OpenerStore()(address);
        return;
    }
    // The outcome (no browser, no network) is not examined, and nothing is shown.
    (void)QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void SetWebAddressOpener(std::function<void(const QString&)> opener)
{
    OpenerStore() = std::move(opener);
}

} // namespace tallora

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text area made under another locale, for the tests of its code page.

#include "app/TextArea.h"

#include <clocale>
#include <memory>
#include <string>

namespace tallora::test {

// A text area made while LC_CTYPE names the locale, which the area takes as the
// system's code page; null when the locale is not installed.
inline std::unique_ptr<TextArea> AreaInLocale(const char* locale)
{
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, locale))
        return nullptr;
    auto area = std::make_unique<TextArea>();
    std::setlocale(LC_CTYPE, saved.c_str());
    return area;
}

} // namespace tallora::test

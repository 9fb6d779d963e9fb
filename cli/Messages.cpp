// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Messages.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>
#include <utility>

namespace tallora::cli {

bool NeedsFullStop(std::string_view message)
{
    return !message.empty() && static_cast<unsigned char>(message.back()) > 0x2E;
}

void WriteToStderr(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere left to tell
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ReportError(std::string message)
{
    if (NeedsFullStop(message))
        message.push_back('.');
    WriteToStderr("tallora-sum: " + message + "\n");
}

std::string SystemReason(int error)
{
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer); // the GNU form gives the text
}

std::string WithReason(const std::string& message, const std::string& reason)
{
    return message + " (" + reason + ")" + (NeedsFullStop(message) ? "." : "");
}

std::string Localized(std::string_view utf8)
{
    const char* const codeset = ::nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") == 0)
        return std::string(utf8);
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) // every charset a locale has keeps ASCII as it is
        return std::string(utf8);
    const iconv_t cd = ::iconv_open(codeset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(utf8);
    std::string out;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[256];
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t done = ::iconv(cd, &in, &inLeft, &to, &toLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        // Not in the charset (EILSEQ on a valid sequence) or no UTF-8 at all.
        const unsigned char lead = static_cast<unsigned char>(*in);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, inLeft);
        // Whether the bytes are one whole UTF-8 character (the charset lacks it).
        bool character = length > 1;
        for (std::size_t i = 1; i < length; ++i)
            character = character && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80;
        if (character) {
            out.push_back('?');
        } else {
            length = 1;
            out.push_back(*in);
        }
        in += length;
        inLeft -= length;
    }
    ::iconv_close(cd);
    return out;
}

namespace {

// Appends the escape of one byte inside $'...': the C names where there are some,
// else three octal digits.
void AppendEscape(std::string& out, unsigned char byte)
{
    static constexpr struct {
        unsigned char byte;
        char name;
    } kNamed[] = {{'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}, {'\v', 'v'}};
    for (const auto& n : kNamed)
        if (n.byte == byte) {
            out.push_back('\\');
            out.push_back(n.name);
            return;
        }
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + ((byte >> 6) & 7)));
    out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (byte & 7)));
}

// The length of the character at the front of text, and whether it is printable:
// {1, false} for a byte that starts no character of the locale.
std::pair<std::size_t, bool> NextCharacter(std::string_view text)
{
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, text.data(), text.size(), &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2))
        return {1, false};
    if (length == 0) // a NUL cannot be in a name; count it as one unprintable byte
        return {1, false};
    return {length, std::iswprint(static_cast<wint_t>(wide)) != 0};
}

} // namespace

std::string QuotedName(std::string_view name)
{
    bool plain = true;
    for (std::string_view rest = name; plain && !rest.empty();) {
        const auto [length, printable] = NextCharacter(rest);
        plain = printable;
        rest.remove_prefix(length);
    }
    if (plain)
        return std::string(name);
    // In '...' the printable characters (a quote as '\''), in $'...' the others.
    std::string out = "'";
    bool escaping = false;
    for (std::string_view rest = name; !rest.empty();) {
        const auto [length, printable] = NextCharacter(rest);
        if (printable) {
            if (escaping) {
                out += "''";
                escaping = false;
            }
            if (rest.front() == '\'')
                out += "'\\''";
            else
                out.append(rest.substr(0, length));
        } else {
            if (!escaping) {
                out += "'$'";
                escaping = true;
            }
            for (std::size_t i = 0; i < length; ++i)
                AppendEscape(out, static_cast<unsigned char>(rest[i]));
        }
        rest.remove_prefix(length);
    }
    out.push_back('\'');
    return out;
}

std::string FileMessage(std::string_view message, std::string_view name)
{
    constexpr std::string_view kFile = "Datei ";
    std::size_t at = message.starts_with(kFile) && message.substr(kFile.size()).starts_with(name) ? kFile.size()
                                                                                                  : message.find(name);
    if (name.empty() || at == std::string_view::npos)
        return Localized(message);
    return Localized(message.substr(0, at)) + QuotedName(name) + Localized(message.substr(at + name.size()));
}

} // namespace tallora::cli

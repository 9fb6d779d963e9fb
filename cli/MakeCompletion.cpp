// SPDX-License-Identifier: GPL-3.0-or-later
// Writes tallora-sum's bash completion (made from its option table) to the file
// named by the one argument.

#include "cli/Completion.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Aufruf: tallora-sum-completion DATEI\n", stderr);
        return 2;
    }
    const std::string script = tallora::cli::BashCompletion();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(script.data(), static_cast<std::streamsize>(script.size()));
    out.close();
    return out ? 0 : 1;
}

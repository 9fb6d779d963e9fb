// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Completion.h"

#include "cli/Options.h"

namespace tallora::cli {

// Builds the bash script from one pass over the option table. The pass gathers the long names for
// compgen and two case patterns, split by whether the option's value is a file. The script tests
// for an earlier "--" first, then for an option awaiting its value, and only then looks at the
// current word.
std::string BashCompletion()
{
    std::string options, fileValues, otherValues;
    for (const OptionSpec& o : OptionTable()) {
        options += std::string(options.empty() ? "" : "\n") + "--" + o.name; // IFS is a line break
        if (!o.argument)
            continue;
        // Both strings are bash case patterns: short name f with long name file adds -f|--file.
        std::string& names = o.valueIsFile ? fileValues : otherValues;
        if (o.shortName)
            names += std::string(names.empty() ? "" : "|") + "-" + o.shortName;
        names += std::string(names.empty() ? "" : "|") + "--" + o.name;
    }
    // The loop stops before the current word, so a "--" still being typed is completed as an
    // option.
    std::string script = "# bash completion for tallora-sum                       -*- shell-script -*-\n"
                         "\n"
                         "_tallora_sum()\n"
                         "{\n"
                         "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i\n"
                         "    local IFS=$'\\n'\n"
                         "    COMPREPLY=()\n"
                         "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
                         "        if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
                         "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                         "            return\n"
                         "        fi\n"
                         "    done\n"
                         "    case $prev in\n";
    // A case branch with an empty pattern is a bash syntax error, so an empty list gets no branch.
    if (!fileValues.empty())
        script +=
            "    " + fileValues + ")\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n        return\n        ;;\n";
    if (!otherValues.empty())
        script += "    " + otherValues + ")\n        return\n        ;;\n";
    script += "    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        COMPREPLY=($(compgen -W '" +
        options +
        "' -- \"$cur\"))\n"
        "    else\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _tallora_sum tallora-sum\n";
    return script;
}

} // namespace tallora::cli

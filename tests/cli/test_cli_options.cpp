// SPDX-License-Identifier: GPL-3.0-or-later
// tallora-sum's option table against what is written about it elsewhere: the manual
// pages' option lists and the bash completion.

#include "cli/Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tallora::cli::OptionSpec;
using tallora::cli::OptionTable;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One entry of an option list: its names ("-o", "--output") and the value's name.
struct Entry {
    std::vector<std::string> names;
    std::string argument;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os)
{
    for (const std::string& n : e.names)
        *os << n << ' ';
    *os << '<' << e.argument << '>';
}

std::vector<Entry> TableEntries(bool withArguments)
{
    std::vector<Entry> entries;
    for (const OptionSpec& o : OptionTable()) {
        Entry e;
        if (o.shortName)
            e.names.push_back(std::string("-") + o.shortName);
        e.names.push_back(std::string("--") + o.name);
        if (withArguments && o.argument)
            e.argument = o.argument;
        entries.push_back(e);
    }
    return entries;
}

// The tagged paragraphs of a page's section (the line after each .TP), read as words:
// roff's font changes and quotes dropped, "\-" as "-"; words that start with "-"
// (but not "-" alone, standard input or output) are names, the first upper-case word
// is the value.
std::vector<Entry> ManEntries(const std::string& page, const std::string& section, bool withArguments)
{
    std::istringstream in(page);
    std::string line;
    bool inSection = false, tagged = false;
    std::vector<Entry> entries;
    while (std::getline(in, line)) {
        if (line.starts_with(".SH")) {
            inSection = line == ".SH " + section;
            continue;
        }
        if (!inSection)
            continue;
        if (line == ".TP") {
            tagged = true;
            continue;
        }
        if (!tagged)
            continue;
        tagged = false;
        std::string text = line.substr(line.find(' ') + 1); // without the macro
        for (const char* font : {"\\fI", "\\fR", "\\fB", "\\fP"})
            for (std::size_t at; (at = text.find(font)) != std::string::npos;)
                text.replace(at, 3, " ");
        for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
            text.replace(at, 2, "-");
        for (char& c : text)
            if (c == '"' || c == ',' || c == '|')
                c = ' ';
        Entry e;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (word.size() > 1 && word[0] == '-')
                e.names.push_back(word);
            else if (withArguments && e.argument.empty() && std::isupper(static_cast<unsigned char>(word[0])))
                e.argument = word;
        }
        entries.push_back(e);
    }
    return entries;
}

TEST(TalloraSumOptions, ManualPagesListTheTablesOptionsInItsOrder)
{
    // The German page names the values as the help does; the English one in English.
    const struct {
        const char* page;
        const char* section;
        bool withArguments;
    } pages[] = {
        {"/de/tallora-sum.1", "OPTIONEN", true},
        {"/tallora-sum.1", "OPTIONS", false},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::string page = ReadFile(TALLORA_MAN_DIR + std::string(p.page));
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(ManEntries(page, p.section, p.withArguments), TableEntries(p.withArguments));
    }
}

// What the completion offers for the words typed so far (the last one being
// completed), as bash would call it. The words go to the script as its arguments.
std::vector<std::string> Complete(const std::vector<std::string>& words)
{
    std::string command = "bash --norc --noprofile -c 'source \"$0\"; COMP_WORDS=(tallora-sum \"$@\"); "
                          "COMP_CWORD=$#; _tallora_sum; for w in \"${COMPREPLY[@]}\"; do echo \"$w\"; done' "
                          "'" TALLORA_SUM_COMPLETION "'";
    for (const std::string& w : words)
        command += " '" + w + "'"; // no quote in the words of these tests
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {"(popen failed)"};
    char buffer[4096];
    std::string out;
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    std::vector<std::string> offered;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        offered.push_back(l);
    return offered;
}

TEST(TalloraSumOptions, BashCompletionOffersTheTablesOptionsAndFilesWhereTheyBelong)
{
    std::vector<std::string> all;
    std::vector<std::string> valueTakers, fileTakers;
    for (const OptionSpec& o : OptionTable()) {
        all.push_back(std::string("--") + o.name);
        if (o.argument)
            (o.valueIsFile ? fileTakers : valueTakers).push_back(std::string("--") + o.name);
        if (o.argument && o.shortName)
            (o.valueIsFile ? fileTakers : valueTakers).push_back(std::string("-") + o.shortName);
    }
    std::vector<std::string> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> offered = Complete({"--"});
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, sorted);
    EXPECT_EQ(Complete({"--sep"}), std::vector<std::string>{"--separator"});

    // A folder with one file: file names where a file belongs, nothing for other values.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tallora-completion-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "liste.txt") << "1\n";
    const std::string prefix = (dir / "li").string();
    const std::vector<std::string> file{(dir / "liste.txt").string()};
    EXPECT_EQ(Complete({prefix}), file);
    EXPECT_EQ(Complete({"--", "-"}), std::vector<std::string>{}) << "after --, words are file names";
    for (const std::string& o : fileTakers) {
        SCOPED_TRACE(o);
        EXPECT_EQ(Complete({o, prefix}), file);
    }
    for (const std::string& o : valueTakers) {
        SCOPED_TRACE(o);
        EXPECT_EQ(Complete({o, prefix}), std::vector<std::string>{});
    }
    EXPECT_FALSE(fileTakers.empty());
    EXPECT_FALSE(valueTakers.empty());
    std::filesystem::remove_all(dir);
}

} // namespace

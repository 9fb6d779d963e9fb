// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Options.h"

#include "cli/Messages.h"

#include "TalloraConfig.h"
#include "platform/FileAccess.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <getopt.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tallora::cli {
namespace {

// The help's lines before the options and after them.
constexpr const char* kHelpHead = "Aufruf: tallora-sum [--point] [--separator C] [--crlf] [--threads N]\n"
                                  "                    [-f LISTE [-d C]] [--total | --values | --explain]\n"
                                  "                    [-o DATEI|-] [DATEI...]\n"
                                  "\n"
                                  "Nimmt aus jeder Zeile der DATEIen die letzte Zahl, schreibt je Zeile ihren Wert\n"
                                  "und zum Schluss \"Summe: \" mit der Summe. Eine Zeile ohne gültige Zahl ergibt 0.\n"
                                  "Mehrere DATEIen sind eine Liste, Zeile für Zeile nacheinander, mit einer Summe;\n"
                                  "ohne DATEI oder bei \"-\" wird die Standardeingabe gelesen.\n"
                                  "\n";
// The leading line break makes the blank line below the last option, whose own text already ends
// its line. The exit statuses described here are kExitError and kExitUsage in Messages.h, so a
// change there needs one here.
constexpr const char* kHelpTail = "\n"
                                  "Lange Optionen dürfen abgekürzt werden, solange sie eindeutig bleiben\n"
                                  "(--tot, --sep=,). Alles nach \"--\" ist ein Dateiname.\n"
                                  "\n"
                                  "Beendigungsstatus: 0 erfolgreich, 1 Fehler (Meldung auf der\n"
                                  "Standardfehlerausgabe), 2 falscher Aufruf.\n";

// The help's option column: the names, then the text from this column on (a
// longer name gets two spaces), its further lines indented to it.
constexpr std::size_t kHelpTextColumn = 19;

// In the order of the help.
const OptionSpec kOptionTable[] = {
    {"point", 0, nullptr, kOptPoint,
     "der Punkt ist das Dezimalzeichen der Eingabe und das Komma\n"
     "trennt Tausender (ohne diese Option umgekehrt)"},
    {"separator", 0, "C", kOptSeparator,
     "Dezimaltrennzeichen der Ausgabe, genau ein Byte (sonst das\n"
     "der Umgebung, LC_NUMERIC; \".\" wenn es länger als ein Byte ist)"},
    {"crlf", 0, nullptr, kOptCrlf, "jede Zeile mit CR LF statt LF beenden"},
    {"total", 0, nullptr, kOptTotal, "nur die Summe schreiben, ohne \"Summe: \""},
    {"values", 0, nullptr, kOptValues, "nur die Werte der Zeilen schreiben, ohne die Summenzeile"},
    {"explain", 0, nullptr, kOptExplain,
     "je Zeile, durch Tabulatoren getrennt: Zeilennummer, Wert,\n"
     "gelesener Zahltext, Befund, Hinweise; zum Schluss \"Summe\", die\n"
     "Summe und drei leere Felder. Tabulator, Anführungszeichen, CR und LF\n"
     "sind dabei als Dezimaltrennzeichen nicht erlaubt.\n"
     "Befund: ok, keine-zahl (keine Ziffer, kein Dezimalzeichen),\n"
     "ungueltig (kein gültiger Zahltext, etwa 1,5,7), ueberlauf\n"
     "(Wert oder Summe außerhalb des double-Bereichs),\n"
     "abgeschnitten (eine Ziffer steht hinter dem 4096. Byte der\n"
     "Zeile; gelesen werden nur die ersten 4096 Bytes); mit --field\n"
     "auch feld-fehlt und kopfzeile. Hinweise, dass die Zahl einer Zeile\n"
     "wohl kein Betrag ist, stehen im fünften Feld (leer ohne Hinweis),\n"
     "durch Kommas getrennt: datum, uhrzeit, iban, ziffernfolge, summenzeile,\n"
     "kopfzeile, minus-getrennt (- 4,80), andere-schreibweise (12.50),\n"
     "minus-dahinter (12,50-), klammern, prozent, spalte:TITEL (die\n"
     "Zahl steht nicht in der Betragsspalte TITEL). Hinweise ändern\n"
     "keinen Wert"},
    {"field", 'f', "LISTE", 'f',
     "nur diese Felder jeder Zeile lesen, jedes wie eine ganze Zeile;\n"
     "ihre Werte werden addiert, ein Feld mit Minus davor abgezogen.\n"
     "LISTE: Nummern ab 1, Bereiche und Spaltentitel, durch Kommas\n"
     "getrennt: 5, 3,4, 2-4, Betrag, \"Soll, EUR\", Haben,-Soll.\n"
     "Die Titelzeile ist die erste der ersten 50 Zeilen, die alle\n"
     "Titel hat (ohne Anführungszeichen, Leerzeichen am Rand und\n"
     "Groß-/Kleinschreibung); sie und die Zeilen darüber ergeben 0.\n"
     "Eine Zeile mit zu wenigen Feldern ergibt 0. Jede DATEI findet\n"
     "ihr Trennzeichen und ihre Titelzeile selbst"},
    {"delimiter", 'd', "C", 'd',
     "das Trennzeichen der Felder, genau ein Byte oder \"tab\" (sonst\n"
     "das unter ; Tabulator | und , das die ersten Zeilen am\n"
     "einheitlichsten teilt; \"...\" schützt es in einem Feld)"},
    {"output", 'o', "DATEI", 'o',
     "die Liste wie \"Zahlen speichern...\" in DATEI schreiben\n"
     "(CR LF nach jeder Zeile; eine alte DATEI wird ersetzt);\n"
     "\"-o -\" ist die Standardausgabe",
     true},
    {"threads", 0, "N", kOptThreads,
     "so viele Threads für die Zeilen (0, die Vorgabe: alle Kerne);\n"
     "das Ergebnis hängt nicht davon ab"},
    {"help", 'h', nullptr, 'h', "diese Hilfe zeigen"},
    {"version", 'V', nullptr, 'V', "die Version zeigen"},
};

} // namespace

// The span refers to the static table itself, so it stays valid after the call and nobody has to
// free it.
std::span<const OptionSpec> OptionTable()
{
    return kOptionTable;
}

// Builds the text from the table at each call, so a new row shows up without a change here. The
// result is UTF-8 as in the source; ParseArguments passes it through Localized before writing it.
std::string HelpText()
{
    std::string text = kHelpHead;
    for (const OptionSpec& o : kOptionTable) {
        std::string label = "  ";
        if (o.shortName)
            label += std::string("-") + o.shortName + ", ";
        label += std::string("--") + o.name;
        if (o.argument)
            label += std::string(" ") + o.argument;
        // Pads by bytes, which equals columns because the names and value names in the table are
        // ASCII. "  --crlf" has 8 characters and gets 11 spaces; "  -d, --delimiter C" has 19 and
        // gets two, so its first help line starts at column 21. The comparison also keeps the
        // unsigned subtraction from wrapping.
        label.append(label.size() + 2 <= kHelpTextColumn ? kHelpTextColumn - label.size() : 2, ' ');
        text += label;
        for (std::string_view help = o.help;;) {
            const std::size_t end = help.find('\n');
            text.append(help.substr(0, end));
            text.push_back('\n');
            // Must come before the remove_prefix: npos + 1 is 0, so the last line would be
            // appended again and again without end.
            if (end == std::string_view::npos)
                break;
            help.remove_prefix(end + 1);
            text.append(kHelpTextColumn, ' ');
        }
    }
    return text + kHelpTail;
}

// Declared in the header and independent of Options, it judges just the one character.
// ParseArguments calls it once all options are read, because --separator may stand before or after
// --explain.
void CheckExplainSeparator(char separator)
{
    // These would split a field, start a quoted one or end the row for a reader of
    // tab-separated values (Python's csv with delimiter='\t', a spreadsheet).
    if (separator == '\t' || separator == '"' || separator == '\r' || separator == '\n')
        throw UsageError{"--explain verträgt keinen Tabulator, kein Anführungszeichen, kein CR und kein LF als "
                         "Dezimaltrennzeichen"};
}

// TALLORA_VERSION has to be a string literal, since the package line joins it to its neighbours at
// compile time. Like the help, the text is UTF-8 and is localized by the caller.
std::string VersionText()
{
    // As GNU tools write it: the program and its version, then the package and the
    // licence.
    return std::string("tallora-sum ") + TALLORA_VERSION +
        "\n"
        "Paket: tallora " TALLORA_VERSION "\n"
        "Lizenz: GPL-3.0-or-later (GNU GPL Version 3 oder neuer) <https://www.gnu.org/licenses/gpl-3.0.html>\n"
        "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.\n"
        "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n";
}

namespace {

// getopt_long's table, made from ours.
std::vector<option> LongOptions()
{
    std::vector<option> options;
    // The null flag pointer makes getopt_long return the row's code instead of storing it, and
    // this code is what the switch in ParseArguments tests. The names are not copied; they point
    // to the table's literals.
    for (const OptionSpec& o : kOptionTable)
        options.push_back({o.name, o.argument ? required_argument : no_argument, nullptr, o.code});
    // getopt_long is given no count and stops at this all-zero row.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// getopt_long's short options: ':' first (a missing value gives ':'), then each with
// its ':' for a value.
std::string ShortOptions()
{
    // With the present table the result is ":f:d:o:hV"; rows without a short name, such as
    // --threads, add nothing.
    std::string options = ":";
    for (const OptionSpec& o : kOptionTable)
        if (o.shortName) {
            options.push_back(o.shortName);
            if (o.argument)
                options.push_back(':');
        }
    return options;
}

bool IsShortOption(int code)
{
    // The test for a nonzero shortName keeps a code of 0 from matching the rows that have no short
    // form.
    for (const OptionSpec& o : kOptionTable)
        if (o.shortName && o.shortName == code)
            return true;
    return false;
}

// The option as written, without an attached "=value".
std::string WrittenOption(const char* arg)
{
    // "--crlf=x" gives "--crlf". Without a "=" find returns npos and the whole argument is kept,
    // abbreviations included, so messages show what the user typed.
    const std::string_view text = arg;
    return std::string(text.substr(0, text.find('=')));
}

// The message for an option that getopt_long did not take: unknown, ambiguous, or a
// value given to an option that takes none.
std::string RejectedOptionMessage(int code, const char* arg)
{
    // The code is getopt_long's optopt: the character for an unknown short option, the row's code
    // for a long option with an unwanted value, 0 for an unknown or ambiguous long one. "--help=x"
    // gives 'h', which the table knows, and so passes on to the value message. The unknown letter
    // is taken from the code and not from arg, because inside a group like -xh optind may not have
    // moved past the argument yet.
    if (code != 0 && code < 256 && !IsShortOption(code))
        return std::string("unbekannte Option -") + static_cast<char>(code);
    const std::string written = WrittenOption(arg);
    if (code != 0)
        return "Option " + written + " nimmt keinen Wert";
    // Code 0 comes from long options only, so the text starts with "--" and substr(2) is in range.
    // The view points into written, which must stay alive until the message is made.
    const std::string_view name = std::string_view(written).substr(2);
    std::vector<std::string_view> matching; // named in alphabetical order
    for (const OptionSpec& o : kOptionTable)
        if (std::string_view(o.name).starts_with(name))
            matching.emplace_back(o.name);
    // "--t" matches total and threads in table order; sorted, the message lists "--threads,
    // --total".
    std::sort(matching.begin(), matching.end());
    std::string candidates;
    for (const std::string_view match : matching)
        candidates += (candidates.empty() ? "--" : ", --") + std::string(match);
    // An exact name or a single match would have been accepted by getopt_long, so what remains
    // here is several matches or none.
    if (matching.size() > 1)
        return "Option " + written + " ist mehrdeutig (" + candidates + ")";
    return "unbekannte Option " + written;
}

} // namespace

// Values are checked as each option is met, combinations only after the loop, so the order of
// options does not matter for them. A throw leaves options partly filled. getopt_long keeps its
// position in globals and may reorder argv, so this is meant to run once per process and on one
// thread.
bool ParseArguments(int argc, char** argv, Options& options)
{
    std::optional<Listing> listing;
    auto setListing = [&](Listing l) {
        // Repeating the same choice is accepted: "--total --total" passes, "--total --values"
        // throws. The optional tells "not given yet" from Listing::Full.
        if (listing && *listing != l)
            throw UsageError{"die Optionen --total, --values und --explain schließen einander aus"};
        listing = l;
    };
    ::opterr = 0; // our own messages, in German
    // Both tables are kept outside the loop because getopt_long needs them on each call.
    const std::vector<option> longOptions = LongOptions();
    const std::string shortOptions = ShortOptions();
    for (;;) {
        const int c = ::getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1)
            break;
        switch (c) {
        case kOptPoint: options.decimalMark = DecimalMark::Point; break;
        case kOptCrlf: options.crlf = true; break;
        case kOptSeparator:
            // strlen counts bytes: "," passes, while an empty value or a "€" in UTF-8 (three
            // bytes) is refused.
            if (std::strlen(::optarg) != 1)
                throw UsageError{"--separator braucht genau ein Byte"};
            options.separator = ::optarg[0];
            break;
        case kOptThreads: {
            const std::string_view n = ::optarg;
            unsigned threads = 0;
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), threads);
            // from_chars takes no sign or leading space for an unsigned number and stops at the
            // first other character. So "+4" and "-1" fail through ec, "4x" because end is not the
            // end of the text, and a number too large for unsigned through ec again.
            if (n.empty() || ec != std::errc() || end != n.data() + n.size() || threads > 4096)
                throw UsageError{"--threads braucht eine Zahl von 0 bis 4096"};
            options.threads = threads;
            break;
        }
        case kOptTotal: setListing(Listing::Total); break;
        case kOptValues: setListing(Listing::Values); break;
        case kOptExplain: setListing(Listing::Explain); break;
        // The list's own error type is turned into UsageError here, so that callers handle one
        // type for a wrong call. A later --field replaces an earlier one.
        case 'f': try { options.fields = ParseFieldList(::optarg);
            } catch (const FieldListError& e) {
                throw UsageError{e.what()};
            }
            break;
        case 'd':
            if (std::string_view(::optarg) == "tab")
                options.delimiter = '\t';
            else if (std::strlen(::optarg) == 1)
                options.delimiter = ::optarg[0];
            else
                throw UsageError{"--delimiter braucht genau ein Byte oder \"tab\""};
            break;
        case 'o':
            // An empty name can arrive as "--output=" or as a quoted empty argument. "-" is stored
            // as it is.
            if (*::optarg == '\0')
                throw UsageError{"-o braucht einen Dateinamen"};
            options.outputPath = ::optarg;
            break;
        // Returns at once: arguments after --help are not looked at, while an error before it has
        // already been thrown.
        case 'h': WriteAll(STDOUT_FILENO, Localized(HelpText())); return false;
        case 'V': WriteAll(STDOUT_FILENO, Localized(VersionText())); return false;
        // A value can be missing only when the option is the last argument, so optind - 1 is the
        // option itself.
        case ':': throw UsageError{"Option " + WrittenOption(argv[::optind - 1]) + " braucht einen Wert"};
        default: // '?'
            throw UsageError{RejectedOptionMessage(::optopt, argv[::optind - 1])};
        }
    }
    // By now getopt_long has moved the file names behind the options and passed over a "--", so
    // the rest of argv from optind on is inputs, in the order given.
    for (int i = ::optind; i < argc; ++i)
        options.inputs.emplace_back(argv[i]);
    if (options.inputs.empty())
        options.inputs.emplace_back("-");
    options.listing = listing.value_or(Listing::Full);
    // Checked here and not in the case for 'd', since --field may follow --delimiter.
    if (options.delimiter && !options.fields)
        throw UsageError{"--delimiter gilt nur mit --field"};
    if (options.listing == Listing::Explain && options.separator)
        CheckExplainSeparator(*options.separator);
    return true;
}

} // namespace tallora::cli

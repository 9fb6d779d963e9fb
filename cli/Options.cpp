#include "cli/Options.h"

#include "TalloraConfig.h"
#include "platform/FileAccess.h"

#include <charconv>
#include <cstring>
#include <getopt.h>
#include <string_view>
#include <unistd.h>

namespace tallora::cli {
namespace {

constexpr const char* kHelp = "Aufruf: tallora-sum [--point] [--separator C] [--crlf] [--threads N]\n"
                              "                    [--total | --values | --explain] [-o DATEI|-] [DATEI...]\n"
                              "\n"
                              "Nimmt aus jeder Zeile der DATEIen die letzte Zahl, schreibt je Zeile ihren Wert\n"
                              "und zum Schluss \"Summe: \" mit der Summe. Eine Zeile ohne gültige Zahl ergibt 0.\n"
                              "Mehrere DATEIen sind eine Liste, Zeile für Zeile nacheinander, mit einer Summe;\n"
                              "ohne DATEI oder bei \"-\" wird die Standardeingabe gelesen.\n"
                              "\n"
                              "  --point          der Punkt ist das Dezimalzeichen der Eingabe und das Komma\n"
                              "                   trennt Tausender (ohne diese Option umgekehrt)\n"
                              "  --separator C    Dezimaltrennzeichen der Ausgabe, genau ein Byte (sonst das\n"
                              "                   der Umgebung, LC_NUMERIC; \".\" wenn es länger als ein Byte ist)\n"
                              "  --crlf           jede Zeile mit CR LF statt LF beenden\n"
                              "  --total          nur die Summe schreiben, ohne \"Summe: \"\n"
                              "  --values         nur die Werte der Zeilen schreiben, ohne die Summenzeile\n"
                              "  --explain        je Zeile, durch Tabulatoren getrennt: Zeilennummer, Wert,\n"
                              "                   gelesener Zahltext, Befund; zum Schluss die Summenzeile.\n"
                              "                   Befund: ok, keine-zahl (keine Ziffer, kein Dezimalzeichen),\n"
                              "                   ungueltig (kein gültiger Zahltext, etwa 1,5,7), ueberlauf\n"
                              "                   (Wert oder Summe außerhalb des double-Bereichs),\n"
                              "                   abgeschnitten (eine Ziffer steht hinter dem 4096. Byte der\n"
                              "                   Zeile; gelesen werden nur die ersten 4096 Bytes)\n"
                              "  -o, --output DATEI  die Liste wie \"Zahlen speichern...\" in DATEI schreiben\n"
                              "                   (CR LF nach jeder Zeile; eine alte DATEI wird ersetzt);\n"
                              "                   \"-o -\" ist die Standardausgabe\n"
                              "  --threads N      so viele Threads für die Zeilen (0, die Vorgabe: alle Kerne);\n"
                              "                   das Ergebnis hängt nicht davon ab\n"
                              "  -h, --help       diese Hilfe zeigen\n"
                              "  -V, --version    die Version zeigen\n"
                              "\n"
                              "Lange Optionen dürfen abgekürzt werden, solange sie eindeutig bleiben\n"
                              "(--tot, --sep=,). Alles nach \"--\" ist ein Dateiname.\n"
                              "\n"
                              "Beendigungsstatus: 0 erfolgreich, 1 Fehler (Meldung auf der\n"
                              "Standardfehlerausgabe), 2 falscher Aufruf.\n";

// Long options; those without a short form get codes beyond the characters.
enum : int { kPoint = 256, kSeparator, kCrlf, kThreads, kTotal, kValues, kExplain };

const option kLongOptions[] = {
    {"point", no_argument, nullptr, kPoint},
    {"separator", required_argument, nullptr, kSeparator},
    {"crlf", no_argument, nullptr, kCrlf},
    {"threads", required_argument, nullptr, kThreads},
    {"total", no_argument, nullptr, kTotal},
    {"values", no_argument, nullptr, kValues},
    {"explain", no_argument, nullptr, kExplain},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The option as written, without an attached "=value".
std::string WrittenOption(const char* arg)
{
    const std::string_view text = arg;
    return std::string(text.substr(0, text.find('=')));
}

// The message for an option that getopt_long did not take: unknown, ambiguous, or a
// value given to an option that takes none.
std::string RejectedOptionMessage(int code, const char* arg)
{
    if (code != 0 && code < 256 && !std::strchr("ohV", code))
        return std::string("unbekannte Option -") + static_cast<char>(code);
    const std::string written = WrittenOption(arg);
    if (code != 0)
        return "Option " + written + " nimmt keinen Wert";
    const std::string_view name = std::string_view(written).substr(2);
    std::string candidates;
    int matches = 0;
    for (const option* o = kLongOptions; o->name; ++o)
        if (std::string_view(o->name).starts_with(name)) {
            candidates += (matches++ ? ", --" : "--") + std::string(o->name);
        }
    if (matches > 1)
        return "Option " + written + " ist mehrdeutig (" + candidates + ")";
    return "unbekannte Option " + written;
}

} // namespace

bool ParseArguments(int argc, char** argv, Options& options)
{
    std::optional<Listing> listing;
    auto setListing = [&](Listing l) {
        if (listing && *listing != l)
            throw UsageError{"die Optionen --total, --values und --explain schließen einander aus"};
        listing = l;
    };
    ::opterr = 0; // our own messages, in German
    for (;;) {
        const int c = ::getopt_long(argc, argv, ":ho:V", kLongOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case kPoint: options.decimalMark = DecimalMark::Point; break;
        case kCrlf: options.crlf = true; break;
        case kSeparator:
            if (std::strlen(::optarg) != 1)
                throw UsageError{"--separator braucht genau ein Byte"};
            options.separator = ::optarg[0];
            break;
        case kThreads: {
            const std::string_view n = ::optarg;
            unsigned threads = 0;
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), threads);
            if (n.empty() || ec != std::errc() || end != n.data() + n.size() || threads > 4096)
                throw UsageError{"--threads braucht eine Zahl von 0 bis 4096"};
            options.threads = threads;
            break;
        }
        case kTotal: setListing(Listing::Total); break;
        case kValues: setListing(Listing::Values); break;
        case kExplain: setListing(Listing::Explain); break;
        case 'o':
            if (*::optarg == '\0')
                throw UsageError{"-o braucht einen Dateinamen"};
            options.outputPath = ::optarg;
            break;
        case 'h': WriteAll(STDOUT_FILENO, kHelp); return false;
        case 'V': WriteAll(STDOUT_FILENO, std::string("tallora-sum ") + TALLORA_VERSION + "\n"); return false;
        case ':': throw UsageError{"Option " + WrittenOption(argv[::optind - 1]) + " braucht einen Wert"};
        default: // '?'
            throw UsageError{RejectedOptionMessage(::optopt, argv[::optind - 1])};
        }
    }
    for (int i = ::optind; i < argc; ++i)
        options.inputs.emplace_back(argv[i]);
    if (options.inputs.empty())
        options.inputs.emplace_back("-");
    options.listing = listing.value_or(Listing::Full);
    return true;
}

} // namespace tallora::cli

#include "cli/Run.h"

#include "cli/BlockReader.h"
#include "cli/Explain.h"
#include "cli/Input.h"
#include "cli/MappedFile.h"
#include "cli/Output.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <optional>
#include <string>
#include <vector>

namespace tallora::cli {
namespace {

// Result bytes collected before they go to standard output.
constexpr std::size_t kFlushBytes = 1u << 20;

} // namespace

int Run(const Options& options)
{
    // The separator stays local to this run: --separator, else the environment's.
    const NumberFormat format{options.decimalMark, options.separator ? *options.separator : LocaleDecimalSeparator()};
    const bool toFile = options.outputPath && *options.outputPath != "-";
    const std::string eol = toFile || options.crlf ? "\r\n" : "\n";
    const Listing listing = options.listing;

    Output output(toFile ? options.outputPath : std::nullopt);
    // The explain listing reads the result lines back, one per LF.
    SumRun run(format, listing == Listing::Explain ? "\n" : eol, options.threads);
    std::vector<LineRecord> records;
    if (listing == Listing::Explain)
        run.KeepRecords(&records);
    run.WriteResults(listing != Listing::Total); // the total alone: no result lines to write
    Explainer explainer(format, eol);
    std::string results; // the run's result lines for the explain listing
    std::string& runOut = listing == Listing::Explain ? results : output.Buffer();

    for (const std::string& path : options.inputs) {
        Input input(path);
        // Lines typed at a terminal are answered at once.
        const std::size_t flushAt = input.Terminal() ? 0 : kFlushBytes;
        // Passes the results of the lines of text before offset done on.
        std::size_t taken = 0; // offset in text up to which the lines are listed
        auto pass = [&](std::string_view text, std::size_t done, std::string& out) {
            switch (listing) {
            case Listing::Full:
            case Listing::Values: output.Flush(flushAt); break;
            case Listing::Total: out.clear(); break;
            case Listing::Explain:
                explainer.Take(text.substr(taken, done - taken), out, records, output.Buffer());
                taken = done;
                out.clear();
                records.clear();
                output.Flush(flushAt);
                break;
            }
        };
        run.NewText();
        if (const MappedFile mapped = MappedFile::Map(input.Fd(), input.Offset(), input.Bytes());
            mapped.Text().data() != nullptr) {
            const std::string_view text = mapped.Text();
            run.AddLoadedText(text, runOut, [&](std::size_t done, std::string& out) {
                pass(text, done, out);
                mapped.Done(done);
            });
            if (mapped.Shrunk())
                throw ShortenedWhileRead(input);
            continue;
        }
        BlockReader::Settings settings;
        settings.fillBlocks = !input.Terminal();
        settings.expectedBytes = input.Bytes();
        BlockReader reader(input.Fd(), settings);
        try {
            while (const std::optional<std::string_view> text = reader.Next()) {
                taken = 0;
                run.AddLoadedText(*text, runOut, [&](std::size_t done, std::string& out) { pass(*text, done, out); });
            }
        } catch (const BlockReader::ReadError& e) {
            input.Fail(e.error);
        }
        if (reader.Shrunk())
            throw ShortenedWhileRead(input);
    }

    std::string& out = output.Buffer();
    switch (listing) {
    case Listing::Full: run.AppendTotal(out); break;
    case Listing::Explain: out.append("Summe: "); [[fallthrough]];
    case Listing::Total:
        AppendFormattedNumber(out, run.Total(), format.separator);
        out.append(eol);
        break;
    case Listing::Values: break;
    }
    output.Finish();
    return 0;
}

} // namespace tallora::cli

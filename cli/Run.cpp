// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Run.h"

#include "cli/BlockReader.h"
#include "cli/Explain.h"
#include "cli/Input.h"
#include "cli/MappedFile.h"
#include "cli/Output.h"
#include "summing/Fields.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace tallora::cli {
namespace {

// Result bytes collected before they go to standard output.
constexpr std::size_t kFlushBytes = 1u << 20;

// With --field: how one input is read, with its own delimiter and title line.
struct FieldInput {
    FieldReader header; // the title line and the lines above it
    FieldReader body;
    std::size_t headerBytes = 0;
    bool begun = false; // its header lines are added
};

FieldInput SetUpFieldInput(const Options& options, const NumberFormat& format, std::string_view firstText,
                           const std::string& name)
{
    TableSetup setup = SetUpTable(firstText, *options.fields, options.delimiter, format, name);
    return {FieldReader::ForHeader(format), FieldReader(format, setup.delimiter, std::move(setup.fields)),
            setup.headerBytes};
}

// The threads that fit under an address-space limit (RLIMIT_AS): each worker takes a
// stack, a malloc arena of its own (64 MiB of address space with glibc on 64-bit) and
// its job buffers; half of what is left under the limit stays for the input's mapping
// and the results. At least one thread: the run on the calling thread alone.
unsigned ThreadsThatFit(unsigned wanted)
{
    if (wanted == 0)
        wanted = SumRun::AllCores();
    struct rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY || wanted <= 1)
        return wanted;
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (used >= space.rlim_cur)
        return 1;
    struct rlimit stack {};
    const std::size_t stackBytes = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
        ? static_cast<std::size_t>(stack.rlim_cur)
        : std::size_t{8} << 20;
    const std::size_t perWorker = stackBytes + (std::size_t{64} << 20) + (std::size_t{4} << 20);
    const std::size_t fit = (static_cast<std::size_t>(space.rlim_cur) - used) / 2 / perWorker;
    return static_cast<unsigned>(std::clamp<std::size_t>(fit, 1, wanted));
}

} // namespace

int Run(const Options& options, const JobSizes& tuning)
{
    // The separator stays local to this run: --separator, else the environment's.
    const NumberFormat format{options.decimalMark, options.separator ? *options.separator : LocaleDecimalSeparator()};
    if (options.listing == Listing::Explain)
        CheckExplainSeparator(format.separator); // also the locale's
    const bool toFile = options.outputPath && *options.outputPath != "-";
    const std::string eol = toFile || options.crlf ? "\r\n" : "\n";
    const Listing listing = options.listing;

    Output output(toFile ? options.outputPath : std::nullopt);
    // The explain listing reads the result lines back, one per LF.
    SumRun run(format, listing == Listing::Explain ? "\n" : eol, ThreadsThatFit(options.threads));
    if (tuning.lines > 0 && tuning.bytes > 0)
        run.SetJobSizes(tuning.lines, tuning.bytes);
    if (tuning.leaveRows)
        run.SetLinkLooks(0);
    LineNotes notes;
    Explainer explainer(format, eol);
    explainer.ShowHints(tuning.explainHints);
    if (listing == Listing::Explain)
        explainer.KeepNotesOf(run, notes);
    run.WriteResults(listing != Listing::Total); // the total alone: no result lines to write
    std::string results;                         // the run's result lines for the explain listing
    std::string& runOut = listing == Listing::Explain ? results : output.Buffer();

    // Every input is opened, checked and locked before the first byte is written:
    // one that fails ends the run with nothing on standard output.
    std::vector<std::unique_ptr<Input>> inputs;
    inputs.reserve(options.inputs.size());
    for (const std::string& path : options.inputs)
        inputs.push_back(std::make_unique<Input>(path));

    for (std::unique_ptr<Input>& opened : inputs) {
        const Input& input = *opened;
        // Closed (and its lock released) once read, so that -o may replace it.
        struct CloseAfterReading {
            std::unique_ptr<Input>& input;
            ~CloseAfterReading() { input.reset(); }
        } closeAfterReading{opened};
        // Lines typed at a terminal are answered at once.
        const std::size_t flushAt = input.Terminal() ? 0 : kFlushBytes;
        // Passes the results of the lines done so far on.
        auto pass = [&](std::string& out) {
            switch (listing) {
            case Listing::Full:
            case Listing::Values: output.Flush(flushAt); break;
            case Listing::Total: out.clear(); break;
            case Listing::Explain:
                explainer.Take(notes, output.Buffer());
                out.clear();
                notes.Clear();
                output.Flush(flushAt);
                break;
            }
        };
        // Adds text, whose offset in the input is base; letGo (may be empty) is given
        // input offsets as SumRun::AddLoadedText lets the text go behind them. With
        // --field, the input's first text sets up its field reading, and its header
        // lines are added as such first; with --explain, it gives the hints what they
        // know of the input.
        std::optional<FieldInput> fieldInput;
        run.ReadFields(nullptr);
        explainer.ReadFields(nullptr);
        bool begun = false;
        auto add = [&](std::string_view text, std::size_t base, const SumRun::LetGo& letGo) {
            const auto letGoFrom = [&](std::size_t at) {
                return letGo ? SumRun::LetGo([&letGo, at](std::size_t done) { letGo(at + done); }) : SumRun::LetGo();
            };
            if (text.empty())
                return; // adds nothing; the input's first lines are still to come
            if (options.fields && !fieldInput)
                fieldInput.emplace(SetUpFieldInput(options, format, text, input.Name()));
            if (listing == Listing::Explain && !begun)
                explainer.BeginInput(text, fieldInput ? &fieldInput->body : nullptr);
            begun = true;
            if (fieldInput && !fieldInput->begun) {
                fieldInput->begun = true;
                if (const std::size_t head = fieldInput->headerBytes; head > 0) {
                    run.ReadFields(&fieldInput->header);
                    explainer.ReadFields(&fieldInput->header);
                    const std::string_view piece = text.substr(0, head);
                    run.AddLoadedText(
                        piece, runOut, [&](std::size_t, std::string& out) { pass(out); }, letGoFrom(base));
                    text.remove_prefix(head);
                    base += head;
                }
                run.ReadFields(&fieldInput->body);
                explainer.ReadFields(&fieldInput->body);
            }
            run.AddLoadedText(
                text, runOut, [&](std::size_t, std::string& out) { pass(out); }, letGoFrom(base));
        };
        run.NewText();
        if (const MappedFile mapped = MappedFile::Map(input.Fd(), input.Offset(), input.Bytes());
            mapped.Text().data() != nullptr) {
            add(mapped.Text(), 0, [&](std::size_t done) { mapped.Done(done); });
            if (mapped.Shrunk() || input.ShrunkSinceOpened())
                throw ShortenedWhileRead(input);
            continue;
        }
        BlockReader::Settings settings;
        settings.fillBlocks = !input.Terminal();
        settings.expectedBytes = input.Bytes();
        BlockReader reader(input.Fd(), settings);
        try {
            while (const std::optional<std::string_view> text = reader.Next())
                add(*text, 0, {});
        } catch (const BlockReader::ReadError& e) {
            input.Fail(e.error);
        }
        if (reader.Shrunk() || input.ShrunkSinceOpened())
            throw ShortenedWhileRead(input);
    }

    std::string& out = output.Buffer();
    switch (listing) {
    case Listing::Full: run.AppendTotal(out); break;
    case Listing::Explain:
        // The total row has the five fields of every row: its name, the total, no
        // number text, no status, no hints.
        out.append("Summe\t");
        AppendFormattedNumber(out, run.Total(), format.separator);
        out.append("\t\t\t");
        out.append(eol);
        break;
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

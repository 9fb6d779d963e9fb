// tallora-sum: the adding run of the desktop program for scripts and pipes.
//
// The input is read as the program loads a text file (line breaks normalised, the
// first NUL ends the text), but without making the normalised copy: the lines are
// read straight from the file bytes, which gives the same lines. A regular file is
// memory-mapped and worked through in windows whose pages are dropped once done; any
// other input is read in blocks. Result lines go to standard output window by window,
// or, with -o, are collected and written in one write like "Zahlen speichern...".

#include "TalloraConfig.h"
#include "platform/FileAccess.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tallora;

constexpr const char* kUsage =
    "Aufruf: tallora-sum [--point] [--separator C] [--crlf] [--threads N] [-o DATEI] [DATEI]\n"
    "\n"
    "Nimmt aus jeder Zeile von DATEI (oder der Standardeingabe, wenn DATEI fehlt oder \"-\"\n"
    "ist) die letzte Zahl, schreibt je Zeile ihren Wert und zum Schluss \"Summe: \" mit der\n"
    "Summe. Eine Zeile ohne gültige Zahl ergibt 0.\n"
    "\n"
    "  --point        der Punkt ist das Dezimalzeichen der Eingabe und das Komma trennt\n"
    "                 Tausender (ohne diese Option umgekehrt)\n"
    "  --separator C  Dezimaltrennzeichen der Ausgabe, genau ein Byte (sonst das der\n"
    "                 Umgebung, LC_NUMERIC; \".\" wenn es länger als ein Byte ist)\n"
    "  --crlf         jede Ergebniszeile mit CR LF statt LF beenden\n"
    "  -o DATEI       die Ergebnisliste wie \"Zahlen speichern...\" in DATEI schreiben\n"
    "                 (CR LF nach jeder Zeile) statt auf die Standardausgabe\n"
    "  --threads N    so viele Threads für das Lesen der Zeilen (0, die Vorgabe: alle\n"
    "                 Kerne); das Ergebnis hängt nicht davon ab\n"
    "  --help         diese Hilfe zeigen\n"
    "  --version      die Version zeigen\n"
    "\n"
    "Beendigungsstatus: 0 erfolgreich, 1 Fehler (Meldung auf der Standardfehlerausgabe),\n"
    "2 falscher Aufruf.\n";

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

struct Options {
    bool pointIsComma = false;
    bool crlf = false;
    std::optional<char> separator;
    std::optional<std::string> outputPath;
    std::string inputPath = "-";
    unsigned threads = 0;
};

struct UsageError {
    std::string message;
};

// The error box's rule: a "." is added when the last character's code is above 2E hex.
void ReportError(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 0x2E)
        message.push_back('.');
    std::string line = "tallora-sum: " + message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

Options ParseArguments(int argc, char** argv, bool& done)
{
    Options options;
    bool fileSeen = false;
    bool optionsEnd = false;
    done = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inlineValue;
        if (!optionsEnd && arg.starts_with("--")) {
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&](std::string_view name) -> std::string_view {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw UsageError{"Option " + std::string(name) + " braucht einen Wert"};
            return argv[++i];
        };
        auto noValue = [&] {
            if (inlineValue)
                throw UsageError{"Option " + std::string(arg) + " nimmt keinen Wert"};
        };

        if (optionsEnd || arg == "-" || !arg.starts_with("-")) {
            if (fileSeen)
                throw UsageError{"nur eine Eingabedatei ist erlaubt"};
            fileSeen = true;
            options.inputPath = std::string(arg);
        } else if (arg == "--") {
            noValue();
            optionsEnd = true;
        } else if (arg == "--help") {
            noValue();
            std::fputs(kUsage, stdout);
            done = true;
            return options;
        } else if (arg == "--version") {
            noValue();
            std::printf("tallora-sum %s\n", TALLORA_VERSION);
            done = true;
            return options;
        } else if (arg == "--point") {
            noValue();
            options.pointIsComma = true;
        } else if (arg == "--crlf") {
            noValue();
            options.crlf = true;
        } else if (arg == "--separator") {
            const std::string_view c = value(arg);
            if (c.size() != 1)
                throw UsageError{"--separator braucht genau ein Byte"};
            options.separator = c[0];
        } else if (arg == "--threads") {
            const std::string_view n = value(arg);
            unsigned threads = 0;
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), threads);
            if (ec != std::errc() || end != n.data() + n.size() || threads > 4096)
                throw UsageError{"--threads braucht eine Zahl von 0 bis 4096"};
            options.threads = threads;
        } else if (arg == "-o" || arg == "--output") {
            const std::string_view path = value(arg);
            if (path.empty())
                throw UsageError{"-o braucht einen Dateinamen"};
            options.outputPath = std::string(path);
        } else if (arg.starts_with("-o") && !arg.starts_with("--")) {
            options.outputPath = std::string(arg.substr(2));
        } else {
            throw UsageError{"unbekannte Option " + std::string(arg)};
        }
    }
    return options;
}

// Where the result lines go: standard output piece by piece, or one buffer that is
// written to the -o file at the end.
class Output {
public:
    explicit Output(const Options& options) : path_(options.outputPath) {}

    std::string& Buffer() { return buffer_; }

    // Room for the results of an input of this size, for the -o file: without it,
    // growing the buffer would hold the old and the new copy for a while. Pages
    // that are never written take no memory.
    void Reserve(std::size_t inputBytes)
    {
        if (path_)
            buffer_.reserve(inputBytes + 64);
    }

    // Hands the finished result lines over (standard output only), once at least
    // atLeast bytes are waiting.
    void Flush(std::size_t atLeast = 0)
    {
        if (path_ || buffer_.empty() || buffer_.size() < atLeast)
            return;
        const char* p = buffer_.data();
        std::size_t left = buffer_.size();
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileError(kStreamWriteError);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }

    void Finish()
    {
        if (path_)
            WriteWholeFile(*path_, buffer_);
        else
            Flush();
    }

private:
    std::optional<std::string> path_;
    std::string buffer_;
};

// The input, opened for reading the way the program loads a file: a folder or a file
// that another program holds for writing cannot be opened.
class Input {
public:
    explicit Input(const std::string& path) : path_(path)
    {
        if (path == "-") {
            fd_ = STDIN_FILENO;
        } else {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0)
                throw FileError(OpenFailedMessage(path_));
            owned_ = FileHandle(fd_);
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))
            Fail();
        regular_ = S_ISREG(info.st_mode);
        if (regular_) {
            if (LockWholeFile(fd_, F_RDLCK) == LockResult::Conflict)
                Fail();
            // The size is taken once the lock is held.
            if (::fstat(fd_, &info) != 0)
                Fail();
            size_ = static_cast<std::size_t>(info.st_size);
        }
    }

    [[noreturn]] void Fail() const { throw FileError(OpenFailedMessage(path_)); }

    int Fd() const { return fd_; }
    bool Regular() const { return regular_; }
    std::size_t Size() const { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    FileHandle owned_;
    bool regular_ = false;
    std::size_t size_ = 0;
};

// Bytes per read of input that is not a regular file; result bytes collected before
// they go to standard output (a mapped file hands them over job by job); mapped bytes
// worked through before their pages are dropped.
constexpr std::size_t kReadBytes = 4u << 20;
constexpr std::size_t kFlushBytes = 1u << 20;
constexpr std::size_t kDropBytes = 4u << 20;

// A regular file, mapped whole. Returns false when the file cannot be mapped (the
// caller reads it instead). A size of 0 is read as well: files such as those in
// /proc tell no size but have content.
bool SumMappedFile(const Input& input, SumRun& run, Output& output)
{
    const std::size_t size = input.Size();
    if (size == 0)
        return false;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, input.Fd(), 0);
    if (map == MAP_FAILED)
        return false;
    struct Unmap {
        void* p;
        std::size_t n;
        ~Unmap() { ::munmap(p, n); }
    } unmap{map, size};
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t dropped = 0;
    output.Reserve(size);
    run.AddLoadedText({static_cast<const char*>(map), size}, output.Buffer(),
                      [&](std::size_t done, std::string&) {
                          output.Flush();
                          // Pages worked through are not needed again: keep the
                          // resident set small.
                          const std::size_t upTo = done / page * page;
                          if (upTo >= dropped + kDropBytes) {
                              ::madvise(static_cast<char*>(map) + dropped, upTo - dropped,
                                        MADV_DONTNEED);
                              dropped = upTo;
                          }
                      });
    return true;
}

// Any other input (a pipe, a terminal, a device), read block by block. A block is
// filled up before it is worked on, so that several threads get work from a pipe;
// from a terminal every read is worked on at once.
void SumStream(const Input& input, SumRun& run, Output& output)
{
    const bool interactive = ::isatty(input.Fd()) == 1;
    LoadedTextBuffer buffer;
    while (!buffer.Ended()) {
        char* room = buffer.Room(kReadBytes);
        std::size_t got = 0;
        bool atEnd = false;
        while (got < kReadBytes) {
            const ssize_t n = ::read(input.Fd(), room + got, kReadBytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                input.Fail();
            if (n == 0) {
                atEnd = true;
                break;
            }
            got += static_cast<std::size_t>(n);
            if (interactive)
                break;
        }
        run.AddLoadedText(buffer.Added(got, atEnd), output.Buffer(),
                          [&](std::size_t, std::string&) { output.Flush(kFlushBytes); });
    }
}

int Run(const Options& options)
{
    std::setlocale(LC_ALL, "");
    RefreshDecimalSeparator();
    if (options.separator)
        SetDecimalSeparator(*options.separator);
    const char separator = DecimalSeparator();
    const std::string_view eol = options.outputPath || options.crlf ? "\r\n" : "\n";

    SumRun run(options.pointIsComma, separator, eol, options.threads);
    Output output(options);
    {
        Input input(options.inputPath);
        if (!input.Regular() || !SumMappedFile(input, run, output))
            SumStream(input, run, output);
    }
    run.AppendTotal(output.Buffer());
    output.Finish();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        bool done = false;
        options = ParseArguments(argc, argv, done);
        if (done)
            return std::fflush(stdout) == 0 ? 0 : kExitError;
    } catch (const UsageError& e) {
        ReportError(e.message);
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    try {
        return Run(options);
    } catch (const std::bad_alloc&) {
        ReportError("Zu wenig Arbeitsspeicher");
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
    return kExitError;
}

// tallora-sum: the adding run of the desktop program for scripts and pipes.
//
// Every input is read as the program loads a text file (line breaks normalised, the
// first NUL ends the text), but without making the normalised copy: the lines are
// read straight from the bytes, which gives the same lines. Several inputs are one
// list, each with its own end. A regular file is memory-mapped and worked through in
// one piece, guarded against another program shortening it meanwhile (MappedFile);
// any other input is read in blocks on a thread of its own while the run works on
// the block before (BlockReader). Result lines go to standard output as they are
// made, or, with -o FILE, are collected and written in one write like "Zahlen
// speichern...".

#include "TalloraConfig.h"
#include "cli/BlockReader.h"
#include "platform/FileAccess.h"
#include "summing/Fields.h"
#include "summing/Hints.h"
#include "summing/LineList.h"
#include "summing/LineScan.h"
#include "summing/NumberText.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <getopt.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <optional>
#include <string>
#include <signal.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tallora;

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

constexpr const char* kUsageHint = "Aufruf: tallora-sum --help\n";
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// How standard input is named in messages.
constexpr const char* kStandardInputName = "Standardeingabe";

// Result bytes collected before they go to standard output.
constexpr std::size_t kFlushBytes = 1u << 20;

enum class Listing { Full, Total, Values, Explain };

struct Options {
    bool pointIsComma = false;
    bool crlf = false;
    std::optional<char> separator;
    std::optional<std::string> outputPath; // "-": standard output
    std::vector<std::string> inputs;       // "-": standard input
    unsigned threads = 0;
    Listing listing = Listing::Full;
    std::optional<FieldList> fields; // --field
    std::optional<char> delimiter;   // --delimiter
};

struct UsageError {
    std::string message;
};

// The error box's rule: a "." is added when the last character's code is above 2E hex.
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

// The system's text for an errno value, in the language of LC_MESSAGES.
std::string SystemReason(int error)
{
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer); // the GNU form gives the text
}

// A file message with its reason: "Datei x kann nicht geöffnet werden (Grund)." The
// full stop that the message would get follows the reason.
std::string WithReason(const std::string& message, const std::string& reason)
{
    return message + " (" + reason + ")" + (NeedsFullStop(message) ? "." : "");
}

// The reason given for a file that another program holds locked for writing.
constexpr const char* kLockedReason = "von einem anderen Programm zum Schreiben gesperrt";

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
    {"field", required_argument, nullptr, 'f'},
    {"delimiter", required_argument, nullptr, 'd'},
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
    if (code != 0 && code < 256 && !std::strchr("ohVfd", code))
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

// Parses the arguments. Returns false when --help or --version was handled.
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
        const int c = ::getopt_long(argc, argv, ":ho:Vf:d:", kLongOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case kPoint: options.pointIsComma = true; break;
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
    if (options.delimiter && !options.fields)
        throw UsageError{"--delimiter gilt nur mit --field"};
    return true;
}

// Bytes collected in one piece of memory that grows without copying what it holds
// (mremap moves the pages, not their bytes), for a list that is written at the end.
class GrowingBuffer {
public:
    GrowingBuffer() = default;
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;
    ~GrowingBuffer()
    {
        if (data_)
            ::munmap(data_, capacity_);
    }

    void Append(std::string_view bytes)
    {
        if (size_ + bytes.size() > capacity_)
            Grow(size_ + bytes.size());
        std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }

    std::string_view View() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

private:
    void Grow(std::size_t need)
    {
        std::size_t capacity = std::max<std::size_t>(capacity_ ? capacity_ : 1u << 20, 1u << 20);
        while (capacity < need)
            capacity *= 2;
        void* p = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Where the listing goes: standard output as it is made, or the -o file, which gets
// all bytes in one write at the end.
class Output {
public:
    explicit Output(std::optional<std::string> path) : path_(std::move(path)) {}

    std::string& Buffer() { return buffer_; }

    // Passes the bytes in the buffer on, into the list of pieces, and writes the
    // pieces to standard output once at least atLeast bytes wait (the file gets them
    // all at the end). The buffer is empty afterwards, so the run hands over its next
    // piece without a copy, and it gets the room of a piece already written back:
    // no copy of the result bytes and no new memory on the thread that orders them.
    void Flush(std::size_t atLeast)
    {
        if (!buffer_.empty()) {
            waiting_ += buffer_.size();
            pieces_.emplace_back().swap(buffer_);
            if (!spare_.empty()) {
                buffer_.swap(spare_.back());
                spare_.pop_back();
            } else {
                // Room for a piece like the last, so that it is not grown step by step.
                buffer_.reserve(pieces_.back().size() + pieces_.back().size() / 4);
            }
        }
        if (path_) {
            // The file gets every byte at the end: collect them in one place now and
            // keep the room of the pieces for the run.
            for (std::string& piece : pieces_) {
                collected_.Append(piece);
                piece.clear();
                spare_.push_back(std::move(piece));
            }
            pieces_.clear();
            waiting_ = 0;
            return;
        }
        if (waiting_ == 0 || waiting_ < atLeast)
            return;
        WritePieces();
    }

    void Finish()
    {
        Flush(0);
        if (!path_)
            return;
        try {
            WriteWholeFile(*path_, collected_.View());
        } catch (const FileError& e) {
            // The write error has no reason of its own; a refusal without a system
            // error code keeps the plain message.
            const int error = e.Error();
            if (error == 0 || e.what() == std::string_view(kStreamWriteError))
                throw;
            // A lock held by another program leaves EAGAIN (fcntl, flock).
            const std::string reason = error == EAGAIN || error == EWOULDBLOCK ? kLockedReason : SystemReason(error);
            throw FileError(WithReason(e.what(), reason), error);
        }
    }

private:
    // Writes the pieces to standard output, then keeps their room for later pieces.
    void WritePieces()
    {
        std::size_t next = 0;   // the first piece not yet written whole
        std::size_t within = 0; // bytes of it written already
        while (next < pieces_.size()) {
            iovec parts[64];
            int count = 0;
            for (std::size_t i = next; i < pieces_.size() && count < 64; ++i, ++count) {
                const std::size_t skip = i == next ? within : 0;
                parts[count] = {pieces_[i].data() + skip, pieces_[i].size() - skip};
            }
            const ssize_t n = ::writev(STDOUT_FILENO, parts, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileError(kStreamWriteError);
            std::size_t written = static_cast<std::size_t>(n);
            while (written > 0) {
                const std::size_t left = pieces_[next].size() - within;
                if (written < left) {
                    within += written;
                    break;
                }
                written -= left;
                within = 0;
                ++next;
            }
            while (next < pieces_.size() && pieces_[next].size() == within) { // empty pieces
                within = 0;
                ++next;
            }
        }
        for (std::string& piece : pieces_) {
            piece.clear();
            spare_.push_back(std::move(piece));
        }
        pieces_.clear();
        waiting_ = 0;
    }

    std::optional<std::string> path_;
    GrowingBuffer collected_; // for the file: every byte before buffer_
    std::string buffer_;
    std::vector<std::string> pieces_; // the bytes before buffer_, not yet passed on
    std::vector<std::string> spare_;  // room of pieces written, for the next ones
    std::size_t waiting_ = 0;         // bytes in pieces_
};

// One input, opened for reading the way the program loads a file: a folder, or a file
// that another program holds for writing, cannot be opened. Only a file we open
// ourselves is locked (the lock goes with our descriptor); standard input is a
// description that others share and outlive us, so it is only checked for a writer's
// lock, never locked.
class Input {
public:
    explicit Input(const std::string& path) : name_(path == "-" ? std::string(kStandardInputName) : path)
    {
        int fd = STDIN_FILENO;
        if (path != "-") {
            owned_ = FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
            if (!owned_.IsOpen())
                Fail(errno);
            fd = owned_.Get();
        }
        fd_ = fd;
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            Fail(errno);
        if (S_ISDIR(info.st_mode))
            Fail(EISDIR);
        regular_ = S_ISREG(info.st_mode);
        terminal_ = ::isatty(fd_) == 1;
        if (!regular_)
            return;
        if (owned_.IsOpen()) {
            if (LockWholeFile(fd_, F_RDLCK) == LockResult::Conflict)
                FailLocked();
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        } else if (HeldForWriting()) {
            FailLocked();
        }
        // The size is taken once the lock is held.
        if (::fstat(fd_, &info) != 0)
            Fail(errno);
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at >= 0 && info.st_size > at) {
            offset_ = static_cast<std::uint64_t>(at);
            bytes_ = static_cast<std::uint64_t>(info.st_size - at);
        }
    }

    [[noreturn]] void Fail(int error) const
    {
        throw FileError(WithReason(OpenFailedMessage(name_), SystemReason(error)));
    }
    [[noreturn]] void FailLocked() const { throw FileError(WithReason(OpenFailedMessage(name_), kLockedReason)); }

    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    bool Terminal() const { return terminal_; }
    // Bytes of a regular file from the read position on (0 for anything else), and
    // that position.
    std::uint64_t Bytes() const { return bytes_; }
    std::uint64_t Offset() const { return offset_; }

private:
    // Whether another description holds a lock that keeps readers out, asked without
    // taking a lock.
    bool HeldForWriting() const
    {
        struct flock query {};
        query.l_type = F_RDLCK;
        query.l_whence = SEEK_SET;
        return ::fcntl(fd_, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    }

    std::string name_;
    FileHandle owned_;
    int fd_ = -1;
    bool regular_ = false;
    bool terminal_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t offset_ = 0;
};

// A regular file is mapped and worked through in one piece, the fastest way on all
// cores. Another program may shorten the file meanwhile; the pages behind its new end
// then raise SIGBUS in whichever thread touches them. The guard below puts zero pages
// in their place and lets the access go on: the zeros read as a NUL, which ends the
// text, and the run reports the shortened file once it is over. One mapping is guarded
// at a time; a SIGBUS elsewhere keeps its default action.
std::atomic<char*> gGuardedBase{nullptr};
std::atomic<std::size_t> gGuardedSize{0};
std::atomic<bool> gGuardHit{false};
std::size_t gPageSize = 4096;

extern "C" void OnBusError(int, siginfo_t* info, void*)
{
    char* const base = gGuardedBase.load(std::memory_order_acquire);
    const std::size_t size = gGuardedSize.load(std::memory_order_acquire);
    char* const at = static_cast<char*>(info->si_addr);
    if (base && at >= base && at < base + size) {
        char* const page = base + (static_cast<std::size_t>(at - base) & ~(gPageSize - 1));
        // Zeros from this page to the end of the mapping (mmap is a plain system call
        // here, safe in a signal handler).
        if (::mmap(page, static_cast<std::size_t>(base + size - page), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            gGuardHit.store(true, std::memory_order_relaxed);
            return; // the access is made again and reads zeros
        }
    }
    ::signal(SIGBUS, SIG_DFL); // not ours: the access faults again and ends the process
}

bool InstallBusGuard()
{
    static const bool installed = [] {
        gPageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    return installed;
}

// Mapped bytes worked through before their pages are dropped.
constexpr std::size_t kDropBytes = 4u << 20;

// The mapping of one regular file while the run works on it (no text: not mapped).
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(char* map, std::size_t mapBytes, std::size_t offset) : map_(map), mapBytes_(mapBytes), offset_(offset)
    {
        gGuardHit.store(false, std::memory_order_relaxed);
        gGuardedSize.store(mapBytes, std::memory_order_release);
        gGuardedBase.store(map, std::memory_order_release);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile()
    {
        if (!map_)
            return;
        gGuardedBase.store(nullptr, std::memory_order_release);
        ::munmap(map_, mapBytes_);
    }

    std::string_view Text() const
    {
        return map_ ? std::string_view(map_ + offset_, mapBytes_ - offset_) : std::string_view();
    }
    // Pages before text offset done are not needed again: keep the resident set small.
    void Done(std::size_t done) const
    {
        const std::size_t upTo = (offset_ + done) / gPageSize * gPageSize;
        if (upTo >= dropped_ + kDropBytes) {
            ::madvise(map_ + dropped_, upTo - dropped_, MADV_DONTNEED);
            dropped_ = upTo;
        }
    }
    // The file was found shorter than its mapping while it was worked on.
    bool Shrunk() const { return map_ && gGuardHit.load(std::memory_order_relaxed); }

private:
    char* map_ = nullptr;
    std::size_t mapBytes_ = 0;
    std::size_t offset_ = 0;
    mutable std::size_t dropped_ = 0;
};

// Maps a regular file that tells its size; nothing (the caller reads it) for anything
// else, for a size of 0 (files in /proc tell none but have content), or when the
// mapping or its guard cannot be had.
MappedFile MapFile(const Input& input)
{
    if (input.Bytes() == 0 || !InstallBusGuard())
        return {};
    const std::uint64_t mapBytes = input.Offset() + input.Bytes();
    if (mapBytes > std::numeric_limits<std::size_t>::max())
        return {};
    void* map = ::mmap(nullptr, static_cast<std::size_t>(mapBytes), PROT_READ, MAP_PRIVATE, input.Fd(), 0);
    if (map == MAP_FAILED)
        return {};
    return MappedFile(static_cast<char*>(map), static_cast<std::size_t>(mapBytes),
                      static_cast<std::size_t>(input.Offset()));
}

// The file was found shorter than when its reading began.
FileError ShortenedWhileRead(const Input& input)
{
    return FileError("Datei " + input.Name() + " wurde während des Lesens gekürzt");
}

// The status words of the explain listing.
std::string_view StatusWord(LineStatus status)
{
    switch (status) {
    case LineStatus::Ok: return "ok";
    case LineStatus::NoNumber: return "keine-zahl";
    case LineStatus::Invalid: return "ungueltig";
    case LineStatus::Overflow: return "ueberlauf";
    case LineStatus::Truncated: return "abgeschnitten";
    case LineStatus::FieldMissing: return "feld-fehlt";
    case LineStatus::Header: return "kopfzeile";
    }
    return "?";
}

// The run gives one record and one result line for every line; anything else is a
// fault of ours, reported rather than listed wrongly.
constexpr const char* kListingMismatch = "Interner Fehler: Zeilen, Ergebnisse und Befunde passen nicht zusammen";

// Builds the explain listing from the lines of a block, the run's result lines
// (each followed by LF) and the run's records of the same lines.
class Explainer {
public:
    Explainer(bool pointIsComma, char separator, std::string_view eol)
        : pointIsComma_(pointIsComma), separator_(separator), eol_(eol)
    {}

    // Appends one listing line to out for every line of text (whole lines), taking
    // their result lines from the front of results and their records from records.
    void Take(std::string_view text, std::string_view results, const std::vector<LineRecord>& records, std::string& out)
    {
        std::size_t at = 0, next = 0;
        ForEachLoadedLine(text, [&](std::string_view line) {
            if (next >= records.size())
                throw std::logic_error(kListingMismatch);
            const LineRecord& record = records[next++];
            const std::size_t end = results.find('\n', at);
            if (end == std::string_view::npos)
                throw std::logic_error(kListingMismatch);
            char number[24];
            const auto written = std::to_chars(number, number + sizeof number, ++line_);
            out.append(number, written.ptr);
            out.push_back('\t');
            out.append(results.substr(at, end - at));
            out.push_back('\t');
            if (fields_)
                AppendFieldNumbers(line, out);
            else if (record.length > 0)
                out.append(ExtractNumberText(line.substr(record.start, record.length), pointIsComma_, separator_));
            out.push_back('\t');
            out.append(StatusWord(record.status));
            if (hints_) {
                // The hint words, a fifth field where the line has any.
                const LineHints hints = hints_->Next(line, record, LineValue(line, record));
                if (!hints.Empty())
                    out.append("\t").append(HintWords(hints));
            }
            out.append(eol_);
            at = end + 1;
        });
        if (next != records.size() || at != results.size())
            throw std::logic_error(kListingMismatch);
    }

    // Lines from now on are read by fields (null: whole lines).
    void ReadFields(const FieldReader* fields) noexcept { fields_ = fields; }

    // A new input begins; firstText is its first text, fields its reading by fields
    // (null: whole lines).
    void BeginInput(std::string_view firstText, const FieldReader* fields)
    {
        const NumberFormat format{pointIsComma_ ? DecimalMark::Point : DecimalMark::Comma, separator_};
        hints_.emplace(format, ProbeLines(firstText), fields);
    }

private:
    // The value a line gave, if it gave one.
    std::optional<double> LineValue(std::string_view line, const LineRecord& record)
    {
        double value = 0;
        if (record.status != LineStatus::Ok)
            return std::nullopt;
        if (fields_) {
            if (fields_->Read(line, value, scratch_) != LineStatus::Ok)
                return std::nullopt;
            return value;
        }
        const std::string text = ExtractNumberText(line.substr(record.start, record.length), pointIsComma_, separator_);
        if (TryParseNumberText(text, separator_, value) != NumberStatus::Ok)
            return std::nullopt;
        return value;
    }

    // The number texts of the chosen fields, separated by ';' where there are
    // several, a subtracted one written as -(text).
    void AppendFieldNumbers(std::string_view line, std::string& out) const
    {
        const std::vector<FieldReading> readings = fields_->Explain(line);
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (i > 0)
                out.push_back(';');
            const FieldReading& r = readings[i];
            if (r.subtract && !r.numberText.empty())
                out.append("-(").append(r.numberText).append(")");
            else
                out.append(r.numberText);
        }
    }

    bool pointIsComma_;
    char separator_;
    std::string eol_;
    std::uint64_t line_ = 0;
    const FieldReader* fields_ = nullptr;
    std::optional<HintReader> hints_;
    FieldScratch scratch_;
};

// With --field: how one input is read, with its own delimiter and title line.
struct FieldInput {
    FieldReader header; // the title line and the lines above it
    FieldReader body;
    std::size_t headerBytes = 0;
    bool begun = false; // its header lines are added
};

FieldInput SetUpFieldInput(const Options& options, std::string_view firstText, const std::string& name)
{
    const NumberFormat format{options.pointIsComma ? DecimalMark::Point : DecimalMark::Comma, DecimalSeparator()};
    TableSetup setup = SetUpTable(firstText, *options.fields, options.delimiter, format, name);
    return {FieldReader::ForHeader(format), FieldReader(format, setup.delimiter, std::move(setup.fields)),
            setup.headerBytes};
}

int Run(const Options& options)
{
    RefreshDecimalSeparator();
    if (options.separator)
        SetDecimalSeparator(*options.separator);
    const char separator = DecimalSeparator();
    const bool toFile = options.outputPath && *options.outputPath != "-";
    const std::string eol = toFile || options.crlf ? "\r\n" : "\n";
    const Listing listing = options.listing;

    Output output(toFile ? options.outputPath : std::nullopt);
    // The explain listing reads the result lines back, one per LF.
    SumRun run(options.pointIsComma, separator, listing == Listing::Explain ? "\n" : eol, options.threads);
    std::vector<LineRecord> records;
    if (listing == Listing::Explain)
        run.KeepRecords(&records);
    Explainer explainer(options.pointIsComma, separator, eol);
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
        // Adds text, whose offset in the input is base. With --field, the input's first
        // text sets up its field reading, and its header lines are added as such first.
        std::optional<FieldInput> fieldInput;
        run.ReadFields(nullptr);
        explainer.ReadFields(nullptr);
        bool begun = false;
        auto add = [&](std::string_view text, std::size_t base, const auto& done) {
            if (text.empty())
                return; // adds nothing; the input's first lines are still to come
            if (options.fields && !fieldInput)
                fieldInput.emplace(SetUpFieldInput(options, text, input.Name()));
            if (listing == Listing::Explain && !begun) // the hints, from the input's first lines
                explainer.BeginInput(text, fieldInput ? &fieldInput->body : nullptr);
            begun = true;
            if (fieldInput && !fieldInput->begun) {
                fieldInput->begun = true;
                if (const std::size_t head = fieldInput->headerBytes; head > 0) {
                    run.ReadFields(&fieldInput->header);
                    explainer.ReadFields(&fieldInput->header);
                    const std::string_view piece = text.substr(0, head);
                    taken = 0;
                    run.AddLoadedText(piece, runOut, [&](std::size_t at, std::string& out) {
                        pass(piece, at, out);
                        done(base + at);
                    });
                    text.remove_prefix(head);
                    base += head;
                }
                run.ReadFields(&fieldInput->body);
                explainer.ReadFields(&fieldInput->body);
            }
            taken = 0;
            run.AddLoadedText(text, runOut, [&](std::size_t at, std::string& out) {
                pass(text, at, out);
                done(base + at);
            });
        };
        run.NewText();
        if (const MappedFile mapped = MapFile(input); mapped.Text().data() != nullptr) {
            add(mapped.Text(), 0, [&](std::size_t done) { mapped.Done(done); });
            if (mapped.Shrunk())
                throw ShortenedWhileRead(input);
            continue;
        }
        BlockReader::Settings settings;
        settings.fillBlocks = !input.Terminal();
        settings.expectedBytes = input.Bytes();
        BlockReader reader(input.Fd(), settings);
        try {
            while (const std::optional<std::string_view> text = reader.Next())
                add(*text, 0, [](std::size_t) {});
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
        AppendFormattedNumber(out, run.Total(), separator);
        out.append(eol);
        break;
    case Listing::Values: break;
    }
    output.Finish();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The messages of the system (the reasons of file errors) follow LC_MESSAGES.
    std::setlocale(LC_ALL, "");
    Options options;
    try {
        if (!ParseArguments(argc, argv, options))
            return 0;
    } catch (const UsageError& e) {
        ReportError(e.message);
        WriteToStderr(kUsageHint);
        return kExitUsage;
    } catch (const FileError& e) { // --help or --version could not be written
        ReportError(e.what());
        return kExitError;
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

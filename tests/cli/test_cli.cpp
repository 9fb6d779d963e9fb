// SPDX-License-Identifier: GPL-3.0-or-later
// tallora-sum end to end: bytes in, bytes out, exit status and messages.

#include "TalloraConfig.h"
#include "support/SumProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string kFixtures = TALLORA_TEST_FIXTURES;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Result {
    std::string out;
    std::string err;
    int status = -1;
    rusage usage{}; // of the child
};

// What the child gets as standard input: bytes through a pipe, a file or folder
// opened by path, or a descriptor of ours (passed on as it is). None: /dev/null.
struct Stdin {
    std::optional<std::string> bytes;
    std::optional<std::string> path;
    int fd = -1;
};

// A private folder for the files one test writes.
class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/tallora-cli-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(std::string_view name) const { return path_ / name; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs tallora-sum with args. stdinBytes, when given, arrives through a pipe;
// otherwise standard input is /dev/null. env entries are added to the environment.
Result RunSumWith(const std::vector<std::string>& args, const Stdin& input, const std::vector<std::string>& env = {})
{
    const std::optional<std::string>& stdinBytes = input.bytes;
    TempDir dir;
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    int in[2];
    if (::pipe(in) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        if (input.fd >= 0) {
            ::dup2(input.fd, 0);
        } else if (input.path) {
            ::dup2(::open(input.path->c_str(), O_RDONLY), 0);
        } else if (!stdinBytes) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
        }
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        tallora::test::ExecSum(args);
    }
    ::close(in[0]);
    std::thread writer([&] {
        // A program that ends before it has read its input leaves this write with
        // EPIPE: block the signal on this thread alone, so it does not end the test
        // (the child, forked before, keeps the default disposition).
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        if (stdinBytes) {
            const char* p = stdinBytes->data();
            std::size_t left = stdinBytes->size();
            while (left > 0) {
                const ssize_t n = ::write(in[1], p, left);
                if (n <= 0)
                    break;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        ::close(in[1]);
    });
    int status = 0;
    Result r;
    ::wait4(pid, &status, 0, &r.usage);
    writer.join();
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

Result RunSum(const std::vector<std::string>& args, std::optional<std::string> stdinBytes = {},
              const std::vector<std::string>& env = {})
{
    return RunSumWith(args, Stdin{std::move(stdinBytes), {}, -1}, env);
}

// The system's messages in German (the locale that the test set-up generates).
const std::vector<std::string> kGerman = {"LC_ALL=de_DE.UTF-8", "LANGUAGE="};

const std::string kSample = kFixtures + "/sample.txt";
const std::string kBreaks = kFixtures + "/breaks.txt";
const std::string kPoint = kFixtures + "/point.txt";

struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> env = {};
};

// The fixtures and what tallora-sum writes for them. The tests run with LANG=C.UTF-8,
// whose decimal separator is ".".
const Case kCases[] = {
    {{kSample}, "-34413.44\n23.44\n342\nSumme: -34048\n"},
    {{"--separator", ",", kSample}, "-34413,44\n23,44\n342\nSumme: -34048\n"},
    {{"--separator=,", "--crlf", kSample}, "-34413,44\r\n23,44\r\n342\r\nSumme: -34048\r\n"},
    {{kSample}, "-34413,44\n23,44\n342\nSumme: -34048\n", {"LC_ALL=de_DE.UTF-8"}},
    {{"--separator", ".", kSample}, "-34413.44\n23.44\n342\nSumme: -34048\n", {"LC_ALL=de_DE.UTF-8"}},
    // CR LF, lone CR and lone LF end lines; the first NUL ends the text.
    {{"--separator", ",", kBreaks}, "2,5\n1000\n0\n0\n-2004\n0\n0\n0\n7\nSumme: -994,5\n"},
    {{"--point", kPoint}, "-34413.44\n12.5\n12\nSumme: -34388.94\n"},
    {{kPoint}, "-34.41344\n125\n12\nSumme: 102.58656\n"},
    {{"--threads", "3", "--", kSample}, "-34413.44\n23.44\n342\nSumme: -34048\n"},
    // "-o -" is standard output, with the bytes of standard output.
    {{"-o", "-", kSample}, "-34413.44\n23.44\n342\nSumme: -34048\n"},
    // The total alone, the values alone, and what each line gave.
    {{"--total", kSample}, "-34048\n"},
    {{"--tot", "--point", "--crlf", "--sep=,", kPoint}, "-34388,94\r\n", {"LC_ALL=de_DE.UTF-8"}},
    {{"--values", "--separator", ",", kSample}, "-34413,44\n23,44\n342\n"},
    {{"--explain", kSample},
     "1\t-34413.44\t-34413.44\tok\t\n2\t23.44\t23.44\tok\t\n3\t342\t342.\tok\t\nSumme\t-34048\t\t\t\n"},
    {{"--explain", "--point", "--crlf", "--separator", ",", kPoint},
     "1\t-34413,44\t-34413,44\tok\t\r\n2\t12,5\t12,5\tok\t\r\n3\t12\t12,\tok\t\r\nSumme\t-34388,94\t\t\t\r\n"},
    {{"--explain", "--separator", ",", kBreaks},
     "1\t2,5\t2,50\tok\t\n2\t1000\t1000\tok\t\n3\t0\t\tkeine-zahl\t\n4\t0\t\tkeine-zahl\t\n"
     "5\t-2004\t-2004\tok\t\n6\t0\t\tkeine-zahl\t\n7\t0\t1,5,7\tungueltig\t\n8\t0\t\tkeine-zahl\t\n"
     "9\t7\t7\tok\t\nSumme\t-994,5\t\t\t\n"},
    {{"--values", "--point", kBreaks}, "250\n1\n0\n0\n-2004\n0\n157\n0\n7\n"},
};

bool LocaleAvailable(const std::vector<std::string>& env)
{
    for (const std::string& e : env)
        if (e.starts_with("LC_ALL=")) {
            const std::string name = e.substr(7);
            const char* old = std::setlocale(LC_ALL, nullptr);
            const std::string saved = old ? old : "C";
            const bool ok = std::setlocale(LC_ALL, name.c_str()) != nullptr;
            std::setlocale(LC_ALL, saved.c_str());
            return ok;
        }
    return true;
}

TEST(TalloraSum, WritesTheResultListOfEachFixture)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + testing::PrintToString(c.env));
        if (!LocaleAvailable(c.env)) {
            ADD_FAILURE() << "locale missing (the test set-up installs de_DE.UTF-8)";
            continue;
        }
        const Result r = RunSum(c.args, {}, c.env);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);

        // The same bytes through a pipe ("-" and no file name) give the same list.
        std::vector<std::string> viaPipe(c.args.begin(), c.args.end() - 1);
        const std::string bytes = ReadFile(c.args.back());
        EXPECT_EQ(RunSum(viaPipe, bytes, c.env).out, c.out);
        viaPipe.push_back("-");
        EXPECT_EQ(RunSum(viaPipe, bytes, c.env).out, c.out);
    }
}

TEST(TalloraSum, ABlankSeparatorReadsNumbersByTheGeneralRules)
{
    // The blank stands for every decimal mark, and the number rules skip blanks around
    // a number: ",1" reads " 1", which is 1; "," alone reads " ", which is no number.
    const struct {
        std::vector<std::string> args;
        const char* in;
        const char* out;
    } cases[] = {
        {{"--separator", " "}, ",1\n", "1\nSumme: 1\n"},
        {{"--separator", " "}, ",1\n,\n1,5\n-,5\n", "1\n0\n1 5\n-0 5\nSumme: 2\n"},
        {{"--explain", "--separator", " "}, ",\n", "1\t0\t \tungueltig\t\nSumme\t0\t\t\t\n"},
        {{"--total", "--point", "--separator", " "}, ".25\n2.\n", "27\n"}, // " 25" and "2 "
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + c.in);
        const Result r = RunSum(c.args, std::string(c.in));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(TalloraSum, EmptyInputGivesTheSumLineAlone)
{
    EXPECT_EQ(RunSum({}).out, "Summe: 0\n");
    EXPECT_EQ(RunSum({"-"}, "").out, "Summe: 0\n");
    // A file that tells a size of 0 but has content (as in /proc) is read all the same.
    if (fs::exists("/proc/self/status")) {
        const Result r = RunSum({"/proc/self/status"});
        EXPECT_EQ(r.status, 0);
        EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    }
}

TEST(TalloraSum, OutputFileHoldsWhatSavingWrites)
{
    TempDir dir;
    const fs::path target = dir / "liste.txt";
    WriteFile(target, std::string(1000, 'x')); // a longer file is replaced completely
    WriteFile(dir / "two.txt", "1\nkeine Zahl\n");
    Result r = RunSum({"-o", target.string(), (dir / "two.txt").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(target), "1\r\n0\r\nSumme: 1\r\n");

    // An empty input writes the sum line alone, with CR LF also without --crlf.
    r = RunSum({"-o" + target.string()}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(target), "Summe: 0\r\n");
}

TEST(TalloraSum, FilesThatCannotBeReadOrWrittenGiveTheProgramsMessages)
{
    TempDir dir;
    const std::string missing = (dir / "fehlt.txt").string();
    const std::string folder = dir.Path().string();
    const std::string noFolder = (dir / "kein" / "ordner.txt").string();
    const std::string notFound = " (Datei oder Verzeichnis nicht gefunden).";
    const struct {
        std::vector<std::string> args;
        std::string message;
        Stdin input = {};
    } cases[] = {
        {{missing}, "Datei " + missing + " kann nicht geöffnet werden" + notFound},
        {{folder}, "Datei " + folder + " kann nicht geöffnet werden (Ist ein Verzeichnis)."},
        {{"-o", noFolder, kSample}, "Datei " + noFolder + " kann nicht erstellt werden" + notFound},
        {{"-o", folder, kSample}, "Datei " + folder + " kann nicht erstellt werden (Ist ein Verzeichnis)."},
        // The input is checked first: nothing is created for a missing input.
        {{"-o", (dir / "neu.txt").string(), missing}, "Datei " + missing + " kann nicht geöffnet werden" + notFound},
        // Standard input is named as such.
        {{}, "Datei Standardeingabe kann nicht geöffnet werden (Ist ein Verzeichnis).", Stdin{{}, folder}},
        {{kSample, "-"}, "Datei Standardeingabe kann nicht geöffnet werden (Ist ein Verzeichnis).", Stdin{{}, folder}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = RunSumWith(c.args, c.input, kGerman);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tallora-sum: " + c.message + "\n");
    }
    EXPECT_FALSE(fs::exists(dir / "neu.txt"));
    // The reason is the system's, in the language of the environment.
    EXPECT_EQ(RunSum({missing}, {}, {"LC_ALL=C.UTF-8", "LANGUAGE="}).err,
              "tallora-sum: Datei " + missing + " kann nicht geöffnet werden (No such file or directory).\n");

    // A file that another program holds for writing, with an OFD (fcntl) lock or with
    // flock, can be neither read nor replaced, also when it comes as standard input.
    const std::string held = (dir / "offen.txt").string();
    const std::string locked = " (von einem anderen Programm zum Schreiben gesperrt).";
    WriteFile(held, "5\n");
    for (const bool withFlock : {false, true}) {
        SCOPED_TRACE(withFlock ? "flock" : "OFD lock");
        const int fd = ::open(held.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        if (withFlock) {
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        } else {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        }
        Result r = RunSum({held}, {}, kGerman);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tallora-sum: Datei " + held + " kann nicht geöffnet werden" + locked + "\n");
        if (!withFlock) { // a flock holder cannot be asked without taking a lock
            r = RunSumWith({}, Stdin{{}, held}, kGerman);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "tallora-sum: Datei Standardeingabe kann nicht geöffnet werden" + locked + "\n");
        }
        r = RunSum({"-o", held, kSample}, {}, kGerman);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tallora-sum: Datei " + held + " kann nicht erstellt werden" + locked + "\n");
        ::close(fd);
    }
    EXPECT_EQ(ReadFile(held), "5\n");
}

TEST(TalloraSum, FullOutputIsAWriteError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    // Every output on a full device: the list, each listing, the help, the version.
    const std::vector<std::string> cases[] = {
        {kSample}, {"--total", kSample}, {"--explain", kSample}, {"--values", "-o", "-", kSample}, {"--help"},
        {"-h"},    {"--version"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::string cmd = "'" TALLORA_SUM_EXE "'";
        for (const std::string& a : args)
            cmd += " '" + a + "'";
        cmd += " >/dev/full 2>'" + (dir / "err").string() + "'";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadFile(dir / "err"), "tallora-sum: Stream-Write-Fehler.\n");
    }
}

TEST(TalloraSum, UsageErrorsPrintOneLineAndTheHintAndExitWith2)
{
    const struct {
        std::vector<std::string> args;
        std::string message; // empty: any
    } cases[] = {
        {{"--separator", "ab", kSample}, "--separator braucht genau ein Byte."},
        {{"--separator", "", kSample}, "--separator braucht genau ein Byte."},
        {{"--separator"}, "Option --separator braucht einen Wert."},
        {{"--sep"}, "Option --sep braucht einen Wert."},
        {{"--bogus"}, "unbekannte Option --bogus."},
        {{"--bogus=3", kSample}, "unbekannte Option --bogus."},
        {{"-x"}, "unbekannte Option -x."},
        {{"--t", kSample}, "Option --t ist mehrdeutig (--threads, --total)"},
        {{"--threads", "viele"}, "--threads braucht eine Zahl von 0 bis 4096."},
        {{"--threads=-1"}, "--threads braucht eine Zahl von 0 bis 4096."},
        {{"--crlf=ja"}, "Option --crlf nimmt keinen Wert."},
        {{"--help=1"}, "Option --help nimmt keinen Wert."},
        {{"-o"}, "Option -o braucht einen Wert."},
        {{"-o", ""}, "-o braucht einen Dateinamen."},
        {{"--total", "--values", kSample}, "die Optionen --total, --values und --explain schließen einander aus."},
        {{"--explain", "--tot"}, "die Optionen --total, --values und --explain schließen einander aus."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = RunSum(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tallora-sum: " + c.message + "\nAufruf: tallora-sum --help\n");
    }
}

TEST(TalloraSum, HelpAndVersion)
{
    Result r = RunSum({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Aufruf: tallora-sum [--point] [--separator C] [--crlf]")) << r.out;
    for (const char* option : {"--threads N", "--total", "--values", "--explain", "-o, --output"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(RunSum({"-h", kSample}).out, r.out);
    EXPECT_EQ(RunSum({"--he"}).out, r.out);
    r = RunSum({"--version"});
    EXPECT_EQ(r.status, 0);
    // The first line as ever; the package and the licence below it, as GNU tools do.
    EXPECT_EQ(r.out,
              "tallora-sum " TALLORA_VERSION "\n"
              "Paket: tallora " TALLORA_VERSION "\n"
              "Lizenz: GPL-3.0-or-later (GNU GPL Version 3 oder neuer) <https://www.gnu.org/licenses/gpl-3.0.html>\n"
              "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.\n"
              "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n");
    EXPECT_EQ(RunSum({"-V"}).out, r.out);
}

TEST(TalloraSum, LargeInputGivesTheSameBytesForEveryThreadCountAndInput)
{
    // Enough lines for several threads and several blocks of reading, with every
    // kind of break, a line longer than a line list gives, and failing lines.
    std::string text;
    for (int i = 0; i < 300000; ++i) {
        text += "Artikel " + std::to_string(i % 13) + ": " + std::to_string(i % 7919) + "." +
            std::to_string(100 + i % 900) + "," + std::to_string(i % 100) + " EUR";
        text += i % 5 == 0 ? "\n" : i % 7 == 0 ? "\r" : "\r\n";
        if (i % 50000 == 7)
            text += std::string(5000, 'x') + " 5\r\n"; // the 5 stands behind byte 4096
        if (i % 1000 == 1)
            text += "1,5,7\n\n";
    }
    TempDir dir;
    const std::string file = (dir / "gross.txt").string();
    WriteFile(file, text);
    const Result one = RunSum({"--threads", "1", file});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 300000 + 6 + 2 * 300 + 1);
    EXPECT_EQ(one.out.find("\n5\n"), std::string::npos);
    for (const std::string threads : {"2", "4", "0"}) {
        const Result r = RunSum({"--threads", threads, file});
        EXPECT_TRUE(r.out == one.out) << threads << " threads differ";
    }
    EXPECT_TRUE(RunSum({"--threads", "4"}, text).out == one.out) << "through a pipe";

    // Every listing: the same bytes for every thread count, through a pipe, split
    // into several files, and in an -o file (which ends its lines with CR LF).
    const std::size_t half = text.find('\n', text.size() / 2) + 1;
    WriteFile(dir / "a.txt", text.substr(0, half));
    WriteFile(dir / "b.txt", text.substr(half));
    const std::string saved = (dir / "liste.txt").string();
    for (const std::string listing : {"--total", "--values", "--explain"}) {
        SCOPED_TRACE(listing);
        const Result first = RunSum({listing, "--threads", "1", file});
        ASSERT_EQ(first.status, 0);
        for (const std::string threads : {"3", "0"})
            EXPECT_TRUE(RunSum({listing, "--threads", threads, file}).out == first.out) << threads;
        EXPECT_TRUE(RunSum({listing, "--threads", "0"}, text).out == first.out) << "through a pipe";
        EXPECT_TRUE(RunSum({listing, (dir / "a.txt").string(), "-"}, text.substr(half)).out == first.out)
            << "as a file and a pipe";
        ASSERT_EQ(RunSum({listing, "-o", saved, (dir / "a.txt").string(), (dir / "b.txt").string()}).status, 0);
        EXPECT_TRUE(ReadFile(saved) == RunSum({listing, "--crlf", "--threads", "1", file}).out) << "-o file";
    }

    // The listing tells why lines gave 0.
    const std::string explained = RunSum({"--explain", file}).out;
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t at = explained.find(needle); at != std::string::npos; at = explained.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\t0\t\tabgeschnitten\t\n"), 6u);
    EXPECT_EQ(count("\t0\t1.5.7\tungueltig\t\n"), 300u);
    EXPECT_EQ(count("\t0\t\tkeine-zahl\t\n"), 300u);
    EXPECT_EQ(count("\tok\t\n"), 300000u);
    EXPECT_TRUE(explained.starts_with("1\t100\t0100.0\tok\t\n")) << explained.substr(0, 40);
}

TEST(TalloraSum, SeveralInputsAreOneList)
{
    TempDir dir;
    auto file = [&](const char* name, std::string_view bytes) {
        WriteFile(dir / name, bytes);
        return (dir / name).string();
    };
    const std::string open = file("offen.txt", "1\n2"); // no break after the last line
    const std::string three = file("drei.txt", "3\n");
    const std::string nul = file("nul.txt", std::string("1\n2\0 9\n", 7)); // the NUL ends this text only
    const std::string cr = file("cr.txt", "1\r");                          // a lone CR at the very end ends the line
    const std::string lf = file("lf.txt", "\n2");                          // so this LF is an empty line of its own
    const std::string empty = file("leer.txt", "");
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> input;
        std::string out;
    } cases[] = {
        {{open, three}, {}, "1\n2\n3\nSumme: 6\n"},
        {{nul, three}, {}, "1\n2\n3\nSumme: 6\n"},
        {{nul, nul, "--total"}, {}, "6\n"},
        {{open, "-", three}, "10\n20", "1\n2\n10\n20\n3\nSumme: 36\n"},
        {{cr, lf}, {}, "1\n0\n2\nSumme: 3\n"},
        {{empty, three, empty}, {}, "3\nSumme: 3\n"},
        {{"-", "-"}, "5\n", "5\nSumme: 5\n"}, // the second reads the end of the first
        {{"--explain", open, "-", three},
         "x\n",
         "1\t1\t1\tok\t\n2\t2\t2\tok\t\n3\t0\t\tkeine-zahl\t\n4\t3\t3\tok\t\nSumme\t6\t\t\t\n"},
        {{"--total", "--", "-"}, "4\n", "4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = RunSum(c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // An input that fails ends the run with its message.
    const std::string missing = (dir / "fehlt.txt").string();
    const Result r = RunSum({three, missing, open}, {}, kGerman);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tallora-sum: Datei " + missing +
                  " kann nicht geöffnet werden (Datei oder Verzeichnis nicht gefunden).\n");
    EXPECT_EQ(r.out.find("Summe"), std::string::npos);
}

TEST(TalloraSum, ExplainNamesWhatEachLineGave)
{
    TempDir dir;
    const std::string big = "17" + std::string(307, '0'); // 1.7E308: twice is beyond a double
    const std::string huge = "1" + std::string(400, '0');
    const std::string text = "Preis 12,50 EUR\n"
                             "ohne Zahl\n"
                             "-\n"
                             "1,5,7\n"
                             ",\n" +
        std::string(4100, 'x') + " 5\n" + huge + "\n" + big + "\n" + big + "\n";
    WriteFile(dir / "befund.txt", text);
    const Result r = RunSum({"--explain", (dir / "befund.txt").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "1\t12.5\t12.50\tok\t\n"
              "2\t0\t\tkeine-zahl\t\n"
              "3\t0\t\tkeine-zahl\t\n"
              "4\t0\t1.5.7\tungueltig\t\n"
              "5\t0\t.\tok\t\n"
              "6\t0\t\tabgeschnitten\t\n"
              "7\t0\t" +
                  huge +
                  "\tueberlauf\t\n"
                  "8\t1.7E308\t" +
                  big +
                  "\tok\t\n"
                  "9\t0\t" +
                  big +
                  "\tueberlauf\t\n"
                  "Summe\t1.7E308\t\t\t\n");
}

TEST(TalloraSum, AFileShortenedWhileItIsReadGivesAMessageNotASignal)
{
    // Far more than the blocks read ahead, so that the file is cut before its end is read.
    TempDir dir;
    const fs::path path = dir / "schrumpft.txt";
    std::string text;
    for (int i = 0; i < 1500000; ++i)
        text += "Posten mit einer längeren Beschreibung " + std::to_string(i % 1000) + ",50\n";
    WriteFile(path, text);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::dup2(::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execl(TALLORA_SUM_EXE, TALLORA_SUM_EXE, "--threads", "2", path.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The first results show that the run is under way; it then waits for us to read.
    char buffer[65536];
    ASSERT_GT(::read(out[0], buffer, sizeof buffer), 0);
    ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);
    std::string rest;
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        rest.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir / "err"), "tallora-sum: Datei " + path.string() + " wurde während des Lesens gekürzt.\n");
    EXPECT_EQ(rest.find("Summe"), std::string::npos);
}

// The resident memory of this process, in kB.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

TEST(TalloraSum, AHugeFileThatAnEarlyNulEndsIsNotReadToItsEnd)
{
    // 16 GB that hold "1\n2\n" and then zeros (a sparse file: no space on the disk).
    // Reading it to the end takes many seconds of work and, for -o, a buffer of its
    // size; stopping at the NUL takes next to nothing.
    TempDir dir;
    const fs::path path = dir / "duenn.txt";
    WriteFile(path, "1\n2\n");
    if (::truncate(path.c_str(), 16LL << 30) != 0)
        GTEST_SKIP() << "no sparse file of 16 GB here: " << std::strerror(errno);
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "-o" : "standard output");
        std::vector<std::string> args = {path.string()};
        if (toFile)
            args = {"-o", (dir / "liste.txt").string(), path.string()};
        const long ourKb = ResidentKb(); // a forked child's peak starts from ours
        const Result r = RunSum(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(toFile ? ReadFile(dir / "liste.txt") : r.out, toFile ? "1\r\n2\r\nSumme: 3\r\n" : "1\n2\nSumme: 3\n");
        // A bound on the work done, far above what stopping needs, far below a read
        // through 16 GB.
        const double cpuSeconds = static_cast<double>(r.usage.ru_utime.tv_sec + r.usage.ru_stime.tv_sec) +
            static_cast<double>(r.usage.ru_utime.tv_usec + r.usage.ru_stime.tv_usec) / 1e6;
        EXPECT_LT(cpuSeconds, 2.0);
        EXPECT_LT(r.usage.ru_maxrss, ourKb + 100 * 1024) << "kB"; // the sanitizers' own share included
    }
}

TEST(TalloraSum, LocksEndWithTheRunAndStandardInputIsNeverLocked)
{
    TempDir dir;
    const std::string data = (dir / "daten.txt").string();
    const std::string other = (dir / "andere.txt").string();
    WriteFile(data, "1\n2\n");
    WriteFile(other, "7\n");
    // exec 3<daten.txt; tallora-sum <&3; tallora-sum -o daten.txt andere.txt
    const int three = ::open(data.c_str(), O_RDONLY);
    ASSERT_GE(three, 0);
    Result r = RunSumWith({}, Stdin{{}, {}, three});
    EXPECT_EQ(r.out, "1\n2\nSumme: 3\n");
    r = RunSum({"-o", data, other}, {}, kGerman);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(data), "7\r\nSumme: 7\r\n");
    // No lock of ours is left on the shared description either.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(three, F_OFD_GETLK, &query), 0);
    EXPECT_EQ(query.l_type, F_UNLCK);
    ::close(three);

    // Replacing the input by its own list: the same through standard input and by name.
    WriteFile(data, "1\n2\n");
    r = RunSumWith({"-o", data, "-"}, Stdin{{}, data});
    EXPECT_EQ(r.status, 0);
    const std::string viaStdin = ReadFile(data);
    WriteFile(data, "1\n2\n");
    r = RunSum({"-o", data, data});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(data), viaStdin);
    EXPECT_EQ(viaStdin, "1\r\n2\r\nSumme: 3\r\n");
}

TEST(TalloraSum, EveryInputIsOpenedBeforeTheFirstByteIsWritten)
{
    // More results than are collected before they go out, so that a run that read
    // the first input before opening the next would have written some.
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 300000; ++i)
        lines += std::to_string(i) + ",25\n";
    WriteFile(dir / "gross.txt", lines);
    const std::string big = (dir / "gross.txt").string();
    fs::create_directory(dir / "ordner");
    for (const std::string& bad : {(dir / "fehlt.txt").string(), (dir / "ordner").string()}) {
        for (const std::string listing : {"--values", "--explain"}) {
            SCOPED_TRACE(bad + " " + listing);
            const Result r = RunSum({listing, big, "-", bad}, "7\n", kGerman);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(r.err.starts_with("tallora-sum: Datei " + bad + " kann nicht geöffnet werden (")) << r.err;
        }
    }
}

// Rows of the explain listing: each ended by LF, split at TAB.
std::vector<std::vector<std::string>> ExplainRows(const std::string& out)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        std::vector<std::string> fields;
        for (std::size_t f = at;;) {
            const std::size_t tab = out.find('\t', f);
            if (tab == std::string::npos || tab > end) {
                fields.push_back(out.substr(f, end - f));
                break;
            }
            fields.push_back(out.substr(f, tab - f));
            f = tab + 1;
        }
        rows.push_back(fields);
        at = end + 1;
    }
    return rows;
}

TEST(TalloraSum, ExplainRowsHaveFivePlainFieldsForEverySeparatorOrRefuseIt)
{
    // Lines with tabs, quotes and CRs of their own, numbers in both notations.
    TempDir dir;
    WriteFile(dir / "felder.txt",
              "a\t\"1,5\"\n\"x\"\t2.000,25\r\n3\t\"\n-,7\n\n1,5,7\n\"\"\n" + std::string(4100, 'x') + " 5\n");
    const std::string file = (dir / "felder.txt").string();
    for (int b = 1; b < 256; ++b) {
        const std::string separator(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        const Result r = RunSum({"--explain", "--separator", separator, file});
        if (b == '\t' || b == '"' || b == '\r' || b == '\n') {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                      "tallora-sum: --explain verträgt keinen Tabulator, kein Anführungszeichen, kein CR und "
                      "kein LF als Dezimaltrennzeichen.\nAufruf: tallora-sum --help\n");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = ExplainRows(r.out);
        ASSERT_EQ(rows.size(), 9u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 5u) << "row " << i + 1;
            for (const std::string& field : rows[i])
                EXPECT_EQ(field.find_first_of("\"\r"), std::string::npos) << "row " << i + 1;
            EXPECT_EQ(rows[i][0], i + 1 < rows.size() ? std::to_string(i + 1) : "Summe");
        }
        EXPECT_EQ(rows.back()[2] + rows.back()[3] + rows.back()[4], "");
    }
    // Python's reader for tab-separated values takes each row whole, where it is at hand.
    if (std::system("python3 -c 'import csv' 2>/dev/null") != 0)
        GTEST_SKIP() << "no python3 with csv";
    for (const char* separator : {",", ".", " ", "'", ";"}) {
        SCOPED_TRACE(separator);
        const fs::path listing = dir / "liste.tsv";
        WriteFile(listing, RunSum({"--explain", "--separator", separator, file}).out);
        const std::string check = "python3 -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=\"\"), "
                                  "delimiter=\"\\t\")); sys.exit(0 if len(rows)==9 and all(len(r)==5 for r in rows) "
                                  "else 1)' '" +
            listing.string() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
}

TEST(TalloraSum, ExplainOnAFileWithNulsListsAsThroughAPipe)
{
    // Zero-padded and sparse files: a NUL at a line start, as the first byte, or
    // pages of zeros behind the lines.
    TempDir dir;
    const std::string cases[] = {
        std::string("1\n\0"
                    "2\n3\n",
                    7),
        std::string("\0"
                    "1\n2\n",
                    5),
        std::string("1\n2\0 9\n", 7),
        "4,5\n" + std::string(10000, '\0'),
        std::string(8192, '\0') + "1\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 12)));
        WriteFile(dir / "nul.txt", text);
        const Result file = RunSum({"--explain", (dir / "nul.txt").string()});
        const Result pipe = RunSum({"--explain"}, text);
        EXPECT_EQ(file.err, "");
        EXPECT_EQ(file.status, 0);
        EXPECT_EQ(file.out, pipe.out);
        EXPECT_EQ(RunSum({(dir / "nul.txt").string()}).out, RunSum({}, text).out);
    }
    // A sparse file: a hole of a megabyte behind the first line.
    const fs::path sparse = dir / "loch.txt";
    WriteFile(sparse, "2,5\n");
    fs::resize_file(sparse, 1 << 20);
    EXPECT_EQ(RunSum({"--explain", sparse.string()}).out, "1\t2.5\t2.5\tok\t\nSumme\t2.5\t\t\t\n");
}

TEST(TalloraSum, AFileCutInsideItsLastPageWhileTheRunWaitsIsReported)
{
    // The file is opened and measured first, then the run waits for standard input;
    // meanwhile the file loses its last bytes, within its last page, where a mapping
    // reads zeros without any signal.
    TempDir dir;
    const fs::path path = dir / "kurz.txt";
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + ",5\n";
    WriteFile(path, text);
    for (const std::string listing : {"--values", "--explain"}) {
        SCOPED_TRACE(listing);
        WriteFile(path, text);
        int in[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        Result r;
        std::thread run([&] { r = RunSumWith({listing, "-", path.string()}, Stdin{{}, {}, in[0]}, kGerman); });
        // Wait until the run holds its read lock on the file: it has opened it.
        for (int tries = 0; tries < 2000; ++tries) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            struct flock query {};
            query.l_type = F_WRLCK;
            query.l_whence = SEEK_SET;
            const bool held = ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
            ::close(fd);
            if (held)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(text.size() - 10)), 0);
        ASSERT_EQ(::write(in[1], "1\n", 2), 2);
        ::close(in[1]);
        run.join();
        ::close(in[0]);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tallora-sum: Datei " + path.string() + " wurde während des Lesens gekürzt.\n");
        EXPECT_EQ(r.out.find("Summe"), std::string::npos);
    }
}

TEST(TalloraSum, OutputToADescriptorOnAPipeIsWrittenAsAStream)
{
    // "-o /dev/stdout" and "-o /dev/fd/N" into a pipe give the bytes that -o gives a
    // file; /dev/stdout on a regular file stays a file.
    TempDir dir;
    const std::string expected = "-34413.44\r\n23.44\r\n342\r\nSumme: -34048\r\n";
    const struct {
        const char* path;
        const char* shell;
    } cases[] = {
        {"/dev/stdout", "| cat"},
        {"/dev/fd/3", "3>&1 >/dev/null | cat"},
        {"/proc/self/fd/3", "3>&1 >/dev/null | cat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string command = std::string("'" TALLORA_SUM_EXE "' -o ") + c.path + " '" + kSample + "' " +
            c.shell + " > '" + (dir / "out").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadFile(dir / "out"), expected);
    }
    const std::string toFile =
        std::string("'" TALLORA_SUM_EXE "' -o /dev/stdout '") + kSample + "' > '" + (dir / "file").string() + "'";
    EXPECT_EQ(std::system(toFile.c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "file"), expected);
}

// An 8-bit locale of the machine, or empty.
std::string Latin9Locale()
{
    for (const char* name : {"de_DE.iso885915", "de_DE.ISO-8859-15", "de_DE@euro"}) {
        if (const locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr)) {
            ::freelocale(l);
            return name;
        }
    }
    return {};
}

TEST(TalloraSum, FileNamesThatAreNotPrintableAreQuotedAsTheGnuToolsQuoteThem)
{
    TempDir dir;
    const std::string latin9 = Latin9Locale();
    // Folders (which cannot be opened), shown in the message by their whole path; P
    // stands for the test's folder.
    const struct {
        std::string name;
        std::string utf8;   // as shown under C.UTF-8
        std::string latin9; // as shown under ISO-8859-15
    } cases[] = {
        {"a\nb", "'P/a'$'\\n''b'", "'P/a'$'\\n''b'"},
        {"\x01x", "'P/'$'\\001''x'", "'P/'$'\\001''x'"},
        {"it's\tok", "'P/it'\\''s'$'\\t''ok'", "'P/it'\\''s'$'\\t''ok'"},
        {"\r\n", "'P/'$'\\r\\n'", "'P/'$'\\r\\n'"},
        {"caf\xe9", "'P/caf'$'\\351'", "P/caf\xe9"},                      // no UTF-8, but a letter in ISO-8859-15
        {"x\xc2\x85y", "'P/x'$'\\302\\205''y'", "'P/x\xc2'$'\\205''y'"},  // U+0085 is a control character
        {"x\x85y", "'P/x'$'\\205''y'", "'P/x'$'\\205''y'"},               // a control character in ISO-8859-15
        {"gr\xc3\xbcn it's", "P/gr\xc3\xbcn it's", "P/gr\xc3\xbcn it's"}, // printable in both: as it is
    };
    // Where GNU ls is at hand, its shell-escape quoting gives the same for these names.
    const bool haveLs = std::system("ls -d --quoting-style=shell-escape / >/dev/null 2>&1") == 0;
    for (const auto& c : cases) {
        fs::create_directory(dir / c.name);
        for (const bool eightBit : {false, true}) {
            if (eightBit && latin9.empty())
                continue;
            const std::string locale = eightBit ? latin9 : "C.UTF-8";
            SCOPED_TRACE(testing::PrintToString(c.name) + " " + locale);
            std::string shown = eightBit ? c.latin9 : c.utf8;
            shown.replace(shown.find('P'), 1, dir.Path().string());
            const Result r = RunSum({(dir / c.name).string()}, {}, {"LC_ALL=" + locale, "LANGUAGE="});
            EXPECT_EQ(r.status, 1);
            const std::string opened = eightBit ? " kann nicht ge\xf6"
                                                  "ffnet werden ("
                                                : " kann nicht geöffnet werden (";
            EXPECT_TRUE(r.err.starts_with("tallora-sum: Datei " + shown + opened)) << r.err;
            if (haveLs && shown.front() == '\'') {
                const fs::path listed = dir.Path().parent_path() / (dir.Path().filename().string() + ".ls");
                const std::string ls = "LC_ALL=" + locale + " ls -d --quoting-style=shell-escape '" +
                    dir.Path().string() + "'/* > '" + listed.string() + "'";
                ASSERT_EQ(std::system(ls.c_str()), 0);
                EXPECT_NE(ReadFile(listed).find(shown + "\n"), std::string::npos) << ReadFile(listed);
                fs::remove(listed);
            }
        }
    }
}

TEST(TalloraSum, UnderAnEightBitLocaleTheProgramsTextsAreInItsCharset)
{
    const std::string latin9 = Latin9Locale();
    if (latin9.empty())
        GTEST_SKIP() << "no ISO-8859-15 locale";
    const std::vector<std::string> env = {"LC_ALL=" + latin9, "LANGUAGE="};
    TempDir dir;
    const std::string missing = (dir / "fehlt.txt").string();
    Result r = RunSum({missing}, {}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tallora-sum: Datei " + missing +
                  " kann nicht ge\xf6"
                  "ffnet werden (Datei oder Verzeichnis nicht gefunden).\n");
    r = RunSum({"--total", "--values", kSample}, {}, env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tallora-sum: die Optionen --total, --values und --explain schlie\xdf"
              "en einander aus.\nAufruf: tallora-sum --help\n");
    // The help: the same text, character for character.
    const std::string utf8Help = RunSum({"--help"}).out;
    const std::string help = RunSum({"--help"}, {}, env).out;
    std::string expected;
    for (std::size_t i = 0; i < utf8Help.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8Help[i]);
        if (c == 0xC3) // the German letters of the help: U+00C0 to U+00FF
            expected.push_back(static_cast<char>(0x40 + static_cast<unsigned char>(utf8Help[++i])));
        else
            expected.push_back(static_cast<char>(c));
    }
    EXPECT_NE(utf8Help, expected);
    EXPECT_EQ(help, expected);
}

} // namespace

// Tables read by their fields, and the hints of --explain.
namespace {

const std::string kTables = kFixtures + "/tables/";

TEST(TalloraSumFields, ChosenColumnsOfTheFixtures)
{
    const std::vector<std::string> comma = {"--separator", ","};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), comma.begin(), comma.end());
        return args;
    };
    const Case cases[] = {
        {with({"-f", "Betrag", "--total", kTables + "direktbank.csv"}), "1204,11\n"},
        {with({"--field=Betrag (€)", "--total", kTables + "referenzen.csv"}), "2330,11\n"},
        {with({"-f", "netto", "--total", kTables + "zahldienst.csv"}), "-54,74\n"},
        {with({"-f", "Haben,-Soll", "--total", kTables + "journal.csv"}), "586,7\n"},
        {with({"-f", "6,-5", "--total", kTables + "journal.csv"}), "586,7\n"},
        {{"--point", "-f", "Amount", "--total", kTables + "english.csv"}, "1951.38\n"},
        {with({"-f", "Preis", "-d", "|", "--total", kTables + "einkauf.md"}), "8,37\n"},
        // Each input finds its own title line; one list, one total.
        {with({"-f", "Betrag", kTables + "sparkasse.csv", kTables + "direktbank.csv"}),
         "0\n-58\n2150,35\n-23,41\n-750\n"
         "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n"
         "-89,9\n1980\n-35,99\n-650\nSumme: 2523,05\n"},
        // The title line and the lines above it give 0; a short line misses its field.
        {with({"-f", "Haben,-Soll", "--explain", kTables + "journal.csv"}),
         "1\t0\t\tkopfzeile\t\n2\t500\t500,00;\tok\t\n3\t-23,8\t;-(23,80)\tok\t\n4\t-8,5\t;-(8,50)\tok\t\n"
         "5\t119\t119,00;\tok\t\nSumme\t586,7\t\t\t\n"},
        {with({"-f", "5", "--values"}), "0\n0\n-12,5\n"},
        {with({"-f", "2-3", "--values"}), "3\n0\n"},
        {with({"-f", "2", "-d", "tab", "--crlf"}), "2,5\r\n0\r\nSumme: 2,5\r\n"},
    };
    const std::string stdinCases[] = {
        "",
        "",
        "\"Datum\",\"Betrag\",\"a\",\"b\",\"Wert\"\n\"x\",\"1\",\"\",\"\",\"0\"\n\"02.01.\",\"9\",\"\",\"\",\"-12,"
        "50\"\n",
        "a;1;2\nb;x;\n",
        "x\t2,5\ny\n",
    };
    std::size_t next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const bool fromStdin = c.args.back().find('/') == std::string::npos && c.args.back() != "--explain" &&
            !c.args.back().starts_with("--total");
        const Result r = fromStdin ? RunSum(c.args, stdinCases[2 + next++]) : RunSum(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(TalloraSumFields, SameBytesOnEveryThreadCountListingAndFile)
{
    std::string text = "Export vom 01.02.2024 10:30\nKonto;DE02120300000000202051\n\nDatum;Text;Soll;Haben;Saldo\n";
    for (int i = 0; i < 200000; ++i) {
        text += std::to_string(1 + i % 28) + ".01.2024;\"Posten " + std::to_string(i) + "; mit Trenner\";";
        text += i % 3 == 0 ? "\"" + std::to_string(i % 500) + "," + std::to_string(i % 100) + "\";;"
                           : ";" + std::to_string(i % 77) + ",5;";
        text += i % 1000 == 5 ? "\n" : std::to_string(i) + ",00\r\n"; // some rows without a Saldo field
    }
    TempDir dir;
    const std::string file = (dir / "tabelle.csv").string();
    WriteFile(file, text);
    for (const std::string listing : {"--values", "--explain", "--total"}) {
        SCOPED_TRACE(listing);
        const Result one = RunSum({listing, "-f", "Haben,-Soll", "--threads", "1", file});
        ASSERT_EQ(one.status, 0) << one.err;
        for (const std::string threads : {"3", "0"})
            EXPECT_TRUE(RunSum({listing, "-f", "Haben,-Soll", "--threads", threads, file}).out == one.out);
        EXPECT_TRUE(RunSum({listing, "-f", "Haben,-Soll", "--threads", "4"}, text).out == one.out) << "pipe";
    }
    const Result full = RunSum({"-f", "Haben,-Soll", "--crlf", file});
    const std::string saved = (dir / "liste.txt").string();
    EXPECT_EQ(RunSum({"-f", "Haben,-Soll", "-o", saved, file}).status, 0);
    EXPECT_TRUE(ReadFile(saved) == full.out);
    EXPECT_NE(full.out.find("\r\n0\r\n"), std::string::npos);
}

TEST(TalloraSumFields, BadListsAndDelimitersAreUsageErrors)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-f", "0"}, "--field: ein Feld 0 gibt es nicht, die Felder zählen ab 1."},
        {{"--field", "4-2"}, "--field: der Bereich 4-2 ist verkehrt herum, gemeint ist wohl 2-4."},
        {{"-f", ""}, "--field: die Feldliste hat einen leeren Eintrag."},
        {{"-f", "1,,2"}, "--field: die Feldliste hat einen leeren Eintrag."},
        {{"-f", "3x"}, "--field: \"3x\" ist weder Feldnummer noch Bereich (von-bis) noch Titel."},
        {{"-f", "1", "-d", ";;"}, "--delimiter braucht genau ein Byte oder \"tab\""},
        {{"-f", "1", "-d", ""}, "--delimiter braucht genau ein Byte oder \"tab\""},
        {{"-d", ";", kSample}, "--delimiter gilt nur mit --field."},
        {{"-f"}, "Option -f braucht einen Wert."},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result r = RunSum(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tallora-sum: " + message + "\nAufruf: tallora-sum --help\n");
    }
}

TEST(TalloraSumFields, NoTableOrNoTitleIsAnErrorNotATotal)
{
    Result r = RunSum({"-f", "2", kTables + "ausgaben.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tallora-sum: In " + kTables +
                  "ausgaben.txt ist keine Tabelle zu finden: kein Trennzeichen (; Tabulator | ,) teilt die "
                  "ersten Zeilen einheitlich in Felder; --delimiter nennt es.\n");
    r = RunSum({"-f", "Haben,Umsatz", "-o", "-", kTables + "journal.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tallora-sum: In " + kTables +
                  "journal.csv hat keine der ersten 50 Zeilen die Spalten \"Haben\", "
                  "\"Umsatz\"\n");
    // With the delimiter given, a line list of one field each is read.
    EXPECT_EQ(RunSum({"-f", "1", "-d", ";", "--total", "--separator", ",", kTables + "ausgaben.txt"}).out, "1428,88\n");
    // An empty input has no lines to read.
    EXPECT_EQ(RunSum({"-f", "Betrag", "--total"}, "").out, "0\n");
}

TEST(TalloraSumFields, ExplainListsHintsInTheFifthFieldEmptyWhereThereAreNone)
{
    Result r = RunSum({"--explain", "--separator", ",", kTables + "kontoauszug.txt"});
    EXPECT_EQ(r.out,
              "1\t1\t1\tok\t\n"
              "2\t0\t\tkeine-zahl\t\n"
              "3\t1000\t1000,00\tok\tsummenzeile\n"
              "4\t800\t800,00\tok\tminus-dahinter\n"
              "5\t2500\t2500,00\tok\t\n"
              "6\t45,2\t45,20\tok\tminus-dahinter\n"
              "7\t55,08\t55,08\tok\tklammern\n"
              "8\t2654,8\t2654,80\tok\tsummenzeile\n"
              "9\t51\t51\tok\tiban\n"
              "Summe\t7107,08\t\t\t\n");
    r = RunSum({"--explain", "--separator", ",", kTables + "direktbank.csv"});
    EXPECT_NE(r.out.find("\n8\t1204,37\t1204,37\tok\tsummenzeile,kopfzeile\n"), std::string::npos) << r.out;
    r = RunSum({"--explain", "--separator", ",", kTables + "referenzen.csv"});
    EXPECT_NE(r.out.find("\n5\t2401\t2401\tok\tspalte:Betrag (€)\n"), std::string::npos) << r.out;
    // The plain lists: five fields on every line, the fifth empty.
    for (const char* plain : {"einkauf.txt", "einkauf.md", "ausgaben.txt", "sparkasse.csv", "journal.csv"}) {
        r = RunSum({"--explain", kTables + plain});
        EXPECT_EQ(r.status, 0);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(std::count(line.begin(), line.end(), '\t') == 4 && line.ends_with('\t'))
                << plain << ": " << line;
    }
    // The other listings print nothing new.
    const Result values = RunSum({"--values", "--separator", ",", kTables + "kontoauszug.txt"});
    EXPECT_EQ(values.out, "1\n0\n1000\n800\n2500\n45,2\n55,08\n2654,8\n51\n");
}

} // namespace

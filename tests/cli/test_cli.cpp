// tallora-sum end to end: bytes in, bytes out, exit status and messages.

#include "TalloraConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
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
Result RunSum(const std::vector<std::string>& args, std::optional<std::string> stdinBytes = {},
              const std::vector<std::string>& env = {})
{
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
        if (!stdinBytes) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
        }
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(TALLORA_SUM_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TALLORA_SUM_EXE, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    std::thread writer([&] {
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
    ::waitpid(pid, &status, 0);
    writer.join();
    Result r;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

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
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{missing}, "Datei " + missing + " kann nicht geöffnet werden."},
        {{folder}, "Datei " + folder + " kann nicht geöffnet werden."},
        {{"-o", noFolder, kSample}, "Datei " + noFolder + " kann nicht erstellt werden."},
        {{"-o", folder, kSample}, "Datei " + folder + " kann nicht erstellt werden."},
        // The input is checked first: nothing is created for a missing input.
        {{"-o", (dir / "neu.txt").string(), missing}, "Datei " + missing + " kann nicht geöffnet werden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = RunSum(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tallora-sum: " + c.message + "\n");
    }
    EXPECT_FALSE(fs::exists(dir / "neu.txt"));

    // A file that another program holds for writing can be neither read nor replaced.
    const std::string held = (dir / "offen.txt").string();
    WriteFile(held, "5\n");
    const int fd = ::open(held.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    Result r = RunSum({held});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tallora-sum: Datei " + held + " kann nicht geöffnet werden.\n");
    r = RunSum({"-o", held, kSample});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tallora-sum: Datei " + held + " kann nicht erstellt werden.\n");
    ::close(fd);
    EXPECT_EQ(ReadFile(held), "5\n");
}

TEST(TalloraSum, FullOutputIsAWriteError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    // Standard output on a full device.
    const std::string cmd = "'" TALLORA_SUM_EXE "' '" + kSample + "' >/dev/full 2>'" +
                            (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir / "err"), "tallora-sum: Stream-Write-Fehler.\n");
}

TEST(TalloraSum, UsageErrorsPrintTheUsageAndExitWith2)
{
    const std::vector<std::string> cases[] = {
        {"--separator", "ab", kSample}, {"--separator", "", kSample}, {"--separator"},
        {"--bogus"}, {"-x"}, {kSample, kSample}, {"--threads", "viele"}, {"--crlf=ja"}, {"-o"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Result r = RunSum(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("tallora-sum: ")) << r.err;
        EXPECT_NE(r.err.find("\nAufruf: tallora-sum "), std::string::npos) << r.err;
    }
}

TEST(TalloraSum, HelpAndVersion)
{
    Result r = RunSum({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Aufruf: tallora-sum [--point] [--separator C] [--crlf]")) << r.out;
    EXPECT_NE(r.out.find("--threads N"), std::string::npos);
    r = RunSum({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tallora-sum " TALLORA_VERSION "\n");
}

TEST(TalloraSum, LargeInputGivesTheSameBytesForEveryThreadCountAndInput)
{
    // Enough lines for several threads and several windows of reading, with every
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
    WriteFile(dir / "gross.txt", text);
    const Result one = RunSum({"--threads", "1", (dir / "gross.txt").string()});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 300000 + 6 + 2 * 300 + 1);
    EXPECT_EQ(one.out.find("\n5\n"), std::string::npos);
    for (const std::string threads : {"2", "4", "0"}) {
        const Result r = RunSum({"--threads", threads, (dir / "gross.txt").string()});
        EXPECT_TRUE(r.out == one.out) << threads << " threads differ";
    }
    EXPECT_TRUE(RunSum({"--threads", "4"}, text).out == one.out) << "through a pipe";
}

} // namespace

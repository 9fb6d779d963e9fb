// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reading and writing: bytes, share modes against other processes, and the
// exact messages of every failure.

#include "platform/FileAccess.h"
#include "support/FileHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tallora::FileHandle;
using tallora::ReadWholeFile;
using tallora::WriteWholeFile;
using namespace tallora::test;

namespace {

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return -1;
}

// A listening Unix socket at path (which open(2) cannot open).
std::string Socket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    return path;
}

// Two symbolic links that lead to each other.
std::string Loop(const std::string& path)
{
    EXPECT_EQ(::symlink((path + "-b").c_str(), path.c_str()), 0);
    EXPECT_EQ(::symlink(path.c_str(), (path + "-b").c_str()), 0);
    return path;
}

TEST(FileAccess, WritesAndReadsBackEveryByte)
{
    TempDir dir;
    const std::string path = dir / "bytes.bin";
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    all += std::string("\0\r\n\r\r\n", 6);

    WriteWholeFile(path, all);
    EXPECT_EQ(GetFile(path), all);
    EXPECT_EQ(ReadWholeFile(path), all);
}

TEST(FileAccess, WritingReplacesALongerFileAndEmptyContentLeavesAnEmptyFile)
{
    TempDir dir;
    const std::string path = dir / "old.txt";
    PutFile(path, std::string(10000, 'x'));

    WriteWholeFile(path, "31\r\n");
    EXPECT_EQ(GetFile(path), "31\r\n");

    WriteWholeFile(path, "");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(FileAccess, ReadRefusesWhatIsNotAReadableRegularFile)
{
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir / "huge.bin"; // sparse: takes no disk space
    {
        PutFile(huge, "");
        fs::resize_file(huge, static_cast<std::uintmax_t>(tallora::kMaxFileBytes));
    }
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing file", dir / "missing.txt"},
        {"missing folder", dir / "no/such.txt"},
        {"empty path", ""},
        {"directory", dir / ""},
        {"FIFO without writer (must not hang)", fifo},
        {"character device", "/dev/null"},
        {"2 GiB", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(c.path); }), "Datei " + c.path + " kann nicht geöffnet werden");
    }
}

TEST(FileAccess, ReadWithoutPermissionFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions do not apply";
    TempDir dir;
    const std::string path = dir / "secret.txt";
    PutFile(path, "1");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(MessageOf([&] { ReadWholeFile(path); }), "Datei " + path + " kann nicht geöffnet werden");
}

TEST(FileAccess, ReadFailsWhileAnotherProcessHoldsAWriteLockButNotAReadLock)
{
    TempDir dir;
    const std::string path = dir / "shared.txt";
    PutFile(path, "12,5\r\n");
    for (LockKind kind : {LockKind::OfdWrite, LockKind::PosixWrite, LockKind::FlockExclusive}) {
        SCOPED_TRACE(LockName(kind));
        LockingProcess other(path, kind);
        ASSERT_TRUE(other.Locked());
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(path); }), "Datei " + path + " kann nicht geöffnet werden");
        EXPECT_EQ(MessageOf([&] { tallora::ReadFileText(path); }), "Datei " + path + " kann nicht geöffnet werden");
    }
    for (LockKind kind : {LockKind::OfdRead, LockKind::FlockShared}) {
        SCOPED_TRACE(LockName(kind));
        LockingProcess reader(path, kind);
        ASSERT_TRUE(reader.Locked());
        EXPECT_EQ(ReadWholeFile(path), "12,5\r\n");
        EXPECT_EQ(tallora::ReadFileText(path).Bytes, "12,5\r\n");
    }
    EXPECT_EQ(ReadWholeFile(path), "12,5\r\n"); // the lock went with the other process
}

TEST(FileAccess, WriteFailsWhileAnotherProcessHasTheFileOpenAndLeavesItUntouched)
{
    TempDir dir;
    const std::string path = dir / "busy.txt";
    PutFile(path, "old content");
    for (LockKind kind : {LockKind::OfdRead, LockKind::OfdWrite, LockKind::PosixWrite, LockKind::FlockShared,
                          LockKind::FlockExclusive}) {
        SCOPED_TRACE(LockName(kind));
        LockingProcess other(path, kind);
        ASSERT_TRUE(other.Locked());
        EXPECT_EQ(MessageOf([&] { WriteWholeFile(path, "new"); }), "Datei " + path + " kann nicht erstellt werden");
        EXPECT_EQ(GetFile(path), "old content");                            // never emptied without the lock
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"busy.txt"}); // no file made beside it
    }
    WriteWholeFile(path, "new");
    EXPECT_EQ(GetFile(path), "new");
}

TEST(FileAccess, WriteRefusesTargetsThatCannotBeCreatedOrEmptied)
{
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing folder", dir / "no/such.txt"},
        {"empty path", ""},
        {"directory", dir / ""},
        {"FIFO without a reader (must not hang)", fifo},
        {"socket", Socket(dir / "socket")},
        {"link loop", Loop(dir / "loop")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageOf([&] { WriteWholeFile(c.path, "1\r\n"); }),
                  "Datei " + c.path + " kann nicht erstellt werden");
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(FileAccess, WriteToAReadOnlyFileOrFolderFails)
{
    TempDir dir;
    const std::string path = dir / "readonly.txt";
    PutFile(path, "keep");
    const std::string folder = dir / "locked";
    fs::create_directory(folder);
    ReadOnly file(path), sealed(folder);
    if (!file.Ok() || !sealed.Ok())
        GTEST_SKIP() << "cannot make files read-only here (root on a file system without "
                        "the immutable flag, or without CAP_LINUX_IMMUTABLE)";

    EXPECT_EQ(MessageOf([&] { WriteWholeFile(path, "new"); }), "Datei " + path + " kann nicht erstellt werden");
    EXPECT_EQ(GetFile(path), "keep");
    EXPECT_EQ(MessageOf([&] { WriteWholeFile(folder + "/new.txt", "1"); }),
              "Datei " + folder + "/new.txt kann nicht erstellt werden");
    EXPECT_FALSE(fs::exists(folder + "/new.txt"));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"locked", "readonly.txt"}));
}

// A file size limit makes the kernel store only part of the bytes, as a full disk does:
// a new file is not left behind, an existing one keeps its bytes, whether it is
// replaced by a renamed file or (several hard links) rewritten in place.
TEST(FileAccess, WriteStoringFewerBytesIsAStreamWriteErrorAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string fresh = dir / "limited.txt";
    const std::string old = dir / "old.txt";
    const std::string linked = dir / "linked.txt";
    PutFile(old, "alt 1\r\n");
    PutFile(linked, "alt 2\r\n");
    fs::create_hard_link(linked, dir / "second-name.txt");
    const std::string failures = InChild([&]() -> std::string {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4096, 4096
        };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "setrlimit failed";
        std::string out;
        for (const std::string& path : {fresh, old, linked}) {
            const std::string message = MessageOf([&] { WriteWholeFile(path, std::string(10000, 'x')); });
            if (message != "Stream-Write-Fehler")
                out += path + ": " + message + "\n";
        }
        return out;
    });
    EXPECT_EQ(failures, "");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(GetFile(old), "alt 1\r\n");
    EXPECT_EQ(GetFile(linked), "alt 2\r\n");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"linked.txt", "old.txt", "second-name.txt"}));
}

// A full disk, on a small tmpfs mounted in a private mount namespace of a child (root
// only). The old file stays exactly as it was, the file being written goes again.
TEST(FileAccess, AFullDiskLeavesTheOldFileAsItWas)
{
    TempDir dir;
    const std::string mount = dir / "small";
    fs::create_directory(mount);
    const std::string failures = InChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tallora-test", mount.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            return "skip";
        const std::string old = mount + "/liste.txt";
        const std::string linked = mount + "/verlinkt.txt";
        const std::string fresh = mount + "/neu.txt";
        PutFile(old, "12,5\r\nSumme: 12,5\r\n");
        PutFile(linked, "1\r\n");
        if (::link(linked.c_str(), (mount + "/zweiter-name.txt").c_str()) != 0)
            return "link failed";
        std::string out;
        for (const std::string& path : {old, linked, fresh}) {
            const std::string message = MessageOf([&] { WriteWholeFile(path, std::string(1 << 20, '7')); });
            if (message != "Stream-Write-Fehler")
                out += path + ": " + message + "\n";
        }
        if (GetFile(old) != "12,5\r\nSumme: 12,5\r\n")
            out += "old file changed\n";
        if (GetFile(linked) != "1\r\n")
            out += "hard-linked file changed\n";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mount))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        if (names != std::vector<std::string>{"liste.txt", "verlinkt.txt", "zweiter-name.txt"})
            out += "files left: " + std::to_string(names.size()) + "\n";
        // A list that fits is written.
        WriteWholeFile(old, "neu\r\n");
        if (GetFile(old) != "neu\r\n")
            out += "the fitting write failed\n";
        return out;
    });
    if (failures == "skip")
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount namespaces)";
    EXPECT_EQ(failures, "");
}

// Replacing goes through a new file renamed over the old one, which keeps the old
// file's permission bits, owner and group; links lead to the file they name.
TEST(FileAccess, ReplacingKeepsModeOwnerLinksAndWritesHardLinkedFilesInPlace)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    PutFile(path, std::string(3000, 'a'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 1234, 2345), 0);
    }
    const struct stat before = StatOf(path);

    WriteWholeFile(path, "1\r\n");
    const struct stat after = StatOf(path);
    EXPECT_EQ(GetFile(path), "1\r\n");
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took the name
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);

    // Through a symbolic link (relative, and a link to a link): the target is
    // replaced, the links stay links.
    ASSERT_EQ(::symlink("liste.txt", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "link").c_str(), (dir / "link2").c_str()), 0);
    WriteWholeFile(dir / "link2", "2\r\n");
    EXPECT_EQ(GetFile(path), "2\r\n");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
    // A dangling link creates the file it names.
    ASSERT_EQ(::symlink("neu.txt", (dir / "dangling").c_str()), 0);
    WriteWholeFile(dir / "dangling", "3\r\n");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(GetFile(dir / "neu.txt"), "3\r\n");

    // Several hard links: written in place, so every name shows the new bytes.
    fs::create_hard_link(path, dir / "zweiter-name.txt");
    const ino_t inode = StatOf(path).st_ino;
    WriteWholeFile(path, "4\r\n");
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(GetFile(dir / "zweiter-name.txt"), "4\r\n");
    EXPECT_EQ(GetFile(path), "4\r\n");

    // A folder that takes no new files: an existing file in it is written in place.
    const std::string sealed = dir / "sealed";
    fs::create_directory(sealed);
    PutFile(sealed + "/alt.txt", std::string(100, 'z'));
    {
        ReadOnly noNewFiles(sealed);
        if (noNewFiles.Ok()) {
            WriteWholeFile(sealed + "/alt.txt", "5\r\n");
            EXPECT_EQ(GetFile(sealed + "/alt.txt"), "5\r\n");
        } else {
            ADD_FAILURE() << "cannot seal a folder here";
        }
    }
    EXPECT_EQ(
        Names(dir.Path()),
        (std::vector<std::string>{"dangling", "link", "link2", "liste.txt", "neu.txt", "sealed", "zweiter-name.txt"}));
}

// Devices and FIFOs take the bytes as a stream.
TEST(FileAccess, WriteToADeviceOrAFifoWithAReader)
{
    WriteWholeFile("/dev/null", "1\r\n");
    EXPECT_EQ(MessageOf([&] { WriteWholeFile("/dev/full", "1\r\n"); }), "Stream-Write-Fehler");

    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This process reads the FIFO's other end, opened without waiting for a writer.
    FileHandle reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.IsOpen());
    WriteWholeFile(fifo, "Summe: 3\r\n");
    char buffer[64] = {};
    const ssize_t n = ::read(reader.Get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "Summe: 3\r\n");
}

// The text of a file ends at its first NUL; only the text counts against the limit.
TEST(FileAccess, ReadFileTextStopsAtTheFirstNulAndLimitsTheTextOnly)
{
    const std::size_t block = std::size_t{1} << 20;
    const std::string large = std::string(block + 10, 'x') + std::string("\0y", 2) + std::string(block, 'z');
    const struct {
        const char* what;
        std::string file;
        long long limit;
        std::string text; // "<refused>" for the open message
        bool cut;
    } cases[] = {
        {"empty", "", 8, "", false},
        {"no NUL", "1\n2\n", 8, "1\n2\n", false},
        {"NUL first",
         std::string("\0"
                     "1",
                     2),
         8, "", true},
        {"NUL inside", std::string("ab\0c\r\nd", 7), 8, "ab", true},
        {"text one short of the limit", "1234567", 8, "1234567", false},
        {"text as long as the limit", "12345678", 8, "<refused>", false},
        {"longer file, NUL within the limit",
         std::string("1234567\0"
                     "9abcdef",
                     15),
         8, "1234567", true},
        {"NUL behind the first block", large, 1LL << 31, std::string(block + 10, 'x'), true},
    };
    TempDir dir;
    const std::string path = dir / "text.bin";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(path, c.file);
        try {
            const tallora::FileText text = tallora::ReadFileText(path, c.limit);
            EXPECT_EQ(text.Bytes, c.text);
            EXPECT_EQ(text.CutAtNul, c.cut);
        } catch (const tallora::FileError& e) {
            EXPECT_EQ(c.text, "<refused>");
            EXPECT_EQ(e.what(), "Datei " + path + " kann nicht geöffnet werden");
        }
    }
}

// A 1.9 GiB sparse file whose text is "1\n2\n": read as its text, without a buffer of
// the file's size (peak resident memory grows by far less than one such buffer).
TEST(FileAccess, ReadFileTextOfAHugeSparseFileReadsOnlyItsText)
{
    TempDir dir;
    const std::string path = dir / "sparse.txt";
    PutFile(path, "1\n2\n");
    fs::resize_file(path, (std::uintmax_t{19} << 30) / 10);
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = StatusKb("VmRSS:");
    const tallora::FileText text = tallora::ReadFileText(path);
    const long peak = StatusKb("VmHWM:");
    EXPECT_EQ(text.Bytes, "1\n2\n");
    EXPECT_TRUE(text.CutAtNul);
    EXPECT_LT(peak - before, 16 * 1024) << "kB more resident memory while reading";
}

TEST(FileAccess, MessagesKeepThePathAsPassed)
{
    const std::string path = "relativ/ä b.txt";
    EXPECT_EQ(MessageOf([&] { ReadWholeFile(path); }), "Datei relativ/ä b.txt kann nicht geöffnet werden");
    EXPECT_EQ(MessageOf([&] { WriteWholeFile(path, "x"); }), "Datei relativ/ä b.txt kann nicht erstellt werden");
}

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(FileAccess, ClosesTheFileOnEveryWayOut)
{
    TempDir dir;
    const std::string path = dir / "a.txt";
    PutFile(path, "a");
    const std::string huge = dir / "huge.bin";
    PutFile(huge, "");
    fs::resize_file(huge, static_cast<std::uintmax_t>(tallora::kMaxFileBytes));
    const int before = OpenDescriptors();
    for (int round = 0; round < 3; ++round) {
        ReadWholeFile(path);
        WriteWholeFile(path, "b");
        MessageOf([&] { ReadWholeFile(dir / ""); });          // fails after open
        MessageOf([&] { ReadWholeFile(huge); });              // fails after lock
        MessageOf([&] { WriteWholeFile(dir / "", "x"); });    // fails at open
        MessageOf([&] { WriteWholeFile("/dev/full", "x"); }); // fails after open
        MessageOf([&] { tallora::ReadFileText(huge, 4); });   // fails after reading
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace

// Whole-file reading and writing: bytes, share modes against other processes, and the
// exact messages of every failure.

#include "platform/FileAccess.h"
#include "support/FileHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tallora::FileHandle;
using tallora::ReadWholeFile;
using tallora::WriteWholeFile;
using namespace tallora::test;

namespace {

TEST(FileAccess, WritesAndReadsBackEveryByte) {
    TempDir dir;
    const std::string path = dir / "bytes.bin";
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    all += std::string("\0\r\n\r\r\n", 6);

    WriteWholeFile(path, all);
    EXPECT_EQ(GetFile(path), all);
    EXPECT_EQ(ReadWholeFile(path), all);
}

TEST(FileAccess, WritingReplacesALongerFileAndEmptyContentLeavesAnEmptyFile) {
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

TEST(FileAccess, ReadRefusesWhatIsNotAReadableRegularFile) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir / "huge.bin";  // sparse: takes no disk space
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
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(c.path); }),
                  "Datei " + c.path + " kann nicht geöffnet werden");
    }
}

TEST(FileAccess, ReadWithoutPermissionFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: file permissions do not apply";
    TempDir dir;
    const std::string path = dir / "secret.txt";
    PutFile(path, "1");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(MessageOf([&] { ReadWholeFile(path); }),
              "Datei " + path + " kann nicht geöffnet werden");
}

TEST(FileAccess, ReadFailsWhileAnotherProcessHoldsAWriteLockButNotAReadLock) {
    TempDir dir;
    const std::string path = dir / "shared.txt";
    PutFile(path, "12,5\r\n");
    for (LockKind kind : {LockKind::OfdWrite, LockKind::PosixWrite}) {
        SCOPED_TRACE(kind == LockKind::OfdWrite ? "OFD write lock" : "fcntl write lock");
        LockingProcess other(path, kind);
        ASSERT_TRUE(other.Locked());
        EXPECT_EQ(MessageOf([&] { ReadWholeFile(path); }),
                  "Datei " + path + " kann nicht geöffnet werden");
    }
    {
        LockingProcess reader(path, LockKind::OfdRead);
        ASSERT_TRUE(reader.Locked());
        EXPECT_EQ(ReadWholeFile(path), "12,5\r\n");
    }
    EXPECT_EQ(ReadWholeFile(path), "12,5\r\n");  // the lock went with the other process
}

TEST(FileAccess, WriteFailsWhileAnotherProcessHasTheFileOpenAndLeavesItUntouched) {
    TempDir dir;
    const std::string path = dir / "busy.txt";
    PutFile(path, "old content");
    for (LockKind kind : {LockKind::OfdRead, LockKind::OfdWrite, LockKind::PosixWrite}) {
        SCOPED_TRACE(static_cast<int>(kind));
        LockingProcess other(path, kind);
        ASSERT_TRUE(other.Locked());
        EXPECT_EQ(MessageOf([&] { WriteWholeFile(path, "new"); }),
                  "Datei " + path + " kann nicht erstellt werden");
        EXPECT_EQ(GetFile(path), "old content");  // never emptied without the lock
    }
    WriteWholeFile(path, "new");
    EXPECT_EQ(GetFile(path), "new");
}

TEST(FileAccess, WriteRefusesTargetsThatCannotBeCreatedOrEmptied) {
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
        {"FIFO (must not hang)", fifo},
        {"character device", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageOf([&] { WriteWholeFile(c.path, "1\r\n"); }),
                  "Datei " + c.path + " kann nicht erstellt werden");
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(FileAccess, WriteToAReadOnlyFileOrFolderFails) {
    TempDir dir;
    const std::string path = dir / "readonly.txt";
    PutFile(path, "keep");
    const std::string folder = dir / "locked";
    fs::create_directory(folder);
    ReadOnly file(path), sealed(folder);
    if (!file.Ok() || !sealed.Ok())
        GTEST_SKIP() << "cannot make files read-only here (root on a file system without "
                        "the immutable flag, or without CAP_LINUX_IMMUTABLE)";

    EXPECT_EQ(MessageOf([&] { WriteWholeFile(path, "new"); }),
              "Datei " + path + " kann nicht erstellt werden");
    EXPECT_EQ(GetFile(path), "keep");
    EXPECT_EQ(MessageOf([&] { WriteWholeFile(folder + "/new.txt", "1"); }),
              "Datei " + folder + "/new.txt kann nicht erstellt werden");
    EXPECT_FALSE(fs::exists(folder + "/new.txt"));
}

// A file size limit makes the kernel store only part of the bytes, as a full disk does.
TEST(FileAccess, WriteStoringFewerBytesIsAStreamWriteError) {
    TempDir dir;
    const std::string path = dir / "limited.txt";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        std::string message = MessageOf([&] { WriteWholeFile(path, std::string(10000, 'x')); });
        ::_exit(message == "Stream-Write-Fehler" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong or no message, 3: setrlimit failed";
    EXPECT_LE(fs::file_size(path), 4096u);
}

TEST(FileAccess, MessagesKeepThePathAsPassed) {
    const std::string path = "relativ/ä b.txt";
    EXPECT_EQ(MessageOf([&] { ReadWholeFile(path); }),
              "Datei relativ/ä b.txt kann nicht geöffnet werden");
    EXPECT_EQ(MessageOf([&] { WriteWholeFile(path, "x"); }),
              "Datei relativ/ä b.txt kann nicht erstellt werden");
}

int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(FileAccess, ClosesTheFileOnEveryWayOut) {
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
        MessageOf([&] { ReadWholeFile(dir / ""); });       // fails after open
        MessageOf([&] { ReadWholeFile(huge); });           // fails after lock
        MessageOf([&] { WriteWholeFile(dir / "", "x"); }); // fails at open
        MessageOf([&] { WriteWholeFile("/dev/null", "x"); });  // fails after open
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace

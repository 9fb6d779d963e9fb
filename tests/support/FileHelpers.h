// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files for the tests that read and write them: a temporary folder, raw file bytes,
// the names in a folder, the message of a failed file operation, another process that
// holds a lock, and read-only files.

#include "platform/FileAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace tallora::test {

// A fresh folder below the system's temporary folder, removed with all it holds on
// destruction (its own permissions are given back first, for tests that take them).
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallora-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline void PutFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        throw std::runtime_error("cannot write " + path);
}

inline std::string GetFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the FileError that fn throws, or "<no error>".
template <class Fn> std::string MessageOf(Fn fn)
{
    try {
        fn();
    } catch (const FileError& e) {
        return e.what();
    }
    return "<no error>";
}

enum class LockKind { OfdRead, OfdWrite, PosixWrite, FlockShared, FlockExclusive };

inline const char* LockName(LockKind kind)
{
    switch (kind) {
    case LockKind::OfdRead: return "OFD read lock";
    case LockKind::OfdWrite: return "OFD write lock";
    case LockKind::PosixWrite: return "fcntl write lock";
    case LockKind::FlockShared: return "flock LOCK_SH";
    case LockKind::FlockExclusive: return "flock LOCK_EX";
    }
    return "?";
}

// Another process that holds a lock on the whole file until it is destroyed. The child
// only makes system calls, so forking a process that runs Qt is safe.
class LockingProcess {
public:
    LockingProcess(const std::string& path, LockKind kind)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const bool reads = kind == LockKind::OfdRead || kind == LockKind::FlockShared;
            int fd = ::open(path.c_str(), reads ? O_RDONLY : O_RDWR);
            char ok = '0';
            if (kind == LockKind::FlockShared || kind == LockKind::FlockExclusive) {
                const int operation = kind == LockKind::FlockShared ? LOCK_SH : LOCK_EX;
                ok = (fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0) ? '1' : '0';
            } else {
                struct flock lock {};
                lock.l_type = reads ? F_RDLCK : F_WRLCK;
                lock.l_whence = SEEK_SET;
                int cmd = kind == LockKind::PosixWrite ? F_SETLK : F_OFD_SETLK;
                ok = (fd >= 0 && ::fcntl(fd, cmd, &lock) == 0) ? '1' : '0';
            }
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1); // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = '0';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        locked_ = ok == '1';
    }
    ~LockingProcess()
    {
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    bool Locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Makes a file or folder read-only for this process: by its mode bits, or for root, whom
// mode bits do not stop, by the file system's immutable flag. The flag is taken off on
// destruction; the mode bits stay (TempDir still removes what it holds).
class ReadOnly {
public:
    explicit ReadOnly(std::string path) : path_(std::move(path))
    {
        if (::geteuid() != 0) {
            ok_ = ::chmod(path_.c_str(), 0555) == 0;
            return;
        }
        immutable_ = ok_ = SetImmutable(true);
    }
    ~ReadOnly()
    {
        if (immutable_)
            SetImmutable(false);
    }
    bool Ok() const { return ok_; }

private:
    bool SetImmutable(bool on)
    {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    bool ok_ = false;
    bool immutable_ = false;
};

// Runs fn in a forked child and gives what it returned (its list of failures).
template <class Fn> inline std::string InChild(Fn fn)
{
    int out[2];
    if (::pipe(out) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(out[0]);
        std::string result;
        try {
            result = fn();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        (void)!::write(out[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += "child died";
    return result;
}

// The outcome of a scenario run in a fresh process of its own, for a process that runs
// Qt (a forked copy of one can hang in Qt's painting threads, which it lacks):
// GoogleTest's thread-safe death test starts this test program again and runs the test
// up to this point, then the scenario. fn gives one of the outcome words, or a list of
// failures; the result is the word, or "failed" (and a test failure with fn's text).
template <class Fn> std::string InFreshProcess(const std::vector<std::string>& outcomes, Fn fn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int code = -1;
    EXPECT_EXIT(
        {
            const std::string out = fn();
            const auto it = std::find(outcomes.begin(), outcomes.end(), out);
            std::fprintf(stderr, "%s\n", out.c_str());
            std::fflush(stderr);
            std::_Exit(it == outcomes.end() ? 1 : 10 + static_cast<int>(it - outcomes.begin()));
        },
        [&](int status) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return code >= 10 && code < 10 + static_cast<int>(outcomes.size());
        },
        "");
    return code >= 10 && code < 10 + static_cast<int>(outcomes.size()) ? outcomes[static_cast<std::size_t>(code - 10)]
                                                                       : "failed";
}

} // namespace tallora::test

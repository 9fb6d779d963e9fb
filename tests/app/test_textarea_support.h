#pragma once
// What the text area, text file and file dialog tests share: the QApplication, a
// temporary folder, raw file bytes, and another process that holds a lock.

#include <gtest/gtest.h>

#include <QApplication>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tallora::test {

// One QApplication for the whole test program, made before the first test.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tallora-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tallora-app-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) throw std::runtime_error("cannot write " + path);
}

inline std::string GetFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another process that holds an OFD write lock on the whole file until destroyed.
// The child only makes system calls, so forking the Qt process is safe.
class WriteLockingProcess {
public:
    explicit WriteLockingProcess(const std::string& path) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1);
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
    ~WriteLockingProcess() {
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool Locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Makes a file or folder read-only for this process: by its mode bits, or for root, whom
// mode bits do not stop, by the file system's immutable flag. Undone on destruction.
class ReadOnly {
public:
    explicit ReadOnly(std::string path) : path_(std::move(path)) {
        if (::geteuid() != 0) {
            ok_ = ::chmod(path_.c_str(), 0555) == 0;
            return;
        }
        immutable_ = ok_ = SetImmutable(true);
    }
    ~ReadOnly() {
        if (immutable_) SetImmutable(false);
    }
    bool Ok() const { return ok_; }

private:
    bool SetImmutable(bool on) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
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

#if defined(__SANITIZE_ADDRESS__)
#define TALLORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLORA_ASAN 1
#endif
#endif

// Limits this process's address space to what it uses now plus some headroom, so a
// large allocation fails as it would on a machine out of memory.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(long long headroomBytes) {
        std::ifstream status("/proc/self/status");
        std::string key;
        long long kb = 0;
        while (status >> key) {
            if (key == "VmSize:") {
                status >> kb;
                break;
            }
        }
        ok_ = kb > 0 && ::getrlimit(RLIMIT_AS, &saved_) == 0;
        if (!ok_) return;
        struct rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(kb * 1024 + headroomBytes);
        ok_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() {
        if (ok_) ::setrlimit(RLIMIT_AS, &saved_);
    }
    bool Ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    bool ok_ = false;
};

// Bytes as hex pairs, for readable failure output.
inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace tallora::test

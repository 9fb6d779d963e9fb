// SPDX-License-Identifier: GPL-3.0-or-later
// tallora-sum -o under a killed process and a file size limit: the target holds its old
// bytes or the complete new ones, never a mix or a cut list, and nothing is left
// beside it but what an in-place write keeps on purpose (the flushed copy of the old
// bytes, ".tallora-*.alt").

#include "support/FileHelpers.h"
#include "support/Xattrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tallora::test;

namespace {

// Starts tallora-sum input -o target; its standard error goes to errPath. fileLimit > 0:
// under that RLIMIT_FSIZE, with SIGXFSZ at its default action (as a shell leaves it).
pid_t StartSave(const std::string& input, const std::string& target, const std::string& errPath, rlim_t fileLimit = 0)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        if (fileLimit > 0) {
            struct rlimit limit {
                fileLimit, fileLimit
            };
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(err, 2);
        ::execl(TALLORA_SUM_EXE, TALLORA_SUM_EXE, input.c_str(), "-o", target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

enum class Target { Existing, HardLinked, New };

struct Kind {
    Target target;
    const char* name;
};
const Kind kKinds[] = {
    {Target::Existing, "existing file"},
    {Target::HardLinked, "file with two hard links"},
    {Target::New, "new file"},
};

// A list of a few MB: about 300000 lines, and the different old content of the target.
struct Lists {
    std::string input;
    std::string old;
};
Lists MakeLists()
{
    Lists lists;
    for (int i = 0; i < 300000; ++i) {
        lists.input +=
            "Posten " + std::to_string(i) + " " + std::to_string(i % 977) + "," + std::to_string(i % 100) + "\r\n";
        if (i % 3 == 0)
            lists.old += "alt " + std::to_string(i) + "\r\n";
    }
    return lists;
}

void Prepare(const std::string& folder, Target target, const std::string& old)
{
    for (const std::string& name : Names(folder))
        fs::remove(folder + "/" + name);
    if (target == Target::New)
        return;
    PutFile(folder + "/liste.txt", old);
    if (target == Target::HardLinked)
        fs::create_hard_link(folder + "/liste.txt", folder + "/zweiter-name.txt");
}

// The input list, and beside it the empty folder "ziel" for the target.
class SaveKilled : public ::testing::Test {
protected:
    SaveKilled()
    {
        PutFile(input, lists.input);
        fs::create_directory(folder);
    }

    TempDir dir;
    const Lists lists = MakeLists();
    const std::string input = dir / "eingabe.txt";
    const std::string folder = dir / "ziel";
    const std::string target = folder + "/liste.txt";
    const std::string err = dir / "stderr";
};

// Killed at random moments of the save (over the time a save takes, every other one
// in its last part), 40 times per kind
// of target: the target holds the old bytes, or all of the new ones; a new target
// is absent or complete. An in-place write (two hard links) may be killed while the
// file is a mix; then the copy of the old bytes beside it holds them whole.
TEST_F(SaveKilled, LeavesTheOldOrTheCompleteNewListAndNothingElse)
{
    // The new list, and how long one save takes.
    Prepare(folder, Target::New, lists.old);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(StartSave(input, target, err)), 0) << GetFile(err);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string fresh = GetFile(target);
    ASSERT_GT(fresh.size(), 1000000u);

    std::mt19937 random(20);
    for (const Kind& kind : kKinds) {
        int old = 0, complete = 0, mixed = 0, leftovers = 0;
        for (int round = 0; round < 40; ++round) {
            Prepare(folder, kind.target, lists.old);
            // Every other kill falls into the last part of the run, where the list is written.
            const long long whole = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
            std::uniform_int_distribution<long long> moment(round % 2 ? whole * 6 / 10 : 0, whole * 11 / 10);
            const pid_t pid = StartSave(input, target, err);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(pid, SIGKILL);
            Wait(pid);
            SCOPED_TRACE(std::string(kind.name) + ", round " + std::to_string(round));

            std::vector<std::string> copies, named, others;
            for (const std::string& name : Names(folder)) {
                const bool ours = name.rfind(".tallora-", 0) == 0 && name.size() > 4;
                if (ours && name.substr(name.size() - 4) == ".alt")
                    copies.push_back(name);
                else if (ours && name.substr(name.size() - 4) == ".tmp")
                    named.push_back(name);
                else if (name != "liste.txt" && name != "zweiter-name.txt")
                    others.push_back(name);
            }
            EXPECT_TRUE(others.empty()) << others.front();
            // The new file gets a name of its own just before it is renamed over the
            // old one: killed between the two calls, it stays, complete, and the next
            // save into the folder removes it.
            if (!named.empty()) {
                ++leftovers;
                EXPECT_EQ(named.size(), 1u);
                EXPECT_TRUE(GetFile(folder + "/" + named.front()) == fresh) << "a cut temporary file";
                const std::string other = folder + "/andere.txt";
                EXPECT_EQ(Wait(StartSave(input, other, err)), 0);
                EXPECT_FALSE(fs::exists(folder + "/" + named.front())) << "not removed by the next save";
                fs::remove(other);
            }
            if (kind.target != Target::HardLinked) {
                EXPECT_TRUE(copies.empty()) << copies.front();
            }
            if (kind.target == Target::New && !fs::exists(target)) {
                ++old;
                continue;
            }
            const std::string now = GetFile(target);
            if (now == fresh) {
                ++complete;
            } else if (kind.target != Target::New && now == lists.old) {
                ++old;
            } else {
                ++mixed;
                EXPECT_EQ(kind.target, Target::HardLinked) << "a mix of " << now.size() << " bytes";
                ASSERT_EQ(copies.size(), 1u) << "a mix without the copy of the old bytes";
                EXPECT_TRUE(GetFile(folder + "/" + copies.front()) == lists.old) << "the copy is not the old list";
            }
            if (kind.target == Target::HardLinked) {
                EXPECT_EQ(GetFile(folder + "/zweiter-name.txt"), now);
            }
        }
        std::printf("%s: %d old, %d complete, %d in the middle of an in-place write, %d named new files\n", kind.name,
                    old, complete, mixed, leftovers);
    }
}

// Under a file size limit and SIGXFSZ's default action (which ends the process), the
// save fails with the write error: exit status 1, the old file intact, nothing left.
TEST_F(SaveKilled, AFileSizeLimitIsAWriteErrorNotASignal)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Prepare(folder, kind.target, "alt\r\n");
        const std::vector<std::string> before = Names(folder);
        const int status = Wait(StartSave(input, target, err, 65536));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(GetFile(err), "tallora-sum: Stream-Write-Fehler.\n");
        EXPECT_EQ(Names(folder), before);
        if (kind.target != Target::New) {
            EXPECT_EQ(GetFile(target), "alt\r\n");
        }
    }
}

// tallora-sum -o over a file with a named-user ACL (with its mask) and a user.
// attribute: both, and owner, group and mode, are the same after the save.
TEST(SaveKeepsMetadata, TalloraSumKeepsTheAclAndTheAttributes)
{
    TempDir dir;
    const std::string input = dir / "eingabe.txt";
    PutFile(input, "Miete 700,00\r\nStrom 55,20\r\n");
    const std::string target = dir / "liste.txt";
    PutFile(target, "alt\r\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), 1234, 2345), 0);
    }
    if (!SetAttribute(target, "user.tallora-notiz", "Kasse März") ||
        !SetAttribute(target, "system.posix_acl_access", AclAccess(4321)))
        GTEST_SKIP() << "the file system of " << dir.Path() << " refuses extended attributes or ACLs";
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    const std::string acl = Attribute(target, "system.posix_acl_access");

    ASSERT_EQ(Wait(StartSave(input, target, dir / "stderr")), 0) << GetFile(dir / "stderr");
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    ASSERT_EQ(Wait(StartSave(input, dir / "neu.txt", dir / "stderr")), 0);
    EXPECT_EQ(GetFile(target), GetFile(dir / "neu.txt"));
    EXPECT_NE(GetFile(target), "alt\r\n");
    EXPECT_NE(after.st_ino, before.st_ino); // replaced by a new file
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(target, "user.tallora-notiz"), "Kasse März");
}

} // namespace

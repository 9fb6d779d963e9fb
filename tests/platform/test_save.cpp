// Saving under faults: every system call of a save failed in turn, links planted by
// others, metadata kept, saving where a new file cannot take the old one's place.

#include "platform/FileAccess.h"
#include "support/FileHelpers.h"
#include "support/SysCallFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tallora::WriteWholeFile;
using namespace tallora::test;

namespace {

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string all;
    for (const std::string& name : names)
        all += name + " ";
    return all;
}

enum class Target { Existing, HardLinked, New };

const char* TargetName(Target target)
{
    switch (target) {
    case Target::Existing: return "existing file";
    case Target::HardLinked: return "file with two hard links";
    case Target::New: return "new file";
    }
    return "?";
}

// Longer than the new list: an in-place write that stops before cutting the file to
// its new length would leave a mix of both.
const std::string kOld = [] {
    std::string old;
    for (int i = 0; i < 5000; ++i)
        old += "alt " + std::to_string(i) + "\r\n";
    return old;
}();

// The folder before the save: liste.txt (and zweiter-name.txt for two links).
void Prepare(const TempDir& dir, Target target)
{
    for (const std::string& name : Names(dir.Path()))
        fs::remove(dir / name);
    if (target == Target::New)
        return;
    PutFile(dir / "liste.txt", kOld);
    ASSERT_EQ(::chmod((dir / "liste.txt").c_str(), 0640), 0);
    if (target == Target::HardLinked)
        fs::create_hard_link(dir / "liste.txt", dir / "zweiter-name.txt");
}

std::vector<std::string> NamesOf(Target target, bool saved)
{
    switch (target) {
    case Target::Existing: return {"liste.txt"};
    case Target::HardLinked: return {"liste.txt", "zweiter-name.txt"};
    case Target::New: return saved ? std::vector<std::string>{"liste.txt"} : std::vector<std::string>{};
    }
    return {};
}

// Each call of a save, failed in turn (N = 1 up to the last call of a save that
// nothing disturbs): the save either reports one of its messages and leaves the old
// state (the old bytes, or no file), or succeeds with every new byte; nothing else
// stays in the folder. An interrupted call (EINTR) is repeated: the save succeeds.
TEST(SaveUnderFaults, EveryCallOfASaveFailedInTurnLeavesTheOldOrTheNewFile)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    std::string fresh;
    for (int i = 0; i < 3000; ++i)
        fresh += std::to_string(i) + ",5\r\n";
    for (Target target : {Target::Existing, Target::HardLinked, Target::New}) {
        Prepare(dir, target);
        long calls = 0;
        {
            FailingCall count(0, 0);
            WriteWholeFile(path, fresh);
            calls = count.Count();
        }
        ASSERT_GT(calls, 3);
        for (int error : {EIO, ENOSPC, EINTR}) {
            int reported = 0;
            for (long nth = 1; nth <= calls; ++nth) {
                Prepare(dir, target);
                std::string message = "<no error>", failed;
                {
                    FailingCall fault(nth, error);
                    message = MessageOf([&] { WriteWholeFile(path, fresh); });
                    failed = fault.Failed();
                }
                SCOPED_TRACE(std::string(TargetName(target)) + ", call " + std::to_string(nth) + " (" + failed +
                             ") failed with " + std::strerror(error));
                ASSERT_NE(failed, "") << "the save made fewer calls than without a fault";
                const bool saved = message == "<no error>";
                if (error == EINTR) {
                    EXPECT_TRUE(saved) << message;
                }
                if (!saved) {
                    ++reported;
                    EXPECT_TRUE(message == "Stream-Write-Fehler" || message == tallora::CreateFailedMessage(path))
                        << message;
                }
                const bool newInPlace = fs::exists(path) && GetFile(path) == fresh;
                EXPECT_EQ(Names(dir.Path()), NamesOf(target, newInPlace)) << Joined(Names(dir.Path()));
                // A fault after the new file took the name (flushing the folder) is
                // reported with the new bytes in place.
                if (fs::exists(path)) {
                    const std::string now = GetFile(path);
                    EXPECT_TRUE(now == fresh || (!saved && now == kOld)) << now.size() << " bytes";
                }
                if (target == Target::HardLinked) {
                    EXPECT_EQ(GetFile(dir / "zweiter-name.txt"), GetFile(path));
                }
                if (target != Target::New) {
                    EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0640));
                }
            }
            if (error != EINTR) {
                EXPECT_GT(reported, 0) << TargetName(target) << ": no fault was reported";
            }
        }
    }
}

} // namespace

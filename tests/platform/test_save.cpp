// SPDX-License-Identifier: GPL-3.0-or-later
// Saving under faults: every system call of a save failed in turn, links planted by
// others, metadata kept, saving where a new file cannot take the old one's place.

#include "platform/FileAccess.h"
#include "support/FileHelpers.h"
#include "support/SysCallFaults.h"
#include "support/Xattrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using tallora::WriteWholeFile;
using namespace tallora::test;

namespace {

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
    const mode_t umask = ::umask(0); // a new file gets 0666 less the umask
    ::umask(umask);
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
                } else if (newInPlace) {
                    EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~umask));
                }
            }
            if (error != EINTR) {
                EXPECT_GT(reported, 0) << TargetName(target) << ": no fault was reported";
            }
        }
    }
}

} // namespace

namespace {

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// A link planted by another user in a sticky folder that everyone may write to is not
// followed by a save where the kernel guards such links (fs.protected_symlinks): the
// save opens the name it is given and lets the kernel decide.
TEST(SaveThroughLinks, ALinkPlantedByAnotherUserInASharedFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root";
    if (GetFile("/proc/sys/fs/protected_symlinks").substr(0, 1) != "1")
        GTEST_SKIP() << "fs.protected_symlinks is off on this system: the kernel follows planted links";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir / "victim.txt";
    PutFile(victim, "geheim\r\n");
    const std::string planted = shared + "/liste.txt";
    ASSERT_EQ(InChild([&]() -> std::string {
                  if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                      return "setuid failed";
                  return ::symlink(victim.c_str(), planted.c_str()) == 0 ? "" : "symlink failed";
              }),
              "");
    EXPECT_EQ(MessageOf([&] { WriteWholeFile(planted, "1\r\n"); }), tallora::CreateFailedMessage(planted));
    EXPECT_EQ(GetFile(victim), "geheim\r\n");
    EXPECT_EQ(Names(shared), std::vector<std::string>{"liste.txt"});
    // The caller's own link in the same folder is followed.
    const std::string own = shared + "/eigener";
    ASSERT_EQ(::symlink(victim.c_str(), own.c_str()), 0);
    WriteWholeFile(own, "2\r\n");
    EXPECT_EQ(GetFile(victim), "2\r\n");
    EXPECT_TRUE(fs::is_symlink(own));
}

// The new file is made in the folder of the file the link leads to, not in the link's
// own folder: a link in a folder that takes no new files still gets its file replaced.
TEST(SaveThroughLinks, TheNewFileGoesIntoTheFolderOfTheFileOpened)
{
    TempDir dir;
    const std::string sealed = dir / "sealed";
    const std::string open = dir / "open";
    fs::create_directory(sealed);
    fs::create_directory(open);
    PutFile(open + "/liste.txt", "alt\r\n");
    ASSERT_EQ(::symlink((open + "/liste.txt").c_str(), (sealed + "/link").c_str()), 0);
    const ino_t before = StatOf(open + "/liste.txt").st_ino;
    ReadOnly noNewFiles(sealed);
    if (!noNewFiles.Ok())
        GTEST_SKIP() << "cannot seal a folder here";
    WriteWholeFile(sealed + "/link", "neu\r\n");
    EXPECT_EQ(GetFile(open + "/liste.txt"), "neu\r\n");
    EXPECT_NE(StatOf(open + "/liste.txt").st_ino, before); // replaced, not written in place
    EXPECT_EQ(Names(open), std::vector<std::string>{"liste.txt"});
}

// Everything of the old file but its bytes is kept by a save: owner, group, mode, a
// named-user ACL with its mask, a user. attribute. What cannot be given to a new file
// (the seam refuses the call) sends the save to the in-place write, which keeps all
// of it by keeping the file.
TEST(SaveKeepsMetadata, OwnerModeAclAndAttributesAreIdenticalAfterASave)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    const bool root = ::geteuid() == 0;
    const auto prepare = [&] {
        fs::remove(path);
        PutFile(path, "alt\r\n");
        EXPECT_EQ(::chmod(path.c_str(), 0640), 0);
        if (root) {
            EXPECT_EQ(::chown(path.c_str(), 1234, 2345), 0);
        }
        return SetAttribute(path, "user.tallora-notiz", "Kasse März") &&
            SetAttribute(path, "system.posix_acl_access", AclAccess(4321));
    };
    if (!prepare())
        GTEST_SKIP() << "the file system of " << dir.Path() << " refuses extended attributes or ACLs";
    const std::string acl = Attribute(path, "system.posix_acl_access");
    ASSERT_NE(acl, "<none>");
    const struct stat before = StatOf(path);

    const struct {
        const char* what;
        const char* call; // refused with EPERM; nullptr: nothing refused
        bool replaced;
    } cases[] = {
        {"nothing refused: replaced by a new file", nullptr, true},
        {"an attribute cannot be set", "fsetxattr", false},
        {"the mode cannot be set", "fchmod", false},
        {"the owner cannot be set", root ? "fchown" : nullptr, !root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(prepare());
        const ino_t inode = StatOf(path).st_ino;
        {
            FailingCall refuse(c.call ? 1 : 0, EPERM, c.call);
            WriteWholeFile(path, "neu\r\n");
            if (c.call) {
                EXPECT_EQ(refuse.Failed(), c.call);
            }
        }
        const struct stat after = StatOf(path);
        EXPECT_EQ(GetFile(path), "neu\r\n");
        EXPECT_EQ(after.st_ino != inode, c.replaced);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
        EXPECT_EQ(Attribute(path, "user.tallora-notiz"), "Kasse März");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"liste.txt"});
    }
}

// Where a new file cannot take the old one's place (a rename refused: a mount point,
// another file system, a sticky folder; no room for a new file or its name), the save
// writes the file in place instead of failing.
TEST(SaveFallsBackToInPlace, WhereRenameOrTheNewFileCannotWork)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    const struct {
        const char* call;
        int error;
        long nth; // of the calls of that name (openat: the target, its folder, the folder's
                  // list of names, then the new file)
    } cases[] = {
        {"renameat", EBUSY, 1}, {"renameat", EXDEV, 1}, {"renameat", EPERM, 1}, {"renameat", EACCES, 1},
        {"openat", ENOSPC, 4},  {"openat", EDQUOT, 4},  {"openat", EPERM, 4},   {"openat", EACCES, 4},
        {"linkat", ENOSPC, 1},  {"linkat", EMLINK, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth) + ": " + std::strerror(c.error));
        fs::remove(path);
        PutFile(path, std::string(5000, 'a'));
        const ino_t inode = StatOf(path).st_ino;
        {
            FailingCall refuse(c.nth, c.error, c.call);
            EXPECT_EQ(MessageOf([&] { WriteWholeFile(path, "neu\r\n"); }), "<no error>");
            EXPECT_EQ(refuse.Failed(), c.call);
        }
        EXPECT_EQ(GetFile(path), "neu\r\n");
        EXPECT_EQ(StatOf(path).st_ino, inode);
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"liste.txt"});
    }
}

// The real cases, in a private mount namespace of a child (root only): a bind-mounted
// file (rename: EBUSY), and a small tmpfs whose inodes are all taken.
TEST(SaveFallsBackToInPlace, ABindMountedFileAndAFileSystemWithoutAFreeInode)
{
    TempDir dir;
    const std::string small = dir / "small";
    fs::create_directory(small);
    const std::string failures = InChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "skip";
        std::string out;
        const std::string source = dir / "quelle.txt";
        const std::string point = dir / "hosts";
        PutFile(source, "alt\r\n");
        PutFile(point, "");
        if (::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "skip";
        const std::string bound = MessageOf([&] { WriteWholeFile(point, "gebunden\r\n"); });
        if (bound != "<no error>")
            out += "bind-mounted file: " + bound + "\n";
        if (GetFile(source) != "gebunden\r\n" || GetFile(point) != "gebunden\r\n")
            out += "bind-mounted file not written\n";
        ::umount(point.c_str());

        if (::mount("tallora-test", small.c_str(), "tmpfs", 0, "size=1m,nr_inodes=8,mode=0755") != 0)
            return "skip";
        const std::string path = small + "/liste.txt";
        PutFile(path, std::string(3000, 'a'));
        for (int i = 0; i < 100; ++i) {
            const int fd = ::open((small + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0)
                break;
            ::close(fd);
        }
        const auto before = Names(small);
        const std::string full = MessageOf([&] { WriteWholeFile(path, "neu\r\n"); });
        if (full != "<no error>")
            out += "no free inode: " + full + "\n";
        if (GetFile(path) != "neu\r\n")
            out += "no free inode: not written\n";
        // A new file needs an inode: refused with the message of a file that cannot be made.
        const std::string fresh = small + "/neu.txt";
        if (MessageOf([&] { WriteWholeFile(fresh, "1\r\n"); }) != tallora::CreateFailedMessage(fresh))
            out += "no free inode: a new file was not refused\n";
        if (Names(small) != before)
            out += "no free inode: files left: " + Joined(Names(small)) + "\n";
        return out;
    });
    if (failures == "skip")
        GTEST_SKIP() << "cannot bind-mount or mount a tmpfs here (needs root and mount namespaces)";
    EXPECT_EQ(failures, "");
}

} // namespace

namespace {

// A save whose bytes come in pieces, as tallora-sum's -o gives them: each call failed
// in turn, as above. Until Commit the target holds its old bytes, whatever was
// appended; a save abandoned half-way (by a failed piece, or destroyed unfinished)
// leaves the old state and nothing beside it (a dangling link dangles again).
TEST(SaveUnderFaults, ASaveInPiecesFailedAtEveryCallOrAbandonedLeavesTheOldOrTheNewFile)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    std::vector<std::string> pieces;
    std::string fresh;
    for (int i = 0; i < 6; ++i) {
        pieces.emplace_back();
        for (int j = 0; j < 700; ++j)
            pieces.back() += std::to_string(i * 1000 + j) + ",5\r\n";
        fresh += pieces.back();
    }
    const auto oldState = [&](Target target) {
        EXPECT_EQ(Names(dir.Path()), NamesOf(target, false)) << Joined(Names(dir.Path()));
        if (target != Target::New) {
            EXPECT_EQ(GetFile(path), kOld);
        }
    };
    // stopAfter: pieces appended before the writer is dropped unfinished (-1: all,
    // then Commit). together: the pieces handed over in one call, as tallora-sum's -o
    // hands over the pieces that wait (after stopAfter of them one by one).
    bool together = false;
    const auto save = [&](Target target, int stopAfter) {
        tallora::FileWriter writer(path);
        if (together && stopAfter < 0) {
            const std::vector<std::string_view> views(pieces.begin(), pieces.end());
            writer.Append(views);
            oldState(target);
            writer.Commit();
            return;
        }
        for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
            if (i == stopAfter)
                return;
            writer.Append(pieces[static_cast<std::size_t>(i)]);
            oldState(target);
        }
        writer.Commit();
    };
    for (const auto& [target, inOneCall] :
         {std::pair{Target::Existing, false}, std::pair{Target::HardLinked, false}, std::pair{Target::New, false},
          std::pair{Target::Existing, true}, std::pair{Target::HardLinked, true}, std::pair{Target::New, true}}) {
        together = inOneCall;
        SCOPED_TRACE(std::string(TargetName(target)) + (together ? ", pieces in one call" : ", piece by piece"));
        for (int stopAfter : {0, 3}) {
            Prepare(dir, target);
            save(target, stopAfter);
            oldState(target);
        }
        Prepare(dir, target);
        long calls = 0;
        {
            FailingCall count(0, 0);
            save(target, -1);
            calls = count.Count();
        }
        ASSERT_EQ(GetFile(path), fresh);
        for (int error : {EIO, ENOSPC, EINTR}) {
            for (long nth = 1; nth <= calls; ++nth) {
                Prepare(dir, target);
                std::string message, failed;
                {
                    FailingCall fault(nth, error);
                    message = MessageOf([&] { save(target, -1); });
                    failed = fault.Failed();
                }
                SCOPED_TRACE("call " + std::to_string(nth) + " (" + failed + ") failed with " + std::strerror(error));
                ASSERT_NE(failed, "");
                if (message != "<no error>") {
                    EXPECT_NE(error, EINTR);
                    EXPECT_TRUE(message == "Stream-Write-Fehler" || message == tallora::CreateFailedMessage(path))
                        << message;
                }
                const bool saved = fs::exists(path) && GetFile(path) == fresh;
                EXPECT_EQ(Names(dir.Path()), NamesOf(target, saved)) << Joined(Names(dir.Path()));
                if (!saved && target != Target::New) {
                    EXPECT_EQ(GetFile(path), kOld);
                }
                if (target == Target::HardLinked) {
                    EXPECT_EQ(GetFile(dir / "zweiter-name.txt"), GetFile(path));
                }
            }
        }
    }
    // A dangling link: the file the kernel makes for it goes again with the save.
    Prepare(dir, Target::New);
    ASSERT_EQ(::symlink("ziel.txt", path.c_str()), 0);
    {
        tallora::FileWriter writer(path);
        writer.Append(fresh);
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"liste.txt"});
    {
        tallora::FileWriter writer(path);
        writer.Append(fresh);
        writer.Commit();
    }
    EXPECT_EQ(GetFile(dir / "ziel.txt"), fresh);
    EXPECT_TRUE(fs::is_symlink(path));
}

// The file opened at the start of a save in pieces, moved to another name while the
// bytes come, is the file that gets them: nothing is made under the name it had.
TEST(SaveInPieces, AFileMovedWhileTheBytesComeIsTheOneRewritten)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    PutFile(path, kOld);
    tallora::FileWriter writer(path);
    writer.Append("1\r\n");
    fs::rename(path, dir / "verschoben.txt");
    writer.Append("2\r\n");
    writer.Commit();
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"verschoben.txt"});
    EXPECT_EQ(GetFile(dir / "verschoben.txt"), "1\r\n2\r\n");
}

} // namespace

// A long save in pieces sends the new file's pages to the disk as they come, which is
// only a hint: where the kernel refuses it, the save goes on and ends with every byte
// (the flush at the end is what reports a failed write). A file written in place
// gets no such hint: its new bytes wait in a file that is only copied from.
TEST(SaveInPieces, StartingTheWriteBackEarlyIsOnlyAHint)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    const std::string piece(std::size_t{1} << 20, '7');
    for (Target target : {Target::Existing, Target::HardLinked, Target::New}) {
        for (int error : {0, EIO, ENOSPC}) {
            SCOPED_TRACE(std::string(TargetName(target)) + ", " + (error ? std::strerror(error) : "no fault"));
            Prepare(dir, target);
            FailingCall fault(error ? 1 : 0, error, "sync_file_range");
            {
                tallora::FileWriter writer(path);
                for (int i = 0; i < 20; ++i)
                    writer.Append(piece);
                writer.Commit();
            }
            EXPECT_EQ(fault.Count(), target == Target::HardLinked ? 0 : 2) << "write-back started per 8 MiB";
            EXPECT_EQ(fs::file_size(path), 20 * piece.size());
            EXPECT_EQ(GetFile(path).find_first_not_of('7'), std::string::npos);
            EXPECT_EQ(Names(dir.Path()), NamesOf(target, true)) << Joined(Names(dir.Path()));
        }
    }
}

// Pieces handed over in one call reach the file whole and in order where the system
// takes fewer bytes a call than offered (here at most 1000, cut anywhere, also inside
// a piece), with empty pieces among them, more pieces than one call takes and pieces
// larger than the bytes one call is given.
TEST(SaveInPieces, PiecesInOneCallAreWrittenWholeAfterShortWrites)
{
    TempDir dir;
    const std::string path = dir / "liste.txt";
    std::vector<std::string> pieces;
    std::string fresh;
    for (int i = 0; i < 150; ++i) {
        const std::size_t size = i % 50 == 20 ? 400000 : static_cast<std::size_t>(1 + i * 37 % 2500);
        pieces.push_back(i % 7 == 3 ? std::string() : std::string(size, char('a' + i % 26)));
        fresh += pieces.back();
    }
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    tallora::sys::Table table = tallora::sys::Real();
    table.writev = [](int fd, const struct iovec* parts, int count) -> ssize_t {
        std::size_t room = 1000;
        std::vector<iovec> cut;
        for (int i = 0; i < count && room > 0; ++i) {
            const std::size_t n = std::min(room, parts[i].iov_len);
            cut.push_back({parts[i].iov_base, n});
            room -= n;
        }
        return tallora::sys::Real().writev(fd, cut.data(), static_cast<int>(cut.size()));
    };
    for (Target target : {Target::Existing, Target::New}) {
        SCOPED_TRACE(TargetName(target));
        Prepare(dir, target);
        tallora::sys::Calls() = table;
        {
            tallora::FileWriter writer(path);
            writer.Append(views);
            writer.Append(views);
            writer.Commit();
        }
        tallora::sys::Calls() = tallora::sys::Real();
        EXPECT_TRUE(GetFile(path) == fresh + fresh) << GetFile(path).size() << " bytes";
    }
}

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/atomic_file.h"
#include "platform/file_reasons.h"
#include "platform/folder_lock.h"
#include "platform/kept_copy.h"
#include "platform/program_folder.h"
#include "tests/platform/other_program.h"
#include "tests/support/own_user.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "varo-atomic-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string path;
};

std::string Content(const std::string& p) {
    std::vector<uint8_t> b;
    EXPECT_EQ(ReadWholeFile(p, b), ReadStatus::Ok);
    return std::string(b.begin(), b.end());
}

size_t EntryCount(const std::string& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicFile, ReplacesWholeAndKeepsPermissions) {
    TempDir d;
    const std::string p = d.path + "/f";
    std::string err;
    ASSERT_TRUE(WriteFileAtomic(p, "first", 5, &err)) << err;
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomic(p, "second!", 7, &err)) << err;
    EXPECT_EQ(Content(p), "second!");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(EntryCount(d.path), 1u);  // no temporary left behind
}

TEST(AtomicFile, LinkStaysALink) {
    TempDir d;
    const std::string target = d.path + "/target", link = d.path + "/link";
    ASSERT_TRUE(WriteFileAtomic(target, "old", 3));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(link, "new", 3));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Content(target), "new");
}

// A link is followed only as the kernel's protected-links rule would, by writers and readers
// alike: in a sticky folder that everyone may write (as /tmp), only a link of this user or of
// the folder's owner. The state files' rule refuses another user's link in any folder others
// may write. A refused write leaves the file the link names as it was and makes nothing.
TEST(AtomicFile, LinksAreFollowedOnlyAsTheProtectedLinksRuleAllows) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
    TempDir d;
    const uid_t me = ::geteuid(), other = OwnUser::uid() + 1, owner = OwnUser::uid() + 2;
    const std::string results = d.path + "/results", target = results + "/mine.vr";
    ASSERT_EQ(::mkdir(results.c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool asKernel, asProtected;  // followed under each rule
    };
    const Case cases[] = {
        {"another user's link in a sticky public folder", 01777, me, other, false, false},
        {"this user's own link there", 01777, other, me, true, true},
        {"the folder owner's link there", 01777, owner, owner, true, false},
        {"another user's link in a public folder without the sticky bit", 0777, me, other, true, false},
        {"another user's link in a folder only its owner writes", 0755, me, other, true, false},
        {"the folder owner's link in a folder only it writes", 0755, owner, owner, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileAtomic(target, "mine", 4));
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), past, 0), 0);
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        const std::string folder = d.path + "/" + std::to_string(&c - cases), link = folder + "/data.vr";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        std::string at, why;
        EXPECT_EQ(FollowLinks(link, at, LinkRule::Protected), c.asProtected);
        ASSERT_EQ(FollowLinks(link, at, LinkRule::AsKernel, &why), c.asKernel);
        int fd = -1;
        uint64_t size = 0;
        EXPECT_EQ(OpenForReading(link, fd, size), c.asKernel ? ReadStatus::Ok : ReadStatus::Failed);
        if (fd >= 0) ::close(fd);
        AtomicFile file(link);
        const bool written = file.Open() && file.Write("new", 3) && file.Commit();
        EXPECT_EQ(written, c.asKernel);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(EntryCount(folder), 1u);
        EXPECT_EQ(EntryCount(results), 1u);
        if (c.asKernel) {
            EXPECT_EQ(at, target);
            EXPECT_EQ(Content(target), "new");
            continue;
        }
        EXPECT_EQ(why, "是其他用户的链接，不予跟随");
        EXPECT_EQ(file.reason(), why);
        EXPECT_EQ(Content(target), "mine");
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
}

TEST(AtomicFile, ReadOnlyFileIsNeverReplaced) {
    TempDir d;
    const std::string p = d.path + "/f";
    ASSERT_TRUE(WriteFileAtomic(p, "old", 3));
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(p, "new", 3, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(Content(p), "old");
    EXPECT_TRUE(IsReadOnlyFile(p));
    EXPECT_EQ(EntryCount(d.path), 1u);
}

TEST(AtomicFile, FailuresLeaveTheOldFile) {
    TempDir d;
    const std::string p = d.path + "/f";
    ASSERT_TRUE(WriteFileAtomic(p, "old", 3));
    std::string err;
    // A folder that does not exist, and a "folder" that is a file.
    EXPECT_FALSE(WriteFileAtomic(d.path + "/missing/f", "x", 1, &err));
    EXPECT_FALSE(WriteFileAtomic(p + "/g", "x", 1, &err));
    EXPECT_FALSE(err.empty());

    // Write failing half-way (file size limit): old content stays, no temporary remains.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* prev = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    std::string big(100000, 'z');
    const bool ok = WriteFileAtomic(p, big.data(), big.size(), &err);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Content(p), "old");
    EXPECT_EQ(EntryCount(d.path), 1u);
}

TEST(AtomicFile, ReadOnlyFolderLeavesTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir d;
    const std::string p = d.path + "/f";
    ASSERT_TRUE(WriteFileAtomic(p, "old", 3));
    ASSERT_EQ(::chmod(d.path.c_str(), 0555), 0);
    EXPECT_FALSE(WriteFileAtomic(p, "new", 3));
    EXPECT_EQ(Content(p), "old");
}

TEST(AtomicFile, UncommittedWriteChangesNothing) {
    TempDir d;
    const std::string p = d.path + "/f";
    ASSERT_TRUE(WriteFileAtomic(p, "old", 3));
    {
        AtomicFile f(p);
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("partial", 7));
    }  // dropped without Commit
    EXPECT_EQ(Content(p), "old");
    EXPECT_EQ(EntryCount(d.path), 1u);
}

namespace {
// A child process that runs body and then dies by SIGKILL, as a crash or `kill -9` ends it.
void RunKilledChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
}
}  // namespace

// Only names with the writer's own marker are its leftovers, and only plain files of this
// user: the copies an operator makes by hand ("tmp.vr.backup", a date, the names of the old
// six-character form) and another user's files stay.
TEST(StaleTemporaryFiles, OnlyTheWritersOwnAreRemoved) {
    TempDir d;
    const std::vector<std::string> targets{"modepos", "tmp.vr", "tmp-bk.vr"};
    // What a write killed half-way leaves, made by the writer itself.
    RunKilledChild([&] {
        AtomicFile f(d.path + "/tmp.vr");
        if (f.Open()) f.Write("partial", 7);
        ::kill(::getpid(), SIGKILL);  // before the writer could clean up
    });
    ASSERT_EQ(EntryCount(d.path), 1u);
    const std::string leftover = fs::directory_iterator(d.path)->path().filename().string();
    EXPECT_TRUE(IsTemporaryFileOf(leftover, targets)) << leftover;
    EXPECT_EQ(leftover.rfind(std::string("tmp.vr") + kTemporaryMarker, 0), 0u) << leftover;

    const std::string m = kTemporaryMarker;
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"modepos" + m + "x9Y8z7", true},  {"tmp-bk.vr" + m + "000000", true},
        {"tmp.vr", false},                 {"tmp.vr.damaged", false},
        {"tmp.vr.backup", false},          {"tmp.vr.161216", false},
        {"tmp-bk.vr.oldrun", false},       {"modepos.x9Y8z7", false},
        {"tmp.vr" + m + "Ab12C", false},   {"tmp.vr" + m + "Ab12Cd7", false},
        {"tmp.vr" + m + "Ab_2Cd", false},  {"结果.vr" + m + "Ab12Cd", false},
        {"stand.ini" + m + "Ab12Cd", false}, {"xtmp.vr" + m + "Ab12Cd", false},
    };
    for (const Case& c : cases) std::ofstream(d.path + "/" + c.name) << "x";
    // Not plain files: a folder and a link of such a name, and the file the link names.
    fs::create_directory(d.path + "/tmp.vr" + m + "Qwerty");
    std::ofstream(d.path + "/kept") << "x";
    fs::create_symlink(d.path + "/kept", d.path + "/modepos" + m + "Zz00Zz");
    // Another user's file of such a name (in a folder others may write).
    const std::string others = d.path + "/tmp.vr" + m + "Ot4er5";
    std::ofstream(others) << "theirs";
    const bool otherUser = ::geteuid() == 0;
    if (otherUser) {
        ASSERT_EQ(::chown(others.c_str(), OwnUser::uid() + 1, OwnUser::uid() + 1), 0);
    }

    EXPECT_EQ(RemoveStaleTemporaryFiles(d.path, targets), otherUser ? 3 : 4);
    EXPECT_FALSE(fs::exists(d.path + "/" + leftover));
    for (const Case& c : cases) EXPECT_EQ(fs::exists(d.path + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(d.path + "/tmp.vr" + m + "Qwerty"));
    EXPECT_TRUE(fs::is_symlink(d.path + "/modepos" + m + "Zz00Zz"));
    EXPECT_TRUE(fs::exists(d.path + "/kept"));
    if (otherUser) {
        EXPECT_EQ(Content(others), "theirs");
    }
    EXPECT_EQ(RemoveStaleTemporaryFiles(d.path + "/missing", targets), 0);
}

TEST(DirectoryLock, OneHolderAtATimeAndFreedWhenTheHolderDies) {
    TempDir d;
    {
        DirectoryLock first, second;
        EXPECT_EQ(first.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
        EXPECT_EQ(second.Acquire(d.path, ".lock"), DirectoryLock::Result::Busy);
        EXPECT_FALSE(second.held());
        first.Release();
        EXPECT_EQ(second.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
    }
    // Another process holds it until it is killed; nothing has to be cleaned up after it.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DirectoryLock lock;
        const char ok = lock.Acquire(d.path, ".lock") == DirectoryLock::Result::Held ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(hold[0], &c, 1);  // until the parent kills it
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    DirectoryLock mine;
    EXPECT_EQ(mine.Acquire(d.path, ".lock"), DirectoryLock::Result::Busy);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(mine.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
    for (int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);

    // A read-only lock file still locks; a folder that is not there cannot be locked.
    DirectoryLock other;
    ASSERT_EQ(::chmod((d.path + "/.lock").c_str(), 0444), 0);
    mine.Release();
    EXPECT_EQ(other.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
    EXPECT_EQ(mine.Acquire(d.path, ".lock"), DirectoryLock::Result::Busy);
    EXPECT_EQ(mine.Acquire(d.path + "/missing", ".lock"), DirectoryLock::Result::Unavailable);
}

// A lock that holds the folder too outlives the removal of its file; one that holds only the
// file takes the name again where it was removed, and knows when another file took it.
TEST(DirectoryLock, TheFoldersOwnLockOutlivesTheFileName) {
    TempDir d;
    const std::string lock = d.path + "/.lock";
    DirectoryLock first, second;
    ASSERT_EQ(first.Acquire(d.path, ".lock", true), DirectoryLock::Result::Held);
    EXPECT_TRUE(first.folderLocked());
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    EXPECT_EQ(second.Acquire(d.path, ".lock", true), DirectoryLock::Result::Busy);
    EXPECT_FALSE(second.held());
    first.Release();
    EXPECT_EQ(second.Acquire(d.path, ".lock", true), DirectoryLock::Result::Held);
    second.Release();

    ASSERT_EQ(first.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
    EXPECT_FALSE(first.folderLocked());
    EXPECT_TRUE(first.EnsureNameHeld());
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    EXPECT_TRUE(first.EnsureNameHeld());
    EXPECT_TRUE(fs::is_regular_file(lock));
    EXPECT_EQ(second.Acquire(d.path, ".lock"), DirectoryLock::Result::Busy);
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ASSERT_EQ(second.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
    EXPECT_FALSE(first.EnsureNameHeld());
    EXPECT_TRUE(second.EnsureNameHeld());
}

// The lock file is this user's alone (0600): anyone who could open it could hold its lock
// with a read-only descriptor. One of ours from before is narrowed; another user's stays as
// it is, and so does what it holds. The holder writes its PID into its own file.
TEST(DirectoryLock, TheLockFileIsPrivateAndHoldsItsHoldersPid) {
    TempDir d;
    const std::string lock = d.path + "/.lock";
    auto mode = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    const std::string pid = std::to_string(::getpid()) + "\n";
    {
        DirectoryLock fresh;
        ASSERT_EQ(fresh.Acquire(d.path, ".lock", true), DirectoryLock::Result::Held);
        EXPECT_EQ(mode(lock), 0600u);
        EXPECT_EQ(Content(lock), pid);
    }
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    {
        DirectoryLock old;
        ASSERT_EQ(old.Acquire(d.path, ".lock", true), DirectoryLock::Result::Held);
        EXPECT_EQ(mode(lock), 0600u);
        // Taken again under its name once removed: private too.
        ASSERT_EQ(::unlink(lock.c_str()), 0);
        ASSERT_TRUE(old.EnsureNameHeld());
        EXPECT_EQ(mode(lock), 0600u);
        EXPECT_EQ(Content(lock), pid);
    }
    if (::geteuid() != 0) GTEST_SKIP() << "another user's lock file needs root";
    std::ofstream(lock, std::ios::trunc) << "theirs\n";
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    ASSERT_EQ(::chown(lock.c_str(), OwnUser::uid() + 1, OwnUser::uid() + 1), 0);
    DirectoryLock theirs;
    EXPECT_EQ(theirs.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
    EXPECT_EQ(mode(lock), 0644u);
    EXPECT_EQ(Content(lock), "theirs\n");
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OwnUser::uid() + 1);
}

// A lock that is busy says who holds it, as far as the system tells (/proc/locks): a Varo (a
// program of this one's name), or another program holding the lock file or the folder, also
// one of another user, which may open the folder but not the private lock file, and one that
// writes its own PID into the lock file as a Varo does. A lock file the refused call made is
// gone again; one that stood there stays.
TEST(DirectoryLock, ABusyLockSaysWhoHoldsIt) {
    TempDir d;
    ASSERT_EQ(::chmod(d.path.c_str(), 0755), 0);
    const std::string lock = d.path + "/.lock";
    {
        DirectoryLock made;  // the lock file is there, ours and private
        ASSERT_EQ(made.Acquire(d.path, ".lock", true), DirectoryLock::Result::Held);
    }
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::string hold;  // what the other program locks
        bool otherUser;
        DirectoryLock::Result expected;
        bool ofFolder;
        bool writesPid = false;   // it writes its PID into the lock file it holds
        bool noLockFile = false;  // no lock file stands there before
    };
    const Case cases[] = {
        {"a program holding the lock file", lock, false, DirectoryLock::Result::Busy, false},
        {"a program holding the folder", d.path, false, DirectoryLock::Result::Busy, true},
        {"another user's program holding the folder", d.path, true, DirectoryLock::Result::Busy, true},
        {"a program writing its PID into the lock file", lock, false, DirectoryLock::Result::Busy, false, true},
        {"a program holding the folder, no lock file", d.path, false, DirectoryLock::Result::Busy, true, false, true},
    };
    std::string leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && !root) {
            leftOut += c.name;
            continue;
        }
        if (c.noLockFile) {
            ASSERT_EQ(::unlink(lock.c_str()), 0);
        }
        OtherProgram other(c.hold, c.otherUser ? OwnUser::uid() + 1 : static_cast<uid_t>(-1), c.writesPid);
        ASSERT_TRUE(other.ok());
        DirectoryLock mine;
        ASSERT_EQ(mine.Acquire(d.path, ".lock", true), c.expected);
        EXPECT_EQ(mine.holder().pid, other.pid());
        EXPECT_EQ(mine.holder().program, "sleep");
        EXPECT_FALSE(mine.holder().varo);
        EXPECT_EQ(mine.holder().ofFolder, c.ofFolder);
        EXPECT_NE(fs::exists(lock), c.noLockFile);
        if (c.noLockFile) {
            DirectoryLock made;  // for the cases after it
            ASSERT_EQ(made.Acquire(d.path, ".lock"), DirectoryLock::Result::Held);
        }
    }
    // Another user cannot open the private lock file, so cannot hold it.
    if (root) {
        OtherProgram blocked(lock, OwnUser::uid() + 1);
        EXPECT_FALSE(blocked.ok());
        DirectoryLock mine;
        EXPECT_EQ(mine.Acquire(d.path, ".lock", true), DirectoryLock::Result::Held);
    }
    // A Varo: a process that holds the lock and wrote its PID into the file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t varo = ::fork();
    ASSERT_GE(varo, 0);
    if (varo == 0) {
        DirectoryLock lockOfIts;
        const char ok = lockOfIts.Acquire(d.path, ".lock", true) == DirectoryLock::Result::Held ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(ok, 'y');
    DirectoryLock mine;
    EXPECT_EQ(mine.Acquire(d.path, ".lock", true), DirectoryLock::Result::Busy);
    EXPECT_EQ(mine.holder().pid, varo);
    EXPECT_TRUE(mine.holder().varo);
    EXPECT_FALSE(mine.holder().ofFolder);
    ::kill(varo, SIGKILL);
    ::waitpid(varo, nullptr, 0);
    if (!leftOut.empty()) GTEST_SKIP() << "left out, another user needs root: " << leftOut;
}

TEST(ReadWholeFile, ReadsOnlyAndTellsMissing) {
    TempDir d;
    const std::string p = d.path + "/f";
    std::vector<uint8_t> b;
    EXPECT_EQ(ReadWholeFile(p, b), ReadStatus::Missing);
    ASSERT_TRUE(WriteFileAtomic(p, "abc", 3));
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);  // a read-only file still reads
    EXPECT_EQ(ReadWholeFile(p, b), ReadStatus::Ok);
    EXPECT_EQ(std::string(b.begin(), b.end()), "abc");
    EXPECT_EQ(ReadWholeFile(d.path, b), ReadStatus::Failed);  // a folder
}

// A FIFO, a folder or a device in place of a file is refused at once: open() must not wait
// for a writer, and the reason names what stands there.
TEST(ReadWholeFile, OnlyRegularFilesAreReadAndNoneIsWaitedFor) {
    TempDir d;
    const std::string fifo = d.path + "/fifo", folder = d.path + "/folder", device = d.path + "/device";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{fifo, "管道"}, Case{folder, "文件夹"}, Case{device, "设备"}}) {
        SCOPED_TRACE(c.path);
        FifoGuard guard(fifo);
        std::vector<uint8_t> b{1};
        std::string error, reason;
        EXPECT_EQ(ReadWholeFile(c.path, b, &error, &reason), ReadStatus::Failed);
        EXPECT_FALSE(guard.Released()) << "open() waited";
        EXPECT_TRUE(b.empty());
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // A lock file that is a FIFO cannot hold the lock, and is not waited for either.
    FifoGuard guard(fifo);
    DirectoryLock lock;
    EXPECT_EQ(lock.Acquire(d.path, "fifo"), DirectoryLock::Result::Unavailable);
    EXPECT_FALSE(guard.Released()) << "open() waited";
}

TEST(ReadWholeFile, AFileWithoutReadPermissionSaysWhy) {
    TempDir d;
    OwnUser::Give(d.path);
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    const std::string p = d.path + "/f";
    ASSERT_TRUE(WriteFileAtomic(p, "abc", 3));
    ASSERT_EQ(::chmod(p.c_str(), 0200), 0);  // may be written, not read
    std::vector<uint8_t> b;
    std::string reason;
    EXPECT_EQ(ReadWholeFile(p, b, nullptr, &reason), ReadStatus::Failed);
    EXPECT_EQ(reason, "没有读取权限");
    EXPECT_EQ(ReadFailureReason(EIO), "磁盘读写错误");
}

TEST(ProgramFolder, ProbeLeavesNothingAndTellsWhyNot) {
    TempDir d;
    EXPECT_EQ(ProbeFolderWritable(d.path), 0);
    EXPECT_EQ(EntryCount(d.path), 0u);
    EXPECT_EQ(ProbeFolderWritable(d.path + "/missing"), ENOENT);
    const std::string closed = d.path + "/closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);  // root's (or the user's own, made read-only)
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    }
    OwnUser::Give(d.path);
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    EXPECT_EQ(ProbeFolderWritable(closed), EACCES);
    EXPECT_EQ(EntryCount(closed), 0u);
}

TEST(ProgramFolder, RuntimeFolderIsTheUsersOwnAndKeyedByTheCanonicalPath) {
    TempDir d;
    const std::string own = d.path + "/varo-" + std::to_string(::geteuid());
    const std::string xdg = d.path + "/xdg";
    ASSERT_EQ(::mkdir(xdg.c_str(), 0700), 0);
    EXPECT_EQ(UserRuntimeDir(xdg.c_str(), d.path), xdg);
    // Not private, not absolute, not set: the folder under the base, made private.
    ASSERT_EQ(::chmod(xdg.c_str(), 0755), 0);
    for (const char* x : {xdg.c_str(), "relative", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(UserRuntimeDir(x, d.path), own) << (x ? x : "unset");
        struct stat st {};
        ASSERT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // What stands there already is used only when it is the user's private folder.
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    ASSERT_EQ(::symlink(xdg.c_str(), own.c_str()), 0);
    ASSERT_EQ(::chmod(xdg.c_str(), 0700), 0);
    EXPECT_EQ(UserRuntimeDir(nullptr, d.path), "");  // a link, even to a private folder
    ASSERT_EQ(::unlink(own.c_str()), 0);
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    EXPECT_EQ(UserRuntimeDir(nullptr, d.path), "");  // others may enter
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        ASSERT_EQ(::chown(own.c_str(), 4242, 4242), 0);
        EXPECT_EQ(UserRuntimeDir(nullptr, d.path), "");  // another user's
    }

    const std::string link = d.path + "/link";
    ASSERT_EQ(::symlink(xdg.c_str(), link.c_str()), 0);
    EXPECT_EQ(FolderLockName(xdg), FolderLockName(xdg + "/."));
    EXPECT_EQ(FolderLockName(xdg), FolderLockName(link));
    EXPECT_NE(FolderLockName(xdg), FolderLockName(d.path));
    EXPECT_EQ(FolderLockName(xdg).find('/'), std::string::npos);
}

// A file kept aside under a new name: a copy of its own, never a second name (a write of the
// file in place leaves it as it was), whose holes stay holes. Beside the file it is at most as
// readable as the file (no group that is not the file's); in another folder, where the file
// may lie in a private one, the user's alone. A name that is taken is never replaced.
TEST(KeepFileAs, ACopyOfItsOwnWithoutItsHoles) {
    TempDir d;
    constexpr off_t kHole = off_t(64) << 20;
    const std::string elsewhere = d.path + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t mode;
        bool roots;     // made by root, only readable to the user
        bool besideIt;  // kept in the file's own folder
    };
    const Case cases[] = {{"own", 0644, false, true}, {"roots", 0604, true, true}, {"moved", 0644, false, false}};
    for (const Case& c : cases) {
        const std::string p = d.path + "/" + c.name;
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "tail", 4, kHole), 4);
        ::close(fd);
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
        if (!c.roots) OwnUser::Give(p);
    }
    OwnUser::Give(d.path);
    OwnUser::Give(elsewhere);
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = d.path + "/" + c.name;
        const std::string keep = (c.besideIt ? d.path : elsewhere) + "/" + c.name + ".kept";
        const int fd = ::open(p.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(KeepFileAs(fd, keep));
        const int kept = ::open(keep.c_str(), O_RDONLY);
        ASSERT_GE(kept, 0);
        EXPECT_TRUE(SameFileContent(fd, kept));
        struct stat orig {}, copy {};
        ASSERT_EQ(::fstat(fd, &orig), 0);
        ASSERT_EQ(::fstat(kept, &copy), 0);
        EXPECT_NE(copy.st_ino, orig.st_ino);
        EXPECT_EQ(copy.st_nlink, 1u);
        EXPECT_EQ(copy.st_uid, ::geteuid());
        EXPECT_EQ(copy.st_size, kHole + 4);
        EXPECT_LT(copy.st_blocks * 512, kHole / 4);
        const mode_t expected = c.besideIt ? (copy.st_gid == orig.st_gid ? c.mode : c.mode & ~mode_t(0070)) : 0600;
        EXPECT_EQ(copy.st_mode & 07777, expected) << std::oct << copy.st_mode;
        // Taken: refused, the earlier one untouched.
        EXPECT_FALSE(KeepFileAs(fd, keep));
        EXPECT_TRUE(SameFileContent(fd, kept));
        // The file written in place: the copy stays as it was.
        if (!c.roots) {
            const int w = ::open(p.c_str(), O_WRONLY);
            ASSERT_GE(w, 0);
            ASSERT_EQ(::pwrite(w, "HEAD", 4, 0), 4);
            ::close(w);
            char head[4] = {};
            ASSERT_EQ(::pread(kept, head, 4, 0), 4);
            EXPECT_EQ(std::string(head, 4), "head");
        }
        ::close(kept);
        ::close(fd);
    }
}

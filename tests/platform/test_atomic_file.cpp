#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/atomic_file.h"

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

/*
 * Writes files through a temporary file beside the target that is flushed and then renamed over
 * it, and reads files without following links that the chosen LinkRule refuses. AtomicFile::Open
 * resolves a link at the path once through FollowLinks, records the existing mode and creates the
 * temporary file with mkostemp. Write and Sync fill and flush that file, and Commit sets the mode,
 * closes the file, renames it and flushes the folder. Every failure goes through Fail, which fills
 * error_, errno_ and reason_ and calls Abort to close and unlink the temporary file, so an
 * uncommitted object leaves nothing behind. OpenForReading and ReadWholeFile use the same link
 * walk, and RemoveStaleTemporaryFiles deletes leftovers named by TemporaryFileTemplate.
 */
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/file_reasons.h"

// Splits at the last slash: "a/b" gives "a", "b" gives "." and "/b" gives "/". A trailing slash is
// simply cut off, so "a/" gives "a".
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void SyncDirectory(const std::string& dir) {
    // O_DIRECTORY makes the open fail on anything but a folder. A failure to open returns quietly,
    // and the folder's entries are then not forced to disk.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is already visible
    ::close(fd);
}

namespace {

// The reason FollowLinks gives when MayFollow refuses a link on the way.
constexpr const char* kLinkNotFollowed = "是其他用户的链接，不予跟随";

// Counterpart of DirectoryOf: "a/b" gives "b" and a bare name comes back whole. A trailing slash
// gives an empty name, which FollowLinks treats as the end of the walk.
std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The name is valid only while fd stays open in this process, because /proc/self/fd lists this
// process's open descriptors.
std::string OpenFileName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

namespace {

// Whether links lets the link lst in the folder dst be followed.
bool MayFollow(LinkRule links, const struct stat& lst, const struct stat& dst) {
    // own means the link belongs to the effective user. folderOwners means the link and its folder
    // have the same owner.
    const bool own = lst.st_uid == ::geteuid();
    const bool folderOwners = lst.st_uid == dst.st_uid;
    if (links == LinkRule::AsKernel) {
        // A folder counts as public and sticky only when both the sticky bit and the world-write
        // bit are set. Mode 01777 qualifies and 01775 does not, so AsKernel follows any link in a
        // 01775 folder.
        const bool publicSticky = (dst.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
        return own || folderOwners || !publicSticky;
    }
    // Protected follows another user's link only when that user also owns the folder and neither
    // group nor others may write it. A root-owned link in a root-owned 0755 folder passes, while
    // the same link in a 0775 folder does not.
    return own || (folderOwners && (dst.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

}  // namespace

bool FollowLinks(const std::string& path, std::string& target, LinkRule links, std::string* reason) {
    // at is the path being resolved. Each hop either returns it as the final target or replaces it
    // with the link's contents.
    std::string at = path;
    // The kernel's own limit of links in one lookup.
    for (int hop = 0; hop < 40; ++hop) {
        // The folder and the name in it are held open, so that what is checked is what is read.
        const std::string dir = DirectoryOf(at);
        // O_PATH opens the folder only for lookups and fstat, so no read permission on it is
        // needed.
        const int dfd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) {
            target = at;  // the caller's open tells why
            return true;
        }
        const std::string name = BaseOf(at);
        // O_PATH with O_NOFOLLOW opens the link itself rather than what it points to, so the fstat
        // below sees the link's own owner and type.
        const int lfd = name.empty() ? -1 : ::openat(dfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat lst {}, dst {};
        // Anything that is not a link here (a missing name, a file, a folder) ends the walk with
        // at as the target, which need not exist.
        if (lfd < 0 || ::fstat(lfd, &lst) != 0 || !S_ISLNK(lst.st_mode) || ::fstat(dfd, &dst) != 0) {
            if (lfd >= 0) ::close(lfd);
            ::close(dfd);
            target = at;
            return true;
        }
        ::close(dfd);
        if (!MayFollow(links, lst, dst)) {
            ::close(lfd);
            if (reason) *reason = kLinkNotFollowed;
            return false;
        }
        char to[4096];
        // With an empty name, readlinkat reads the link that lfd itself refers to. The link that
        // MayFollow checked is therefore the one read, even if the name was swapped in the
        // meantime.
        const ssize_t n = ::readlinkat(lfd, "", to, sizeof to);
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(lfd);
        // A result that fills the whole buffer may be truncated, so 4096 bytes or more is refused
        // as ENAMETOOLONG. An empty or failed read is refused with the read's own errno.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof to) {
            if (reason) *reason = ReadFailureReason(n < 0 ? err : ENAMETOOLONG);
            return false;
        }
        const std::string next(to, static_cast<size_t>(n));
        // A relative link is resolved against the folder that holds it. A link in "/a/b" to "../c"
        // gives "/a/b/../c", which the next hop splits again.
        at = next[0] == '/' ? next : dir + "/" + next;
    }
    // Forty hops without reaching something that is not a link, as with a link to itself, end as
    // ELOOP.
    if (reason) *reason = ReadFailureReason(ELOOP);
    return false;
}

AtomicFile::AtomicFile(std::string path, LinkRule links) : path_(std::move(path)), links_(links) {}

// Abort only acts on fd_ and tmpPath_, which Commit clears on success, so a committed file stays
// in place.
AtomicFile::~AtomicFile() { Abort(); }

// Records what failed, the path and the errno, then discards the temporary file, so callers can
// return its false directly.
bool AtomicFile::Fail(const std::string& what, int err, std::string reason) {
    error_ = what + ": " + path_;
    errno_ = err;
    // Without a reason of its own, the errno is worded by WriteFailureReason. With err 0 the
    // message carries no system text and the reason is the generic one for 0.
    reason_ = reason.empty() ? WriteFailureReason(err) : std::move(reason);
    if (err) error_ += ": " + std::string(std::strerror(err));
    Abort();
    return false;
}

bool AtomicFile::Open() {
    // A repeated Open first discards any earlier temporary file and clears the old error state.
    Abort();
    error_.clear();
    reason_.clear();
    errno_ = 0;
    // A link is followed as links allows: the file it names is replaced, the link stays a link.
    struct stat lst {};
    // Only a link at path_ itself is resolved here. path_ then becomes the final target, so the
    // rename in Commit replaces that file and not the link.
    if (::lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        std::string target, why;
        if (!FollowLinks(path_, target, links_, &why)) return Fail("link not followed", EPERM, why);
        path_ = target;
    }
    // Not followed again: a link put in its place from now on is replaced, never written through.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return Fail("not a regular file", 0, NotRegularFileReason(st.st_mode));
        // Root may write anything; the permission bits are the read-only mark that counts.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(path_.c_str(), W_OK) != 0)
            return Fail("file is read-only", EACCES);
        // The full 07777 mode, with the setuid, setgid and sticky bits, is kept for Commit to put
        // on the new file.
        haveMode_ = true;
        mode_ = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Fail("cannot inspect", errno);
    }
    // The template puts the temporary file in the target's own folder, so the rename in Commit
    // stays on one file system. mkostemp fills in the six X's and creates the file with mode 0600.
    std::string tmpl = TemporaryFileTemplate(path_);
    fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0) return Fail("cannot create temporary file", errno);
    // tmpPath_ is set only after the file was created, so Abort never unlinks a name this object
    // did not make.
    tmpPath_ = tmpl;
    synced_ = false;
    return true;
}

bool AtomicFile::Write(const void* data, size_t size) {
    if (fd_ < 0) return Fail("not open", 0);
    const char* p = static_cast<const char*>(data);
    // write may store fewer bytes than asked, so the loop continues from where it stopped, and
    // EINTR retries the same chunk.
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("write failed", errno);
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    // New bytes make an earlier Sync stale, so Commit will flush again.
    synced_ = false;
    return true;
}

bool AtomicFile::Sync() {
    if (fd_ < 0) return Fail("not open", 0);
    if (::fsync(fd_) != 0) return Fail("flush to disk failed", errno);
    synced_ = true;
    return true;
}

unsigned NewFileMode() {
    // umask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
    // gives 0666 & ~022 = 0644, and a mask of 077 gives 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

bool AtomicFile::Commit() {
    if (fd_ < 0) return Fail("not open", 0);
    // The order is flush, set the mode, close, then rename, so the target's name never points at
    // unflushed content or at mkostemp's 0600 mode.
    if (!synced_ && !Sync()) return false;
    // A new file gets the usual mode for the user's umask; a replaced one keeps its own.
    const mode_t mode = haveMode_ ? static_cast<mode_t>(mode_) : static_cast<mode_t>(NewFileMode());
    // fchmod on the still-open descriptor sets the mode of exactly the file that was written.
    if (::fchmod(fd_, mode) != 0) return Fail("cannot set permissions", errno);
    if (::close(fd_) != 0) {
        // fd_ is cleared before Fail, so Abort does not close the descriptor a second time but
        // still unlinks the temporary file.
        fd_ = -1;
        return Fail("close failed", errno);
    }
    fd_ = -1;
    // If the rename fails, tmpPath_ is still set, so Fail's Abort removes the temporary file and
    // the old target is left as it was.
    if (::rename(tmpPath_.c_str(), path_.c_str()) != 0) return Fail("rename failed", errno);
    // The name now belongs to the target, so it is forgotten and the destructor does not unlink
    // it.
    tmpPath_.clear();
    // Flushing the folder makes the new entry last through a crash. Its failure is not reported,
    // because the file is already in place.
    SyncDirectory(DirectoryOf(path_));
    return true;
}

void AtomicFile::Abort() {
    // Each part runs only once, because fd_ and tmpPath_ are reset after use.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tmpPath_.empty()) {
        ::unlink(tmpPath_.c_str());
        tmpPath_.clear();
    }
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error) {
    AtomicFile f(path);
    // && stops at the first failing step. That step has already aborted, and the destructor cleans
    // up whatever is left.
    const bool ok = f.Open() && f.Write(data, size) && f.Commit();
    if (!ok && error) *error = f.error();
    return ok;
}

ClosingFd::~ClosingFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// A reader's failure: error gets what failed, the path and the system's reason, reason the
// short Chinese one.
ReadStatus ReadFailed(const std::string& path, const char* what, int err, const std::string& why,
                      std::string* error, std::string* reason) {
    // The system text is added only for a nonzero err: "not a regular file: /x" has none.
    if (error) *error = std::string(what) + ": " + path + (err ? ": " + std::string(std::strerror(err)) : "");
    if (reason) *reason = why;
    return ReadStatus::Failed;
}

}  // namespace

ReadStatus OpenForReading(const std::string& path, int& fd, uint64_t& size, std::string* error,
                          std::string* reason, LinkRule links) {
    // fd and size are reset first, so a failed call leaves -1 and 0.
    fd = -1;
    size = 0;
    std::string at = path;
    std::string why;
    if (!FollowLinks(path, at, links, &why)) {
        if (error) *error = "link not followed: " + path;
        if (reason) *reason = why;
        return ReadStatus::Failed;
    }
    // A link put there since the check is not followed.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    // O_NONBLOCK: a FIFO would wait for a writer in open() for ever, a device may wait too.
    const int f = ::open(at.c_str(), flags);
    if (f < 0) {
        const int err = errno;
        if (error) *error = path + ": " + std::strerror(err);
        if (reason) *reason = ReadFailureReason(err);
        // Only ENOENT counts as Missing, including a missing folder on the way. EACCES, or ELOOP
        // from a link put in place after the check, is Failed.
        return err == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    }
    // fail closes the descriptor on every error after a successful open.
    auto fail = [&](const char* what, int err, const std::string& why) {
        ::close(f);
        return ReadFailed(path, what, err, why, error, reason);
    };
    struct stat st {};
    if (::fstat(f, &st) != 0) return fail("cannot inspect", errno, ReadFailureReason(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file", 0, NotRegularFileReason(st.st_mode));
    // Reads of a regular file wait for the disk as usual.
    const int fl = ::fcntl(f, F_GETFL);
    // O_NONBLOCK was only needed for the open. If F_GETFL fails, the flag stays set.
    if (fl >= 0 && (fl & O_NONBLOCK)) ::fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
    fd = f;
    // size is the size at fstat time. ReadWholeFile copes with the file growing or shrinking
    // later.
    size = static_cast<uint64_t>(st.st_size);
    return ReadStatus::Ok;
}

ReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* error,
                         std::string* reason) {
    out.clear();
    int fd = -1;
    uint64_t size = 0;
    const ReadStatus status = OpenForReading(path, fd, size, error, reason);
    if (status != ReadStatus::Ok) return status;
    auto fail = [&](const char* what, int err, const std::string& why) {
        ::close(fd);
        out.clear();
        return ReadFailed(path, what, err, why, error, reason);
    };
    try {
        // The vector is sized from fstat up front. A size too large to allocate is reported as a
        // failure with a fixed reason instead of letting the exception escape.
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return fail("file too large", 0, "文件过大");
    }
    size_t got = 0;
    for (;;) {
        // Once the expected bytes are in, further reads go through a small buffer and are appended
        // until read returns 0.
        if (got == out.size()) {
            // The file may have grown since fstat; read on until the end.
            uint8_t probe[4096];
            const ssize_t n = ::read(fd, probe, sizeof probe);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail("read failed", errno, ReadFailureReason(errno));
            if (n == 0) break;
            out.insert(out.end(), probe, probe + n);
            got = out.size();
            continue;
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("read failed", errno, ReadFailureReason(errno));
        }
        if (n == 0) {
            // A zero read before the expected size means the file shrank. If 100 bytes were
            // expected and 60 were read, the vector is cut to 60.
            out.resize(got);  // shrank meanwhile
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return ReadStatus::Ok;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to nothing counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // A missing file is not read-only. A file that has write bits but that access still refuses
    // counts as read-only, the same test Open applies.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::string WriteFailureReason(int err) {
    // Each errno without a wording of its own falls back to the system's text. 0 stands for a
    // failure that has no errno.
    switch (err) {
    case 0:
        return "写入失败";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case EROFS:
        return "文件系统只读";
    case ENOSPC:
        return "磁盘空间不足";
#ifdef EDQUOT
    case EDQUOT:
        return "超出磁盘配额";
#endif
    case ENOENT:
    case ENOTDIR:
        return "文件夹不存在";
    case EIO:
        return "磁盘读写错误";
    case EFBIG:
        return "文件超出大小限制";
    default:
        return std::strerror(err);
    }
}

std::string NotAFileReason(const std::string& path, LinkRule links) {
    struct stat lst {};
    // A path that cannot be looked up gives "", the same as a regular file.
    if (::lstat(path.c_str(), &lst) != 0) return "";
    if (!S_ISLNK(lst.st_mode)) return S_ISREG(lst.st_mode) ? "" : NotRegularFileReason(lst.st_mode);
    std::string target, why;
    // A link that may not be followed gives FollowLinks' own reason.
    if (!FollowLinks(path, target, links, &why)) return why;
    struct stat st {};
    // stat follows the link to see what it ends in, and a dangling link has a reason of its own.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return "是链接，所指的文件不存在";
        return ReadFailureReason(errno);
    }
    return S_ISREG(st.st_mode) ? "" : NotRegularFileReason(st.st_mode);
}

// For "/d/state", the template is "/d/state", then kTemporaryMarker, then "XXXXXX".
std::string TemporaryFileTemplate(const std::string& target) { return target + kTemporaryMarker + "XXXXXX"; }

bool IsTemporaryFileOf(const std::string& name, const std::vector<std::string>& targets) {
    // mkostemp's six characters replace the X's of the template.
    constexpr size_t kSuffix = 6;
    const std::string marker = kTemporaryMarker;
    for (const std::string& t : targets) {
        const std::string stem = t + marker;
        // Only a name exactly six characters longer than the stem and starting with it can match.
        // For target "a", "a" + marker + "Q3z9Kp" is accepted, but five or seven trailing
        // characters are not. An empty target never matches.
        if (t.empty() || name.size() != stem.size() + kSuffix || name.compare(0, stem.size(), stem) != 0) continue;
        bool random = true;
        // Only ASCII letters and digits are accepted in the six characters, so any other character
        // means the name was not made from the template.
        for (size_t i = stem.size(); i < name.size(); ++i) {
            const char c = name[i];
            random = random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        if (random) return true;
    }
    return false;
}

int RemoveStaleTemporaryFiles(const std::string& dir, const std::vector<std::string>& targets) {
    // An unreadable folder removes nothing and returns 0.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    // Names are all collected before closedir and removed afterwards, so unlinking does not
    // disturb the listing being read.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d))
        if (IsTemporaryFileOf(e->d_name, targets)) stale.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : stale) {
        const std::string path = dir + "/" + name;
        // Only plain files of this user: a link, a folder or another user's file of that name
        // in a folder others may write was not made by this user's writer.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // A failed unlink is skipped and not counted.
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

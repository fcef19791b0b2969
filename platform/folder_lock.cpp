#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_reasons.h"
#include "platform/lock_holders.h"
#include "platform/same_file.h"

DirectoryLock::~DirectoryLock() { Release(); }

namespace {

// Why a lock file that could not be opened cannot be used: what stands under its name, else
// the reason the create (nothing there) or the open (a file there) failed.
std::string LockOpenFailureReason(const std::string& path, int createErr, int openErr) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return WriteFailureReason(createErr);
    if (S_ISLNK(st.st_mode)) return "是链接，不是普通文件";
    if (!S_ISREG(st.st_mode)) return NotRegularFileReason(st.st_mode);
    if (st.st_uid != ::geteuid())
        return "属于另一个用户（uid " + std::to_string(static_cast<unsigned long>(st.st_uid)) + "），无法打开";
    return ReadFailureReason(openErr);
}

// Without waiting: a FIFO of the lock's name must not hold the start-up in open().
constexpr int kLockOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// flock(LOCK_EX | LOCK_NB) on fd, again when interrupted: 0, or the errno that refused it.
int TryLockExclusive(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// The holder writes its PID into its own lock file, so that a refused copy can tell a Varo
// from any other program holding the lock. Only into this user's file that is not marked
// read-only: another user's is never rewritten.
void WriteHolderPid(int fd, const struct stat& st) {
    if (st.st_uid != ::geteuid() || (st.st_mode & S_IWUSR) == 0) return;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text, static_cast<size_t>(n), 0);
}

// Who holds the lock on the file st was taken of. written: the PID in the lock file, where it
// is this user's own (no one else can have written it), else 0.
FolderLockHolder HolderOf(const struct stat& st, pid_t written, bool ofFolder) {
    FolderLockHolder h;
    h.ofFolder = ofFolder;
    const std::vector<pid_t> holders = FlockHolders(st);
    const std::string self = ProgramOf(::getpid());
    if (written > 0 && std::find(holders.begin(), holders.end(), written) != holders.end())
        h.pid = written;
    else if (!holders.empty())
        h.pid = holders.front();
    else if (written > 0 && ProcessRuns(written) && ProgramOf(written) == self)
        h.pid = written;  // the system tells no holder: the one that wrote it still runs
    h.program = ProgramOf(h.pid);
    // Any program may write its PID into the file it holds: a Varo is known by its program.
    h.varo = h.pid > 0 && !self.empty() && h.program == self;
    return h;
}

}  // namespace

DirectoryLock::Result DirectoryLock::Acquire(const std::string& dir, const std::string& name, bool lockFolder) {
    Release();
    reason_.clear();
    holder_ = {};
    const std::string path = dir + "/" + name;
    // Private: whoever may open the file may hold its lock, a read-only descriptor is enough.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kLockOpenFlags, 0600);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | kLockOpenFlags);
    const int createErr = errno;
    // A lock file that may only be read still locks (flock needs no write access).
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | kLockOpenFlags);
    if (fd < 0) {
        reason_ = LockOpenFailureReason(path, createErr, errno);
        return Result::Unavailable;
    }
    struct stat st {};
    const bool inspected = ::fstat(fd, &st) == 0;
    if (!inspected || !S_ISREG(st.st_mode)) {
        reason_ = inspected ? NotRegularFileReason(st.st_mode) : ReadFailureReason(errno);
        ::close(fd);
        return Result::Unavailable;
    }
    // One of ours from before, open to others: narrowed. Another user's stays as it is.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) == 0)
        st.st_mode &= ~static_cast<mode_t>(077);
    if (const int err = TryLockExclusive(fd); err != 0) {
        if (err == EWOULDBLOCK) holder_ = HolderOf(st, st.st_uid == ::geteuid() ? PidInLockFile(fd) : 0, false);
        ::close(fd);
        if (err == EWOULDBLOCK) return Result::Busy;
        reason_ = std::string("无法加锁：") + std::strerror(err);
        return Result::Unavailable;
    }
    if (lockFolder) {
        if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
            const int err = TryLockExclusive(dfd);
            if (err == 0) {
                folderFd_ = dfd;
            } else {
                // A holder whose lock file was removed or replaced, or any program that may
                // read the folder.
                struct stat dst {};
                if (err == EWOULDBLOCK && ::fstat(dfd, &dst) == 0) holder_ = HolderOf(dst, 0, true);
                ::close(dfd);
                if (err == EWOULDBLOCK) {
                    // Refused: the file this call made goes again, while no one else can hold
                    // it and only while its name still names it.
                    if (made && NamesOpenFile(path, fd)) ::unlink(path.c_str());
                    ::close(fd);
                    return Result::Busy;
                }
            }
        }
    }
    fd_ = fd;
    path_ = path;
    WriteHolderPid(fd, st);
    return Result::Held;
}

bool DirectoryLock::EnsureNameHeld() {
    if (fd_ < 0) return false;
    struct stat there {};
    if (::lstat(path_.c_str(), &there) == 0) return NamesOpenFile(path_, fd_);
    if (errno != ENOENT) return false;
    // Removed: a new file under the name, locked before the old one is let go.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | kLockOpenFlags, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (TryLockExclusive(fd) != 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    WriteHolderPid(fd, st);
    return true;
}

void DirectoryLock::Release() {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    if (fd_ < 0) return;
    ::close(fd_);  // the lock goes with the last descriptor of the open file
    fd_ = -1;
}

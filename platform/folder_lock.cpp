#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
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

}  // namespace

DirectoryLock::Result DirectoryLock::Acquire(const std::string& dir, const std::string& name, bool lockFolder) {
    Release();
    reason_.clear();
    const std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kLockOpenFlags, 0644);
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
    if (const int err = TryLockExclusive(fd); err != 0) {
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
                ::close(dfd);
                if (err == EWOULDBLOCK) {  // a holder whose lock file was removed or replaced
                    ::close(fd);
                    return Result::Busy;
                }
            }
        }
    }
    fd_ = fd;
    path_ = path;
    return Result::Held;
}

bool DirectoryLock::EnsureNameHeld() {
    if (fd_ < 0) return false;
    struct stat there {};
    if (::lstat(path_.c_str(), &there) == 0) return NamesOpenFile(path_, fd_);
    if (errno != ENOENT) return false;
    // Removed: a new file under the name, locked before the old one is let go.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | kLockOpenFlags, 0644);
    if (fd < 0) return false;
    if (TryLockExclusive(fd) != 0) {
        ::close(fd);
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    return true;
}

void DirectoryLock::Release() {
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
    if (fd_ < 0) return;
    ::close(fd_);  // the lock goes with the last descriptor of the open file
    fd_ = -1;
}

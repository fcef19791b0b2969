#include "platform/port_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/file_reasons.h"
#include "platform/lock_holders.h"
#include "platform/same_file.h"

namespace {

std::function<void(const std::string&)>& StaleLockHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::function<int(const std::string&, const std::string&)>& PutBackRename() {
    static std::function<int(const std::string&, const std::string&)> rename;
    return rename;
}

std::vector<std::string>& SystemFoldersForTest() {
    static std::vector<std::string> folders;
    return folders;
}

// Why the folder d cannot take the lock files, in short; "" when it can.
std::string FolderRefusal(const std::string& d) {
    if (d[0] != '/') return "不是绝对路径";
    struct stat st {};
    if (::stat(d.c_str(), &st) != 0) return errno == ENOENT ? "不存在" : ReadFailureReason(errno);
    if (!S_ISDIR(st.st_mode)) return "不是文件夹";
    if (::access(d.c_str(), R_OK | W_OK | X_OK) != 0) return "没有写入权限";
    return "";
}

// Our temporary files in the lock folder: kTempPrefix, the maker's PID, '.', six letters or
// digits (mkostemp's), so that one left by a process killed before linking it can be told.
constexpr const char* kTempPrefix = ".varo-lck.";

std::string TempTemplate(const std::string& dir) {
    return dir + "/" + kTempPrefix + std::to_string(::getpid()) + ".XXXXXX";
}

// A lock's text: its holder's PID in the ASCII form.
std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The maker's PID of a temporary of ours named name; 0 for a name of any other form.
pid_t TempMaker(const std::string& name) {
    const size_t prefix = std::strlen(kTempPrefix);
    if (name.compare(0, prefix, kTempPrefix) != 0) return 0;
    const size_t dot = name.find('.', prefix);
    if (dot == std::string::npos || dot == prefix || dot - prefix > 10 || name.size() != dot + 7) return 0;
    long long pid = 0;
    for (size_t i = prefix; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Whether our temporary open as fd, made by maker, may go: a lock left half-made holds
// nothing or its maker's lock text or the start of it. Anything else is another program's lock
// that a Varo moved aside and ended before it could put it back: it stays while its holder runs.
bool LeftForNothing(int fd, pid_t maker) {
    char held[16];
    const ssize_t n = ::pread(fd, held, sizeof held, 0);
    if (n < 0) return false;
    const std::string text = LockText(maker);
    if (static_cast<size_t>(n) <= text.size() && text.compare(0, static_cast<size_t>(n), held, static_cast<size_t>(n)) == 0)
        return true;
    const pid_t holder = PidInLockFile(fd);
    return holder > 0 && !ProcessRuns(holder);
}

// Removes the temporaries that processes of this user which no longer run left in dir
// (killed between making and linking one): plain files only, never a link or a folder.
void RemoveLeftTemporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::pair<std::string, pid_t>> left;
    while (const dirent* e = ::readdir(d)) {
        const pid_t maker = TempMaker(e->d_name);
        if (maker > 0 && maker != ::getpid() && !ProcessRuns(maker)) left.emplace_back(e->d_name, maker);
    }
    ::closedir(d);
    for (const auto& [name, maker] : left) {
        const std::string path = dir + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && LeftForNothing(fd, maker) &&
            NamesOpenFile(path, fd))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// Why a lock that changes under every look counts as in use.
std::string KeepsBeingReplaced(const std::string& path) { return "锁文件 " + path + " 不断被其他程序替换"; }

enum class Judged {
    InUse,         // a running holder's, or nothing that can be judged
    Removed,       // gone now: the name is free
    StaleNotOurs,  // stale, but this user may not remove it (another user's in a sticky folder)
};

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (PutBackRename()) return PutBackRename()(from, to);
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

// Puts the lock moved to aside back at path, never over what stands there now; true once it
// is back. Where the rename cannot be asked not to replace (flags this kernel or file system
// does not know), as a second name.
bool PutBack(const std::string& aside, const std::string& path) {
    if (RenameNoReplace(aside, path) == 0) return true;
    if (errno == EEXIST || ::link(aside.c_str(), path.c_str()) != 0) return false;
    ::unlink(aside.c_str());
    return true;
}

// Where a lock moved aside that cannot go back is kept: the lock's name, ".varo-moved." and
// the letters of the name it was moved to, which says whose it is and is no temporary of ours.
// Where no such name can be made it stays where it is (the temporaries' cleanup leaves a
// running holder's lock alone).
std::string KeepAside(const std::string& aside, const std::string& path) {
    const std::string kept = path + ".varo-moved." + aside.substr(aside.size() - 6);
    if (::link(aside.c_str(), kept.c_str()) != 0) return aside;
    ::unlink(aside.c_str());
    return kept;
}

// Removes the stale lock at path that was judged as st: that very file, never one another
// program put there since. It is moved aside first (over a temporary of ours), so that what
// was moved can be told before anything is removed; a newer lock moved by mistake goes back.
// Retry: what stands at path now must be judged afresh. KeptAside: a newer lock that could
// not go back; kept names where it is now.
enum class Removal { Removed, NotOurs, Retry, KeptAside };

Removal RemoveStale(const std::string& path, const struct stat& st, std::string& kept) {
    if (StaleLockHook()) StaleLockHook()(path);
    std::string aside = TempTemplate(FolderOf(path));
    const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
    struct stat now {};
    if (fd < 0) {
        // No file can be made here, so none can be removed either.
        return ::lstat(path.c_str(), &now) == 0 && SameFile(now, st) ? Removal::NotOurs : Removal::Retry;
    }
    ::close(fd);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        const int err = errno;
        ::unlink(aside.c_str());
        if (err == ENOENT) return Removal::Removed;  // gone meanwhile
        return ::lstat(path.c_str(), &now) == 0 && SameFile(now, st) ? Removal::NotOurs : Removal::Retry;
    }
    if (::lstat(aside.c_str(), &now) == 0 && SameFile(now, st)) {
        ::unlink(aside.c_str());
        return Removal::Removed;
    }
    // Another program's lock, put there since the look: back under its name. Where a third
    // one took the name meanwhile it is never deleted, its holder may run.
    if (PutBack(aside, path)) return Removal::Retry;
    kept = KeepAside(aside, path);
    return Removal::KeptAside;
}

// The lock that stands at path. A running holder's (kill answers, or refuses, and it is no
// zombie), a link, a file of another kind and one whose holder cannot be read mean in use
// and are never touched; why then names the file and what stands there or who holds it. The
// lock of a process that no longer runs is stale: removed where the folder allows it, else
// kept and ignored. A lock replaced or removed meanwhile is judged again.
Judged JudgeLock(const std::string& path, std::string& why) {
    for (int look = 0; look < 5; ++look) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT) return Judged::Removed;
            struct stat lst {};
            why = "锁文件 " + path +
                  (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) ? " 是链接，不是普通文件"
                                                                           : " 无法读取：" + ReadFailureReason(err));
            return Judged::InUse;
        }
        struct stat st {};
        const bool inspected = ::fstat(fd, &st) == 0;
        const pid_t pid = inspected && S_ISREG(st.st_mode) ? PidInLockFile(fd) : 0;
        ::close(fd);
        if (pid <= 0) {
            why = "锁文件 " + path +
                  (!inspected ? " 无法读取" : S_ISREG(st.st_mode) ? " 中没有 PID" : " " + NotRegularFileReason(st.st_mode));
            return Judged::InUse;
        }
        if (ProcessRuns(pid)) {
            why = pid == ::getpid() ? "" : "锁文件 " + path + "，" + HolderText(pid);
            return Judged::InUse;
        }
        std::string kept;
        switch (RemoveStale(path, st, kept)) {
        case Removal::Removed: return Judged::Removed;
        case Removal::NotOurs: return Judged::StaleNotOurs;
        case Removal::Retry: break;
        case Removal::KeptAside:
            why = KeepsBeingReplaced(path) + "，移开的锁文件留在 " + kept;
            return Judged::InUse;
        }
    }
    why = KeepsBeingReplaced(path);
    return Judged::InUse;
}

}  // namespace

std::string PortLockFolder() {
    const char* own = std::getenv(kPortLockFolderVariable);
    const std::string refused = own && own[0] ? FolderRefusal(own) : "";
    if (own && own[0] && refused.empty()) return own;
    // The lock folders of the UUCP convention; the first usable one is taken.
    static const std::vector<std::string> kSystem = {"/var/lock",       "/etc/locks", "/var/spool/locks",
                                                     "/var/spool/uucp", "/tmp",       "/var/tmp",
                                                     "/var/lock/lockdev", "/run/lock"};
    std::string system;
    for (const std::string& d : SystemFoldersForTest().empty() ? kSystem : SystemFoldersForTest())
        if (FolderRefusal(d).empty()) {
            system = d;
            break;
        }
    // A folder named for tests that is not taken would meet other users' locks unnoticed.
    if (!refused.empty())
        std::fprintf(stderr, "varo: %s（%s）%s，%s\n", kPortLockFolderVariable, own, refused.c_str(),
                     system.empty() ? "也没有可用的系统锁文件夹" : ("串口锁文件放在 " + system).c_str());
    return system;
}

std::string PortLockFileName(const std::string& path) {
    std::string real = path;
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        real = r;
        std::free(r);
    }
    std::string name = real.rfind("/dev/", 0) == 0 ? real.substr(5) : real.substr(real.find_last_of('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

PortLock::Result PortLock::Take(const std::string& path, std::string& why) {
    Release();
    why.clear();
    const std::string dir = FolderOf(path);
    RemoveLeftTemporaries(dir);
    const std::string text = LockText(::getpid());
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string tmp = TempTemplate(dir);
        const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) return Result::NoneOfOurs;
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                             ::fchmod(fd, 0644) == 0;
        const int linked = written ? ::link(tmp.c_str(), path.c_str()) : -1;
        const int err = errno;
        ::unlink(tmp.c_str());
        if (linked == 0) {
            path_ = path;
            fd_ = fd;
            return Result::Ours;
        }
        ::close(fd);
        if (!written || err != EEXIST) return Result::NoneOfOurs;
        switch (JudgeLock(path, why)) {
        case Judged::InUse: return Result::InUse;
        case Judged::StaleNotOurs: return Result::NoneOfOurs;
        case Judged::Removed: break;  // again: another program may be quicker
        }
    }
    why = KeepsBeingReplaced(path);
    return Result::InUse;
}

void PortLock::Release() {
    if (fd_ < 0) return;
    if (NamesOpenFile(path_, fd_)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

void SetStaleLockHookForTest(std::function<void(const std::string&)> hook) { StaleLockHook() = std::move(hook); }

void SetPutBackRenameForTest(std::function<int(const std::string&, const std::string&)> rename) {
    PutBackRename() = std::move(rename);
}

void SetSystemLockFoldersForTest(std::vector<std::string> folders) { SystemFoldersForTest() = std::move(folders); }

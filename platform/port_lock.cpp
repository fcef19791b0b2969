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

bool UsableFolder(const char* d) {
    struct stat st {};
    return ::stat(d, &st) == 0 && S_ISDIR(st.st_mode) && ::access(d, R_OK | W_OK | X_OK) == 0;
}

// Our temporary files in the lock folder: kTempPrefix, the maker's PID, '.', six letters or
// digits (mkostemp's), so that one left by a process killed before linking it can be told.
constexpr const char* kTempPrefix = ".varo-lck.";

std::string TempTemplate(const std::string& dir) {
    return dir + "/" + kTempPrefix + std::to_string(::getpid()) + ".XXXXXX";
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

// Removes the temporaries that processes of this user which no longer run left in dir
// (killed between making and linking one): plain files only, never a link or a folder.
void RemoveLeftTemporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> left;
    while (const dirent* e = ::readdir(d)) {
        const pid_t maker = TempMaker(e->d_name);
        if (maker > 0 && maker != ::getpid() && !ProcessRuns(maker)) left.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : left) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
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

// Removes the stale lock at path that was judged as st: that very file, never one another
// program put there since. It is moved aside first (over a temporary of ours), so that what
// was moved can be told before anything is removed; a newer lock moved by mistake goes back.
// Retry: what stands at path now must be judged afresh.
enum class Removal { Removed, NotOurs, Retry };

Removal RemoveStale(const std::string& path, const struct stat& st) {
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
    // Another program's lock, put there since the look: back under its name, unless a third
    // one took the name meanwhile (where the file system cannot rename without replacing,
    // as a second name).
    if (RenameNoReplace(aside, path) != 0 && errno == EINVAL) (void)!::link(aside.c_str(), path.c_str());
    ::unlink(aside.c_str());  // what is left of it here
    return Removal::Retry;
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
        switch (RemoveStale(path, st)) {
        case Removal::Removed: return Judged::Removed;
        case Removal::NotOurs: return Judged::StaleNotOurs;
        case Removal::Retry: break;
        }
    }
    why = KeepsBeingReplaced(path);
    return Judged::InUse;
}

}  // namespace

std::string PortLockFolder() {
    if (const char* own = std::getenv(kPortLockFolderVariable); own && own[0] == '/' && UsableFolder(own))
        return own;
    // The lock folders of the UUCP convention; the first usable one is taken.
    static const std::vector<std::string> kSystem = {"/var/lock",       "/etc/locks", "/var/spool/locks",
                                                     "/var/spool/uucp", "/tmp",       "/var/tmp",
                                                     "/var/lock/lockdev", "/run/lock"};
    for (const std::string& d : SystemFoldersForTest().empty() ? kSystem : SystemFoldersForTest())
        if (UsableFolder(d.c_str())) return d;
    return "";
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
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string tmp = TempTemplate(dir);
        const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) return Result::NoneOfOurs;
        const bool written = ::write(fd, text, 11) == 11 && ::fchmod(fd, 0644) == 0;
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

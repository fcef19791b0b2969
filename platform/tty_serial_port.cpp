#include "platform/tty_serial_port.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/lock_holders.h"
#include "platform/same_file.h"
namespace {

// A refusal to open means "held by someone else" or "not allowed"; ask the system first so
// that the operator is told the right thing.
SerialOpenError ProbeAccess(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == EACCES ? SerialOpenError::NoPermission
                                                                : SerialOpenError::Gone;
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return errno == EACCES || errno == EPERM ? SerialOpenError::NoPermission
                                                 : SerialOpenError::Gone;
    return SerialOpenError::None;
}

bool UsableFolder(const char* d) {
    struct stat st {};
    return ::stat(d, &st) == 0 && S_ISDIR(st.st_mode) && ::access(d, R_OK | W_OK | X_OK) == 0;
}

// The lock folders of the UUCP convention; the first usable one is taken. The environment may
// name another (tests on a shared machine): only an absolute folder that takes files, so that
// the lock is never left out.
std::string LockFolder() {
    if (const char* own = std::getenv(TtySerialPort::kLockFolderVariable); own && own[0] == '/' && UsableFolder(own))
        return own;
    static const char* const kDirs[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
                                        "/var/spool/uucp", "/tmp", "/var/tmp",
                                        "/var/lock/lockdev", "/run/lock"};
    for (const char* d : kDirs)
        if (UsableFolder(d)) return d;
    return "";
}

std::function<void(const std::string&)>& StaleLockHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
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

// Why a lock that changes under every look counts as in use.
std::string KeepsBeingReplaced(const std::string& path) { return "锁文件 " + path + " 不断被其他程序替换"; }

enum class Judged {
    InUse,         // a running holder's, or nothing that can be judged
    Removed,       // gone now: the name is free
    StaleNotOurs,  // stale, but this user may not remove it (another user's in a sticky folder)
};

// Removes the stale lock at path that was judged as st: that very file, never one another
// program put there since. It is moved aside first (over a temporary of ours), so that what
// was moved can be told before anything is removed; a newer lock moved by mistake goes back.
// Retry: what stands at path now must be judged afresh.
enum class Removal { Removed, NotOurs, Retry };

Removal RemoveStale(const std::string& path, const struct stat& st) {
    if (StaleLockHook()) StaleLockHook()(path);
    std::string aside = TempTemplate(DirectoryOf(path));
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
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0 && errno == EINVAL)
        (void)!::link(aside.c_str(), path.c_str());
    ::unlink(aside.c_str());  // what is left of it here
    return Removal::Retry;
}

// The lock that stands at path. A running holder's (kill answers, or refuses, and it is no
// zombie), a link, a file of another kind and one whose holder cannot be read mean in use
// and are never touched; why (if given) then names the file and what stands there or who
// holds it. The lock of a process that no longer runs is stale: removed where the folder
// allows it, else kept and ignored. A lock replaced or removed meanwhile is judged again.
Judged JudgeLock(const std::string& path, std::string* why) {
    for (int look = 0; look < 5; ++look) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT) return Judged::Removed;
            struct stat lst {};
            if (why)
                *why = "锁文件 " + path +
                       (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) ? " 是链接，不是普通文件"
                                                                                : " 无法读取：" + ReadFailureReason(err));
            return Judged::InUse;
        }
        struct stat st {};
        const bool inspected = ::fstat(fd, &st) == 0;
        const pid_t pid = inspected && S_ISREG(st.st_mode) ? PidInLockFile(fd) : 0;
        ::close(fd);
        if (pid <= 0) {
            if (why)
                *why = "锁文件 " + path +
                       (!inspected ? " 无法读取" : S_ISREG(st.st_mode) ? " 中没有 PID" : " " + NotRegularFileReason(st.st_mode));
            return Judged::InUse;
        }
        if (ProcessRuns(pid)) {
            if (why) *why = pid == ::getpid() ? "" : "锁文件 " + path + "，" + HolderText(pid);
            return Judged::InUse;
        }
        switch (RemoveStale(path, st)) {
        case Removal::Removed: return Judged::Removed;
        case Removal::NotOurs: return Judged::StaleNotOurs;
        case Removal::Retry: break;
        }
    }
    if (why) *why = KeepsBeingReplaced(path);
    return Judged::InUse;
}

struct TakenLock {
    enum Result {
        Ours,        // fd is our lock file
        NoneOfOurs,  // none can be made (a stale one that may not be removed, a folder that
                     // takes no file): the descriptor's own locks still keep others out
        InUse,       // another program holds the port
    } result;
    int fd = -1;
};

// Takes the lock file at path, holding this process's PID in the ASCII form: written whole
// aside and linked into place, so that no one reads a half-written lock. Our lock's
// descriptor stays open, so that the file stays known for what it is until it is removed.
// When in use, why (if given) says what holds it.
TakenLock TakeLockFile(const std::string& path, std::string* why) {
    const std::string dir = DirectoryOf(path);
    RemoveLeftTemporaries(dir);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string tmp = TempTemplate(dir);
        const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) return {TakenLock::NoneOfOurs};
        const bool written = ::write(fd, text, 11) == 11 && ::fchmod(fd, 0644) == 0;
        const int linked = written ? ::link(tmp.c_str(), path.c_str()) : -1;
        const int err = errno;
        ::unlink(tmp.c_str());
        if (linked == 0) return {TakenLock::Ours, fd};
        ::close(fd);
        if (!written || err != EEXIST) return {TakenLock::NoneOfOurs};
        switch (JudgeLock(path, why)) {
        case Judged::InUse: return {TakenLock::InUse};
        case Judged::StaleNotOurs: return {TakenLock::NoneOfOurs};
        case Judged::Removed: break;  // again: another program may be quicker
        }
    }
    if (why) *why = KeepsBeingReplaced(path);
    return {TakenLock::InUse};
}

// Removes the lock taken as fd at path, only while path still is that file.
void ReleaseLockFile(const std::string& path, int fd) {
    if (fd < 0) return;
    if (NamesOpenFile(path, fd)) ::unlink(path.c_str());
    ::close(fd);
}

// What the last refused Open of each path found holding it (see PortInUseDetail).
std::mutex g_InUseMutex;
std::map<std::string, std::string> g_InUseDetails;

void NoteInUse(const std::string& path, const std::string& detail) {
    const std::lock_guard<std::mutex> lock(g_InUseMutex);
    if (detail.empty())
        g_InUseDetails.erase(path);
    else
        g_InUseDetails[path] = detail;
}

}  // namespace

std::string PortInUseDetail(const std::string& path) {
    const std::lock_guard<std::mutex> lock(g_InUseMutex);
    const auto it = g_InUseDetails.find(path);
    return it == g_InUseDetails.end() ? "" : it->second;
}

void TtySerialPort::SetStaleLockHookForTest(std::function<void(const std::string&)> hook) {
    StaleLockHook() = std::move(hook);
}

std::string TtySerialPort::LockFileName(const std::string& path) {
    // A link (/dev/serial/by-id/...) meets the other programs at the device it leads to.
    std::string real = path;
    if (char* r = ::realpath(path.c_str(), nullptr)) {
        real = r;
        std::free(r);
    }
    std::string name = real.rfind("/dev/", 0) == 0 ? real.substr(5) : real.substr(real.find_last_of('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

namespace {

// A line that polls as hung up (or broken) is dead; a readable line that merely had nothing
// to read (another read took it first) is not.
bool LineHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

TtySerialPort::TtySerialPort() : gather_(std::make_unique<QTimer>()), release_(std::make_unique<QTimer>()) {
    gather_->setSingleShot(true);
    gather_->setTimerType(Qt::PreciseTimer);
    QObject::connect(gather_.get(), &QTimer::timeout, gather_.get(), [this] { OnGatherTimeout(); });
    release_->setSingleShot(true);
    release_->setInterval(0);
    QObject::connect(release_.get(), &QTimer::timeout, release_.get(), [this] {
        if (fd_ >= 0) DeliverHeld();
    });
}

TtySerialPort::~TtySerialPort() { Close(); }

SerialOpenError TtySerialPort::Open(const std::string& path) {
    Close();
    path_ = path;
    NoteInUse(path, "");
    if (const SerialOpenError pre = ProbeAccess(path); pre != SerialOpenError::None) return pre;

    std::string lockPath;
    int lockFd = -1;
    if (const std::string dir = lockFolder_.empty() ? LockFolder() : lockFolder_; !dir.empty()) {
        lockPath = dir + "/" + LockFileName(path);
        std::string why;
        const TakenLock taken = TakeLockFile(lockPath, &why);
        if (taken.result == TakenLock::InUse) {
            NoteInUse(path, why);
            return SerialOpenError::InUse;
        }
        lockFd = taken.fd;
    }
    // Given up on every way out below, unless the port opens.
    struct LockGuard {
        const std::string& path;
        int& fd;
        ~LockGuard() { ReleaseLockFile(path, fd); }
    } guard{lockPath, lockFd};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV: return SerialOpenError::Gone;
        // Access was checked above, so a refusal now means the port is locked or exclusive.
        case EBUSY:
        case EACCES:
        case EPERM: return SerialOpenError::InUse;
        default: return SerialOpenError::Other;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // The program holding the device, where the system tells.
        struct stat st {};
        const std::vector<pid_t> holders = ::fstat(fd, &st) == 0 ? FlockHolders(st) : std::vector<pid_t>{};
        if (!holders.empty() && holders[0] != ::getpid()) NoteInUse(path, HolderText(holders[0]));
        ::close(fd);
        return SerialOpenError::InUse;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return SerialOpenError::Other;
    }
    auto saved = std::make_unique<termios>(t);
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B115200) != 0 || ::cfsetospeed(&t, B115200) != 0 ||
        ::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return SerialOpenError::Other;
    }
    // Others (not root) can no longer open it; the lock file and flock cover the rest.
    ::ioctl(fd, TIOCEXCL);
    ::tcflush(fd, TCIOFLUSH);

    fd_ = fd;
    lockPath_ = lockPath;
    lockFd_ = std::exchange(lockFd, -1);
    saved_ = std::move(saved);
    lastData_ = {};
    reader_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(reader_.get(), &QSocketNotifier::activated, reader_.get(), [this] { OnReadable(); });
    writer_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writer_->setEnabled(false);
    QObject::connect(writer_.get(), &QSocketNotifier::activated, writer_.get(), [this] { OnWritable(); });
    return SerialOpenError::None;
}

void TtySerialPort::Close() {
    gather_->stop();
    release_->stop();
    gathering_ = false;
    held_.clear();
    if (fd_ < 0) return;
    if (!out_.empty()) FlushWrites();  // one last try, never waiting
    out_.clear();
    // The notifiers stay (disabled) until the next Open: a handler inside their signal may close.
    reader_->setEnabled(false);
    writer_->setEnabled(false);
    if (saved_) ::tcsetattr(fd_, TCSANOW, saved_.get());
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    saved_.reset();
    ReleaseLockFile(lockPath_, std::exchange(lockFd_, -1));
}

void TtySerialPort::DiscardBuffers() {
    if (fd_ < 0) return;
    // Input only: frames written just before must still leave.
    held_.clear();
    release_->stop();
    StopGathering();
    ::tcflush(fd_, TCIFLUSH);
}

void TtySerialPort::StopGathering() {
    if (!gathering_) return;
    gather_->stop();
    gathering_ = false;
    reader_->setEnabled(true);
}

void TtySerialPort::EndGathering() {
    StopGathering();
    std::vector<uint8_t> before;
    ReadAvailable(before, false);  // a dead line is reported by the reader
    if (!before.empty()) {
        held_.push_back(std::move(before));
        release_->start();
    }
}

void TtySerialPort::Write(std::span<const uint8_t> bytes) {
    if (fd_ < 0 || bytes.empty()) return;
    // A reply to these bytes must begin a chunk: what came before them is kept apart, and
    // what comes after is judged anew.
    EndGathering();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    FlushWrites();
}

void TtySerialPort::FlushWrites() {
    size_t done = 0;
    while (done < out_.size()) {
        const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) done = out_.size();  // the line is gone
        break;
    }
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(done));
    writer_->setEnabled(!out_.empty());
}

void TtySerialPort::OnWritable() {
    if (fd_ >= 0) FlushWrites();
}

bool TtySerialPort::ReadAvailable(std::vector<uint8_t>& out, bool fromNotifier) {
    uint8_t buf[4096];
    const size_t before = out.size();
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
            // A tty hands over all it holds at once: a short read emptied it.
            if (static_cast<size_t>(n) < sizeof buf) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // A tty reads 0 when empty, also once hung up.
        if (n == 0) return !(fromNotifier && out.size() == before && LineHungUp(fd_));
        return false;  // EIO: the other side went away
    }
}

void TtySerialPort::Deliver(const std::vector<uint8_t>& data) {
    lastData_ = std::chrono::steady_clock::now();
    EmitReceived(std::span<const uint8_t>(data));
}

bool TtySerialPort::DeliverHeld() {
    while (!held_.empty()) {
        if (fd_ < 0) {
            held_.clear();
            break;
        }
        const std::vector<uint8_t> chunk = std::move(held_.front());
        held_.pop_front();
        Deliver(chunk);
    }
    return fd_ >= 0;
}

void TtySerialPort::OnReadable() {
    if (fd_ < 0 || !DeliverHeld()) return;
    const auto since = std::chrono::steady_clock::now() - lastData_;
    if (!ReplyAwaited() && since < std::chrono::milliseconds(kReadGatherMs)) {
        // Bytes hard on the heels of the last and no reply on its way: gather them for the
        // rest of the period instead of waking for every piece.
        reader_->setEnabled(false);
        gathering_ = true;
        const auto left = std::chrono::milliseconds(kReadGatherMs) - since;
        gather_->start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        return;
    }
    std::vector<uint8_t> data;
    const bool alive = ReadAvailable(data, true);
    if (!data.empty()) Deliver(data);
    if (!alive) HangUp();
}

void TtySerialPort::OnGatherTimeout() {
    gathering_ = false;
    if (fd_ < 0 || !DeliverHeld()) return;
    std::vector<uint8_t> data;
    const bool alive = ReadAvailable(data, false);
    if (!data.empty() && !ReplyAwaited()) {
        gathering_ = true;
        gather_->start(kReadGatherMs);  // a stream: read it once a period
    } else {
        reader_->setEnabled(true);  // quiet again, or a reply on its way: every byte at once
    }
    if (!data.empty()) Deliver(data);
    if (!alive) HangUp();
}

void TtySerialPort::HangUp() {
    if (fd_ < 0) return;
    Close();
    EmitEvent(SerialEvent::HangUp);
}

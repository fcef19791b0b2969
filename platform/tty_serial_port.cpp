#include "platform/tty_serial_port.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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

// The lock folders of the UUCP convention; the first usable one is taken.
std::string LockFolder() {
    static const char* const kDirs[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
                                        "/var/spool/uucp", "/tmp", "/var/tmp",
                                        "/var/lock/lockdev", "/run/lock"};
    for (const char* d : kDirs) {
        struct stat st {};
        if (::stat(d, &st) == 0 && S_ISDIR(st.st_mode) && ::access(d, R_OK | W_OK | X_OK) == 0) return d;
    }
    return "";
}

// A lock file's holder: the PID on its first line, in the ASCII form ("%10d\n") or in the
// form of Qt's lock files (the PID, then the program's and the host's names); 0 when the
// first line is no PID.
pid_t LockHolder(int fd) {
    char buf[64];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    ssize_t i = 0;
    while (i < n && buf[i] == ' ') ++i;
    long long pid = 0;
    int digits = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        if (++digits > 10) return 0;
        pid = pid * 10 + (buf[i] - '0');
    }
    if (digits == 0 || pid <= 0 || pid > INT_MAX || (i < n && buf[i] != '\n')) return 0;
    return static_cast<pid_t>(pid);
}

enum class Judged {
    InUse,         // a running holder's, or nothing that can be judged
    Removed,       // gone now: the name is free
    StaleNotOurs,  // stale, but this user may not remove it (another user's in a sticky folder)
};

// The lock that stands at path. A running holder's (kill answers, or refuses), a link, a
// file of another kind and one whose holder cannot be read mean in use and are never
// touched. The lock of a process that no longer runs is stale: removed where the folder
// allows it (that very file, not one put there meanwhile), else kept and ignored.
Judged JudgeLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Judged::Removed : Judged::InUse;
    Judged judged = Judged::InUse;
    struct stat st {}, now {};
    const pid_t pid = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? LockHolder(fd) : 0;
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
        judged = Judged::StaleNotOurs;
        if (::lstat(path.c_str(), &now) == 0 && SameFile(now, st) &&
            ::unlink(path.c_str()) == 0)
            judged = Judged::Removed;
    }
    ::close(fd);
    return judged;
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
TakenLock TakeLockFile(const std::string& path) {
    const std::string dir = path.substr(0, path.find_last_of('/'));
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string tmp = dir + "/.varo-lck.XXXXXX";
        const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) return {TakenLock::NoneOfOurs};
        const bool written = ::write(fd, text, 11) == 11 && ::fchmod(fd, 0644) == 0;
        const int linked = written ? ::link(tmp.c_str(), path.c_str()) : -1;
        const int err = errno;
        ::unlink(tmp.c_str());
        if (linked == 0) return {TakenLock::Ours, fd};
        ::close(fd);
        if (!written || err != EEXIST) return {TakenLock::NoneOfOurs};
        switch (JudgeLock(path)) {
        case Judged::InUse: return {TakenLock::InUse};
        case Judged::StaleNotOurs: return {TakenLock::NoneOfOurs};
        case Judged::Removed: break;  // again: another program may be quicker
        }
    }
    return {TakenLock::InUse};
}

// Removes the lock taken as fd at path, only while path still is that file.
void ReleaseLockFile(const std::string& path, int fd) {
    if (fd < 0) return;
    if (NamesOpenFile(path, fd)) ::unlink(path.c_str());
    ::close(fd);
}

}  // namespace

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
    if (const SerialOpenError pre = ProbeAccess(path); pre != SerialOpenError::None) return pre;

    std::string lockPath;
    int lockFd = -1;
    if (const std::string dir = lockFolder_.empty() ? LockFolder() : lockFolder_; !dir.empty()) {
        lockPath = dir + "/" + LockFileName(path);
        const TakenLock taken = TakeLockFile(lockPath);
        if (taken.result == TakenLock::InUse) return SerialOpenError::InUse;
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

#include "platform/tty_serial_port.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/lock_holders.h"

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
    inUse_.clear();
    if (const SerialOpenError pre = ProbeAccess(path); pre != SerialOpenError::None) return pre;

    if (const std::string dir = lockFolder_.empty() ? PortLockFolder() : lockFolder_; !dir.empty()) {
        if (lock_.Take(dir + "/" + PortLockFileName(path), inUse_) == PortLock::Result::InUse)
            return SerialOpenError::InUse;
    }
    // Given up on every way out below, unless the port opens.
    struct ReleaseUnlessOpen {
        TtySerialPort& port;
        ~ReleaseUnlessOpen() {
            if (port.fd_ < 0) port.lock_.Release();
        }
    } guard{*this};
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
        if (!holders.empty() && holders[0] != ::getpid()) inUse_ = HolderText(holders[0]);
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
    lock_.Release();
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

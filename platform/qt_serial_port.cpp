#include "platform/qt_serial_port.h"

#include <QEvent>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QSerialPort reports both "held by someone else" and "not allowed" as PermissionError;
// ask the system first so that the operator is told the right thing.
SerialOpenError ProbeAccess(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == EACCES ? SerialOpenError::NoPermission
                                                                : SerialOpenError::Gone;
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return errno == EACCES || errno == EPERM ? SerialOpenError::NoPermission
                                                 : SerialOpenError::Gone;
    return SerialOpenError::None;
}

// Turns the activations of Qt's read notifier into calls of ours; Qt itself no longer reads.
class ReadFilter : public QObject {
public:
    explicit ReadFilter(std::function<void()> onReadable) : onReadable_(std::move(onReadable)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::SockAct) {
            onReadable_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onReadable_;
};

}  // namespace

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>()), gather_(std::make_unique<QTimer>()) {
    gather_->setSingleShot(true);
    gather_->setTimerType(Qt::PreciseTimer);
    QObject::connect(gather_.get(), &QTimer::timeout, gather_.get(), [this] { OnGatherTimeout(); });
    QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(), [this] { OnReadyRead(); });
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                     [this](QSerialPort::SerialPortError e) { OnError(static_cast<int>(e)); });
}

QtSerialPort::~QtSerialPort() {
    // No events from a port that is going away.
    port_->disconnect();
    gather_->stop();
    Close();
}

SerialOpenError QtSerialPort::Open(const std::string& path) {
    Close();
    path_ = path;
    if (const SerialOpenError pre = ProbeAccess(path); pre != SerialOpenError::None) return pre;

    port_->setPortName(QString::fromStdString(path));
    if (!port_->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError e = port_->error();
        port_->clearError();
        switch (e) {
        case QSerialPort::DeviceNotFoundError: return SerialOpenError::Gone;
        // Access was checked above, so a refusal now means the port is locked or exclusive.
        case QSerialPort::PermissionError: return SerialOpenError::InUse;
        default: return SerialOpenError::Other;
        }
    }
    const bool ok = port_->setBaudRate(QSerialPort::Baud115200) &&
                    port_->setDataBits(QSerialPort::Data8) &&
                    port_->setParity(QSerialPort::NoParity) &&
                    port_->setStopBits(QSerialPort::OneStop) &&
                    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        port_->close();
        port_->clearError();
        return SerialOpenError::Other;
    }
    port_->clear(QSerialPort::AllDirections);
    TakeOverReading();
    return SerialOpenError::None;
}

bool QtSerialPort::TakeOverReading() {
    notifier_ = nullptr;
    for (QSocketNotifier* n : port_->findChildren<QSocketNotifier*>()) {
        if (n->type() == QSocketNotifier::Read && n->socket() == port_->handle()) notifier_ = n;
    }
    if (!notifier_) return false;  // Qt reads and signals readyRead as before
    if (!filter_) filter_ = std::make_unique<ReadFilter>([this] { OnReadable(); });
    notifier_->installEventFilter(filter_.get());
    return true;
}

bool QtSerialPort::ReadAvailable(QByteArray& out, bool fromNotifier) {
    const int fd = static_cast<int>(port_->handle());
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<qsizetype>(n));
            // A tty hands over all it holds at once: a short read emptied it.
            if (static_cast<size_t>(n) < sizeof buf) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        // A tty reads 0 when empty, also once hung up: only a readable line that has
        // nothing to give is dead.
        if (n == 0) return !(fromNotifier && out.isEmpty());
        return false;  // EIO: the other side went away
    }
}

void QtSerialPort::Deliver(const QByteArray& data) {
    lastData_ = std::chrono::steady_clock::now();
    EmitReceived(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                          static_cast<size_t>(data.size())));
}

void QtSerialPort::OnReadable() {
    if (!port_->isOpen()) return;
    const auto since = std::chrono::steady_clock::now() - lastData_;
    if (since < std::chrono::milliseconds(kReadGatherMs)) {
        // Bytes hard on the heels of the last: gather them for the rest of the period
        // instead of waking for every piece.
        notifier_->setEnabled(false);
        const auto left = std::chrono::milliseconds(kReadGatherMs) - since;
        gather_->start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        return;
    }
    QByteArray data;
    const bool alive = ReadAvailable(data, true);
    if (!data.isEmpty()) Deliver(data);
    if (!alive) HangUp();
}

void QtSerialPort::OnGatherTimeout() {
    if (!port_->isOpen() || !notifier_) return;
    QByteArray data;
    const bool alive = ReadAvailable(data, false);
    if (data.isEmpty()) {
        notifier_->setEnabled(true);  // quiet again: wait for the next byte
    } else {
        gather_->start(kReadGatherMs);  // a stream: read it once a period
        Deliver(data);
    }
    if (!alive) HangUp();
}

void QtSerialPort::HangUp() {
    if (!port_->isOpen()) return;
    Close();
    EmitEvent(SerialEvent::HangUp);
}

bool QtSerialPort::IsOpen() const { return port_->isOpen(); }

void QtSerialPort::Close() {
    gather_->stop();
    if (notifier_ && filter_) notifier_->removeEventFilter(filter_.get());
    notifier_ = nullptr;
    if (port_->isOpen()) port_->close();
}

void QtSerialPort::DiscardBuffers() {
    if (!port_->isOpen()) return;
    // Input only: clearing the output too would drop frames Qt has not written yet.
    port_->clear(QSerialPort::Input);
    if (!notifier_) port_->readAll();  // what Qt already buffered
}

void QtSerialPort::Write(std::span<const uint8_t> bytes) {
    if (!port_->isOpen() || bytes.empty()) return;
    port_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void QtSerialPort::OnReadyRead() {
    const QByteArray data = port_->readAll();
    if (data.isEmpty()) return;
    EmitReceived(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                          static_cast<size_t>(data.size())));
}

void QtSerialPort::OnError(int error) {
    const auto e = static_cast<QSerialPort::SerialPortError>(error);
    // Unplugged (ResourceError) or hung up (a pty whose other side went away reads EIO,
    // which Qt reports as ReadError again and again): the descriptor is dead, so close it
    // and tell the owner once.
    if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && port_->isOpen()) {
        port_->clearError();
        HangUp();
    }
}

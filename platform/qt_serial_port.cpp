#include "platform/qt_serial_port.h"

#include <QSerialPort>
#include <cerrno>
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

}  // namespace

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>()) {
    QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(), [this] { OnReadyRead(); });
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                     [this](QSerialPort::SerialPortError e) { OnError(static_cast<int>(e)); });
}

QtSerialPort::~QtSerialPort() {
    // No events from a port that is going away.
    port_->disconnect();
    if (port_->isOpen()) port_->close();
}

SerialOpenError QtSerialPort::Open(const std::string& path) {
    if (port_->isOpen()) port_->close();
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
    return SerialOpenError::None;
}

bool QtSerialPort::IsOpen() const { return port_->isOpen(); }

void QtSerialPort::Close() {
    if (port_->isOpen()) port_->close();
}

void QtSerialPort::DiscardBuffers() {
    if (!port_->isOpen()) return;
    // Input only: clearing the output too would drop frames Qt has not written yet.
    port_->clear(QSerialPort::Input);
    port_->readAll();  // what Qt already buffered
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
        port_->close();
        EmitEvent(SerialEvent::HangUp);
    }
}

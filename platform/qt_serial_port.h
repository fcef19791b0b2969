#pragma once
// The serial port over QSerialPort. Chunks arrive through the event loop of the thread
// that created the object (the GUI thread in the program).
//
// Reading: readings arrive a few bytes at a time at the full line rate, and a wake-up per
// piece costs far more than the bytes. Bytes that come within kReadGatherMs of the last
// ones are gathered until that period ends, and a stream is then read once a period; bytes
// after a longer pause are read at once. The period is shorter than the instrument's quiet
// gap before an acknowledgement, so a lone 0xCC still begins a chunk of its own.
#include <chrono>
#include <memory>

#include "platform/serial_port.h"

class QByteArray;
class QObject;
class QSerialPort;
class QSocketNotifier;
class QTimer;

class QtSerialPort : public SerialPort {
public:
    static constexpr int kReadGatherMs = 3;

    QtSerialPort();
    ~QtSerialPort() override;

    SerialOpenError Open(const std::string& path) override;
    bool IsOpen() const override;
    void Close() override;
    void DiscardBuffers() override;
    void Write(std::span<const uint8_t> bytes) override;
    using SerialPort::Write;
    std::string Path() const override { return path_; }

private:
    void OnReadyRead();
    void OnError(int error);
    // Takes over the reading from Qt's own notifier (false when Qt's is not found).
    bool TakeOverReading();
    void OnReadable();
    void OnGatherTimeout();
    // Reads everything waiting in the descriptor; false when the line hung up.
    bool ReadAvailable(QByteArray& out, bool fromNotifier);
    void HangUp();
    void Deliver(const QByteArray& data);

    std::unique_ptr<QSerialPort> port_;
    std::unique_ptr<QObject> filter_;
    std::unique_ptr<QTimer> gather_;
    QSocketNotifier* notifier_ = nullptr;  // Qt's, owned by port_
    std::string path_;
    std::chrono::steady_clock::time_point lastData_{};
};

#pragma once
// The serial port over QSerialPort. Chunks arrive through the event loop of the thread
// that created the object (the GUI thread in the program).
#include <memory>

#include "platform/serial_port.h"

class QSerialPort;

class QtSerialPort : public SerialPort {
public:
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

    std::unique_ptr<QSerialPort> port_;
    std::string path_;
};

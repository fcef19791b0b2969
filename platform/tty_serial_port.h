#pragma once
// The serial port on a descriptor of its own (termios: 115200 8N1, raw, no flow control),
// watched by QSocketNotifiers. Chunks arrive through the event loop of the thread that
// created the object (the GUI thread in the program).
//
// Holding a port: the lock file every serial program on Linux shares (PortLock), flock on the
// descriptor and the tty's exclusive mode, so that other programs (also ones run as root)
// and other port objects find it in use.
//
// Reading: while a reply is awaited (SetReplyAwaited) every byte is read and handed on as soon
// as the line has it, so that a reply that follows other bytes closely still begins a chunk.
// While none is awaited, readings arrive a few bytes at a time at the full line rate and a
// wake-up per piece costs far more than the bytes: bytes that come within kReadGatherMs of
// the last ones are gathered until that period ends, and a stream is then read once a period.
// A write ends a gathering period: what came before it is handed on as a chunk of its own
// and what comes after it is judged afresh, so that a reply to it is never gathered with
// bytes that preceded it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/port_lock.h"
#include "platform/serial_port.h"

struct termios;
class QSocketNotifier;
class QTimer;

class TtySerialPort : public SerialPort {
public:
    static constexpr int kReadGatherMs = 3;

    TtySerialPort();
    ~TtySerialPort() override;

    SerialOpenError Open(const std::string& path) override;
    bool IsOpen() const override { return fd_ >= 0; }
    void Close() override;
    void DiscardBuffers() override;
    void Write(std::span<const uint8_t> bytes) override;
    using SerialPort::Write;
    std::string Path() const override { return path_; }
    std::string InUseDetail() const override { return inUse_; }

    // The folder of the lock files: "" (the default) takes PortLockFolder().
    void SetLockFolder(std::string dir) { lockFolder_ = std::move(dir); }

private:
    void OnReadable();
    void OnGatherTimeout();
    void OnWritable();
    // Reads everything waiting in the descriptor; false when the line hung up.
    bool ReadAvailable(std::vector<uint8_t>& out, bool fromNotifier);
    // Stops a gathering period: the reader wakes for the next byte again.
    void StopGathering();
    // Ends a gathering period: what waits is read now and kept for delivery on its own.
    void EndGathering();
    // Hands on the chunks kept by EndGathering, in order; false when the port closed meanwhile.
    bool DeliverHeld();
    void Deliver(const std::vector<uint8_t>& data);
    void FlushWrites();
    void HangUp();

    int fd_ = -1;
    std::string path_;
    std::string lockFolder_;
    PortLock lock_;       // ours while the port is open
    std::string inUse_;  // what the last Open found holding the port
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    std::unique_ptr<QTimer> gather_;
    std::unique_ptr<QTimer> release_;  // hands on held chunks when no byte follows them
    bool gathering_ = false;           // the reader waits for gather_
    std::deque<std::vector<uint8_t>> held_;
    std::vector<uint8_t> out_;  // written, not yet taken by the line
    std::unique_ptr<termios> saved_;  // the line's settings before Open, put back by Close
    std::chrono::steady_clock::time_point lastData_{};
};

#pragma once
// In-memory serial lines for tests: no threads, no devices. A hub holds device ends by path;
// a host port made by the hub (or its factory) opens a path and is wired to that device end.
// Bytes written on one end wait as one chunk each until the hub delivers them to the other
// end, explicitly (Deliver) or from a periodic timer of the timer service. A hub may gather
// like the real port: chunks waiting together for a host end are then handed on joined while
// no reply is awaited (never across a write of that end: a reply is never joined to what
// came before the bytes it answers).
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/serial_port.h"

class MemorySerialHub;
class TimerService;

// One end of an in-memory line (host or device).
class MemorySerialPort : public SerialPort {
public:
    ~MemorySerialPort() override;

    // Host ends open a device path of their hub (Gone once the hub is gone); a device end opens nothing (it is open from
    // the start and Open returns None).
    SerialOpenError Open(const std::string& path) override;
    bool IsOpen() const override { return open_; }
    void Close() override;
    void DiscardBuffers() override;
    void Write(std::span<const uint8_t> bytes) override;
    using SerialPort::Write;
    std::string Path() const override { return path_; }

    // Everything this end wrote while open, since the last call (a log for tests; delivery
    // to the far end is independent of it).
    std::vector<uint8_t> TakeWritten();
    // As if the far end had written this chunk: it waits for delivery to this end.
    void Inject(std::vector<uint8_t> chunk);
    // Chunks waiting to be delivered to this end.
    size_t PendingChunks() const { return inbox_.size(); }
    // Delivers the chunks waiting for this end, one receive callback each; returns how many.
    // Called again from inside one of those callbacks it delivers nothing (like a real port,
    // a handler is never interrupted by the next chunk).
    int DeliverPending();
    // Reports a hang-up to this end and closes it.
    void HangUp();
    bool IsDevice() const { return device_; }
    // The end wired to this one (null when not connected).
    MemorySerialPort* Peer() const { return peer_; }

private:
    friend class MemorySerialHub;
    MemorySerialPort(MemorySerialHub& hub, bool device);
    void Disconnect();

    MemorySerialHub* hub_;  // null once the hub died before this host end
    bool device_;
    bool open_ = false;
    std::string path_;
    MemorySerialPort* peer_ = nullptr;
    struct Waiting {
        std::vector<uint8_t> bytes;
        unsigned writes;  // writes of this end before it came
    };
    std::deque<Waiting> inbox_;
    unsigned writes_ = 0;
    std::vector<uint8_t> written_;
    bool delivering_ = false;
};

class MemorySerialHub {
public:
    MemorySerialHub();
    ~MemorySerialHub();
    MemorySerialHub(const MemorySerialHub&) = delete;
    MemorySerialHub& operator=(const MemorySerialHub&) = delete;

    // The device end at path, created on first use.
    MemorySerialPort& Device(const std::string& path);
    bool HasDevice(const std::string& path) const;
    // Unplugs the device: a host connected to it gets a hang-up; later opens give Gone.
    void RemoveDevice(const std::string& path);
    // Opens of path fail with this error (None clears it).
    void SetOpenError(const std::string& path, SerialOpenError error);

    // A new host end (closed). A host end that outlives the hub stays closed.
    std::unique_ptr<MemorySerialPort> CreatePort();
    // A factory for SetSerialPortFactory that makes host ends of this hub.
    SerialPortFactory Factory();

    // Delivers waiting chunks on every end, round after round, until none is left or
    // maxRounds rounds ran (a device that answers every chunk would never go quiet); returns
    // the number of chunks delivered.
    int Deliver(int maxRounds = 1000);
    // Delivers one round every periodMs through the timer service (until the hub dies or
    // StopTimer is called).
    void DeliverOnTimer(TimerService& timers, int periodMs = 1);
    void StopTimer();
    // Host ends join the chunks waiting together while no reply is awaited, as the real
    // port gathers bytes that follow each other closely (off unless set).
    void SetGathering(bool on) { gathering_ = on; }
    bool Gathering() const { return gathering_; }

private:
    friend class MemorySerialPort;
    SerialOpenError Connect(MemorySerialPort& host, const std::string& path);
    void Forget(MemorySerialPort* port);
    int DeliverRound();

    std::map<std::string, std::unique_ptr<MemorySerialPort>> devices_;
    std::map<std::string, SerialOpenError> openErrors_;
    std::set<MemorySerialPort*> hosts_;
    TimerService* timers_ = nullptr;
    int timerId_ = -1;
    bool gathering_ = false;
};

#pragma once
// The instrument's serial port, shaped like the few port operations the program uses:
// open a port by path (115200 baud, 8N1, raw, no flow control), discard what was received, write
// bytes, receive chunks on the GUI thread, close. Writing to a closed port does nothing.
// Chunk boundaries carry meaning only for replies (an 0xCC counts as one at the start of a
// chunk): see SetReplyAwaited.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

enum class SerialOpenError {
    None,          // opened
    InUse,         // another program (or another port object) holds it
    NoPermission,  // the device exists but may not be opened by this user
    Gone,          // no such device (unplugged, wrong path)
    Other,         // anything else (settings refused, ...)
};

// Events other than received data.
enum class SerialEvent {
    HangUp,  // the device went away or the line hung up; the port is closed afterwards
};

class SerialPort {
public:
    using ReceiveHandler = std::function<void(std::span<const uint8_t> chunk)>;
    using EventHandler = std::function<void(SerialEvent event)>;

    virtual ~SerialPort() = default;

    // Opens path with the instrument's settings; an open port is closed first.
    virtual SerialOpenError Open(const std::string& path) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // Drops what was received and not yet delivered. Bytes written earlier still leave, in
    // order: a frame sent just before a start must reach the instrument.
    virtual void DiscardBuffers() = 0;
    // Writes the bytes in order, in one piece; nothing happens when the port is closed.
    virtual void Write(std::span<const uint8_t> bytes) = 0;
    void Write(const std::vector<uint8_t>& bytes) { Write(std::span<const uint8_t>(bytes)); }

    // Path given to the last Open (empty before).
    virtual std::string Path() const = 0;
    // Who holds the port, as the last Open that found it in use saw it, for the operator
    // (short, Chinese): the lock file and its holder's PID and program, what else stands in
    // the lock file's place, or the program that holds the device; "" when nothing more is
    // known (or the holder is this very process), and after any other outcome.
    virtual std::string InUseDetail() const { return ""; }

    // Every chunk of received bytes, on the GUI thread (the thread that owns the port).
    // A handler may close the port but must not destroy it (defer that to a timer).
    void SetReceiveHandler(ReceiveHandler handler) { onReceive_ = std::move(handler); }
    void SetEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }

    // Tells the port when a reply (an acknowledgement, a probe answer) may be on its way; the
    // port asks whenever bytes arrive. While one is awaited every byte is handed on as soon
    // as it arrives, so that a reply begins a chunk of its own; otherwise a port may gather
    // bytes that follow each other closely into one chunk. Without a query a reply is always
    // taken to be awaited.
    using ReplyAwaitedQuery = std::function<bool()>;
    void SetReplyAwaited(ReplyAwaitedQuery query) { replyAwaited_ = std::move(query); }

protected:
    bool ReplyAwaited() const { return !replyAwaited_ || replyAwaited_(); }
    void EmitReceived(std::span<const uint8_t> chunk) {
        if (onReceive_ && !chunk.empty()) onReceive_(chunk);
    }
    void EmitEvent(SerialEvent event) {
        if (onEvent_) onEvent_(event);
    }

private:
    ReceiveHandler onReceive_;
    EventHandler onEvent_;
    ReplyAwaitedQuery replyAwaited_;
};

// Where the program gets its ports: the termios port (TtySerialPort) unless a test or the
// simulator installed another factory.
using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;
std::unique_ptr<SerialPort> CreateSerialPort();
// An empty factory restores the default.
void SetSerialPortFactory(SerialPortFactory factory);

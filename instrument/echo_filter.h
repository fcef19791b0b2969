#pragma once
// Tells the echo of a frame written to a port from what the port sends. An echo is what comes
// back at once after the write, ahead of anything else: the frame's bytes as the very first
// bytes that arrive after it, all of them within kEchoWindowMs of it. The same bytes behind
// any other byte, or later than that, are the line's own (an instrument still scanning may
// send a reading 0xA01 just before its 0xCC, which reads 55 AA 0A 01 CC like the probe).
// Standard library only; the caller gives the time of every write and chunk.
#include <cstdint>
#include <span>
#include <vector>

// An echo travels with the frame: 0.43 ms on the line at 115200 baud, plus the latency of a
// USB bridge (16 ms at most with the common bridges' default timer, far less on a CP210x).
// The point a scan sends after the write may come up to 40 ms later: the shorter the window,
// the fewer of them could pass for the echo.
inline constexpr int kEchoWindowMs = 20;

class EchoFilter {
public:
    using Bytes = std::vector<uint8_t>;

    // A frame was written at nowMs: its echo is looked for from now on. Whatever the port
    // sends from now on comes after it; bytes held back for the frame before are no echo.
    void Expect(std::span<const uint8_t> frame, long long nowMs);
    // A chunk that came at nowMs; returns what is not echo, in the chunks it came in (an
    // 0xCC counts as an answer only at the start of a chunk). Bytes that may begin the echo
    // are held back, and handed on as their own chunk, in front, once they turn out to be none.
    std::vector<Bytes> Filter(std::span<const uint8_t> chunk, long long nowMs);
    // A whole echo came back since the last Reset.
    bool Echoed() const { return echoed_; }
    void Reset();

private:
    void GiveBackHeld();

    Bytes frame_;
    long long writtenAt_ = 0;
    bool watching_ = false;     // the bytes that came since the write all began its echo
    size_t matched_ = 0;        // of frame_
    std::vector<Bytes> held_;   // the chunks that matched so far
    std::vector<Bytes> out_;    // handed on by the next Filter
    bool echoed_ = false;
};

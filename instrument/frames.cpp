/*
 * Turns live settings into the instrument's five-byte command frames, chains the per-group frames
 * into the full parameter download, converts bytes to and from spaced hex text, decodes reading
 * words, and parses the reply stream. BuildCommandFrame is the single place a case becomes bytes;
 * SettingGroupFrames and DownloadFrames only choose and order cases. ReplyParser keeps its sync
 * state (armed_, index_, word_) across chunks, so split readings join up, and queues chunks fed
 * from inside its own callbacks.
 */
#include "instrument/frames.h"

#include <cmath>
#include <cstdio>

namespace {

// Truncation of a double into an int that cannot overflow: non-finite or huge values
// saturate (the wire only keeps the low byte anyway).
int TruncSaturated(double v) {
    // Casting a NaN or out-of-range double to int is undefined behaviour, so these cases are
    // caught before the cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

}  // namespace

ScanTiming ComputeScanTiming(int scanVoltage, int scanRate) {
    ScanTiming r;
    // Both quotients truncate, so 1049 mV counts as 1000 mV (vq 20).
    const int vq = scanVoltage / 50;
    const int rq = scanRate / 50;
    if (rq == 0) {
        // A rate below 50 mV/s would divide by zero: take the slowest timing the frames carry.
        r.t = 65535;
        r.halved = true;
        return r;
    }
    // Example: 1000 mV at 100 mV/s gives 20e6 / 500 = 40000, which fits. At 50 mV/s it gives
    // 80000, which is too big, so it is halved to t = 40000 and P2 is 0xFF.
    const double e = (static_cast<double>(vq) * 1000000.0) / (static_cast<double>(rq) * 250.0);
    if (e > 65535.0) {
        r.t = TruncSaturated(e * 0.5);
        r.halved = true;
    } else {
        r.t = TruncSaturated(e);
    }
    // Halving can still leave more than 65535 for a large voltage. Clamping keeps 65535 - t within
    // 0..65535, so its two bytes carry it whole.
    if (r.t > 65535) r.t = 65535;
    if (r.t < 0) r.t = 0;
    return r;
}

std::optional<Frame> BuildCommandFrame(int frameCase, const ParamSet& live, const int derivative[2]) {
    const int V = live.scanVoltage;
    const int R = live.scanRate;
    const int O = live.origin;
    switch (frameCase) {
    case kCaseRange:
        return MakeFrame(0x00, live.range);
    case kCaseOrigin:
        // O / 32 truncates toward zero; MakeFrame keeps only the low byte of each parameter.
        return MakeFrame(0x02, 0x80 - O / 32, V / 5);
    case kCaseCompensation:
        return MakeFrame(0x03, live.compensation + 0x7F);
    case kCaseTimingHigh:
    case kCaseTimingLow: {
        const ScanTiming t = ComputeScanTiming(V, R);
        // Example: t = 40000 gives w = 25535 = 0x63BF, so frame 0x0B carries 0x63 and frame 0x0C
        // carries 0xBF.
        const int w = 65535 - t.t;
        const int p2 = t.halved ? 0xFF : 0xCC;
        return frameCase == kCaseTimingHigh ? MakeFrame(0x0B, (w >> 8) & 0xFF, p2)
                                            : MakeFrame(0x0C, w & 0xFF, p2);
    }
    case kCaseScanRate:
        return MakeFrame(0x0F, R / 50 - 1);
    case kCaseIntervalHigh:
        return MakeFrame(0x0D, (live.interval >> 8) & 0xFF);
    case kCaseIntervalLow:
        return MakeFrame(0x0E, live.interval & 0xFF);
    case kCaseMethod:
        return MakeFrame(0x04, live.method);
    case kCaseWorkMode:
        return MakeFrame(0x01, live.workMode);
    case kCaseStart: {
        // Truncated before the comparison: 255.3 is sent as 255. A zero scan voltage gives
        // an infinite product, which is "more than 255".
        const double product = V == 0 ? INFINITY : (120.0 / static_cast<double>(V)) * 500.0;
        const int k = TruncSaturated(product);
        // Example: V = 240 gives 120/240*500 = 250, which is sent. V = 200 gives 300, which is
        // above 255, so 1 is sent instead.
        return MakeFrame(0x06, k <= 255 ? k : 1);
    }
    case kCaseStartT: {
        // Even methods use the scan voltage and odd ones use 0. Adding 0.5 before truncating
        // rounds d/32 for d >= 0: V = 1000 with O = 0 gives 31 + 0x80 = 159.
        const int d = (live.method % 2 == 0) ? V : 0;
        const int p1 = TruncSaturated(static_cast<double>(d) * 0.03125 + 0.5) - O / 32 + 0x80;
        return MakeFrame(0x54, p1);
    }
    case kCaseDerivative:
        return MakeFrame(0x57, derivative[0], derivative[1]);
    case kCaseSelfTest:
        return MakeFrame(0x1A, 1);
    default:
        return std::nullopt;
    }
}

std::optional<Frame> BuildTestFrame(int testCode) {
    int cmd = -1;
    switch (testCode) {
    case 11: cmd = 0x07; break;
    case 100: cmd = 0x13; break;
    case 101: cmd = 0x14; break;
    case 102: cmd = 0x15; break;
    case 103: cmd = 0x16; break;
    case 104: cmd = 0x17; break;
    case 105: cmd = 0x18; break;
    case 106: cmd = 0x19; break;
    case 107: cmd = 0x1A; break;
    case 108: cmd = 0x2F; break;
    case 109: cmd = 0x30; break;
    case 110: cmd = 0x31; break;
    case 111: cmd = 0x32; break;
    case 112: cmd = 0x33; break;
    default: return std::nullopt;
    }
    // Every test frame carries the fixed parameters 01 CC.
    return MakeFrame(cmd, 1);
}

int PendingTestCodeAfter(int testCode) {
    return (testCode == 100 || testCode == 11) ? 0 : testCode;
}

std::vector<int> SettingGroupCases(int group) {
    switch (group) {
    case 0: return {0};
    case 1: return {1};
    case 2: return {2};
    case 3: return {5, 3, 4, 1};
    case 4: return {5, 3, 4, 1};
    case 5: return {6, 7};
    case 6: return {8, 1, 5, 3, 4};
    case 7: return {9, 5, 3, 4};
    default: return {};
    }
}

std::vector<Frame> SettingGroupFrames(int group, const ParamSet& live, const int derivative[2]) {
    std::vector<Frame> frames;
    for (int c : SettingGroupCases(group)) {
        if (auto f = BuildCommandFrame(c, live, derivative)) frames.push_back(*f);
    }
    return frames;
}

std::vector<Frame> DownloadFrames(const ParamSet& live, const int derivative[2]) {
    std::vector<Frame> frames;
    // The group order 7, 6, 4, 3, 0, 1, 2, 5 yields 4+5+4+4+1+1+1+2 = 22 frames, with some cases
    // (origin, timing, rate) sent more than once.
    for (int g : kDownloadGroupOrder) {
        auto part = SettingGroupFrames(g, live, derivative);
        frames.insert(frames.end(), part.begin(), part.end());
    }
    return frames;
}

std::vector<uint8_t> JoinFrames(const std::vector<Frame>& frames) {
    std::vector<uint8_t> bytes;
    bytes.reserve(frames.size() * 5);
    for (const Frame& f : frames) bytes.insert(bytes.end(), f.begin(), f.end());
    return bytes;
}

std::string BytesToHexText(std::span<const uint8_t> bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Two hex digits plus the terminating NUL fill the four-byte buffer.
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 255;
}

int HexToBytes(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 2);
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // A space in the second position of a pair maps to 255 below and ends the conversion: "5
        // 5" yields no bytes.
        if (i + 1 >= text.size()) break;  // a lone last character
        const int hi = HexDigitValue(text[i]);
        const int lo = HexDigitValue(text[i + 1]);
        if (hi == 255 || lo == 255) break;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
    }
    return static_cast<int>(out.size());
}

int StoredReadingValue(int raw, int workMode) {
    int v = raw < 1024 ? 1024 : (raw > 3072 ? 3072 : raw);
    if (workMode == 1) v = 4096 - v;
    return v;
}

DecodedReading DecodeReading(uint8_t b1, uint8_t b2, int workMode) {
    DecodedReading r;
    r.kind = (b1 >> 4) & 0x0F;
    // Example: B1 0x1A, B2 0x34 gives kind 1 (end of scan) and raw 0xA34 = 2612.
    r.raw = ((b1 & 0x0F) << 8) | b2;
    r.stored = StoredReadingValue(r.raw, workMode);
    return r;
}

bool IsProbeAnswer(std::span<const uint8_t> chunk) {
    return chunk.size() == 1 && chunk[0] == kAckByte;
}

void ReplyParser::Feed(std::span<const uint8_t> chunk) {
    if (chunk.empty()) return;
    // A Feed made while a chunk is being parsed (from a callback) only queues its chunk; the outer
    // call parses it afterwards, in arrival order.
    if (feeding_) {
        pending_.emplace_back(chunk.begin(), chunk.end());
        return;
    }
    // If a callback throws, the flag is still cleared, so later chunks are parsed rather than
    // queued forever.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{feeding_};
    feeding_ = true;
    FeedOne(chunk);
    while (!pending_.empty()) {
        // The chunk is taken out before it is parsed because FeedOne may append to pending_
        // through a callback.
        const std::vector<uint8_t> next = std::move(pending_.front());
        pending_.pop_front();
        FeedOne(next);
    }
}

void ReplyParser::FeedOne(std::span<const uint8_t> chunk) {
    // chunk[0] is safe here: Feed drops empty chunks before parsing or queuing them. index_ is
    // tested before this chunk's bytes move it.
    if (chunk[0] == kAckByte && index_ == 0 && onAcknowledge) onAcknowledge();
    for (uint8_t b : chunk) {
        if (index_ == 0) {
            // Once armed, the parser skips any bytes until 0xAA arrives, so 55 01 AA still starts
            // a reading.
            if (!armed_) {
                if (b == kFrameHead0) armed_ = 1;
            } else if (b == kFrameHead1) {
                armed_ = 0;
                index_ = 1;
            }
            continue;
        }
        word_[index_ - 1] = b;
        // Payload index 1 fills B1 and index 2 fills B2. Reaching 3 hands the word on and goes
        // back to hunting for 55 AA.
        if (++index_ == 3) {
            index_ = 0;
            if (onReading) onReading(word_[0], word_[1]);
        }
    }
}

void ReplyParser::Reset() {
    // Clears the queued chunks and the sync state; the callbacks and the feeding flag are left as
    // they are.
    pending_.clear();
    armed_ = 0;
    index_ = 0;
    word_[0] = word_[1] = 0;
}

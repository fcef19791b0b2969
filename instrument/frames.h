#pragma once
// The instrument's wire protocol as pure functions: command frames (55 AA CMD P1 P2), the
// parameter download, reading decoding and the reply parser. Standard library only.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/processor.h"

using Frame = std::array<uint8_t, 5>;

constexpr uint8_t kFrameHead0 = 0x55;
constexpr uint8_t kFrameHead1 = 0xAA;
constexpr uint8_t kAckByte = 0xCC;
constexpr uint8_t kNoParam = 0xCC;  // P2 of frames that carry one parameter

// 55 AA cmd p1 p2; p1 and p2 are taken modulo 256.
constexpr Frame MakeFrame(int cmd, int p1, int p2 = kNoParam) {
    return Frame{kFrameHead0, kFrameHead1, static_cast<uint8_t>(cmd & 0xFF),
                 static_cast<uint8_t>(p1 & 0xFF), static_cast<uint8_t>(p2 & 0xFF)};
}

// Frames with the fixed parameter 01 CC.
constexpr Frame kStopFrame = MakeFrame(0x07, 1);      // stop request / stop of a test
constexpr Frame kCmd8Frame = MakeFrame(0x08, 1);      // button 1006 (1007 in work mode 1)
constexpr Frame kCmd9Frame = MakeFrame(0x09, 1);      // button 1007 (1006 in work mode 1)
constexpr Frame kProbeFrame = MakeFrame(0x0A, 1);     // instrument search
constexpr Frame kContinueFrame = MakeFrame(0x10, 1);  // between scans
constexpr Frame kStripFrame = MakeFrame(0x11, 1);     // stripping request
constexpr Frame kSelfTestFrame = MakeFrame(0x1A, 1);  // self test start (case 107)

// Frame cases of CControl::SendCommand.
enum FrameCase {
    kCaseRange = 0,         // 0x00
    kCaseOrigin = 1,        // 0x02: 0x80 - O/32, V/5
    kCaseCompensation = 2,  // 0x03
    kCaseTimingHigh = 3,    // 0x0B
    kCaseTimingLow = 4,     // 0x0C
    kCaseScanRate = 5,      // 0x0F
    kCaseIntervalHigh = 6,  // 0x0D
    kCaseIntervalLow = 7,   // 0x0E
    kCaseMethod = 8,        // 0x04
    kCaseWorkMode = 9,      // 0x01
    kCaseStart = 10,        // 0x06
    kCaseStartT = 18,       // 0x54 'T'
    kCaseDerivative = 19,   // 0x57 'W'
    kCaseSelfTest = 107,    // 0x1A
};

// The frame of a SendCommand case built from the live settings and the two derivative
// parameters; nullopt for a case that does not exist (nothing is sent).
std::optional<Frame> BuildCommandFrame(int frameCase, const ParamSet& live,
                                       const int derivative[2]);

// Timing value of cases 3 and 4: t with 65535 - t split into the two P1 bytes, and whether
// it was halved (P2 0xFF). A scan rate below 50 (a zero divisor) or a value that does not fit
// gives t = 65535.
struct ScanTiming {
    int t = 0;
    bool halved = false;
};
ScanTiming ComputeScanTiming(int scanVoltage, int scanRate);

// Test frame of SendTestCommand (codes 11, 100..112); nullopt for an unknown code.
std::optional<Frame> BuildTestFrame(int testCode);
// The pending test code that SendTestCommand leaves: the code, but 0 for 100 and 11.
int PendingTestCodeAfter(int testCode);

// Frame cases of a setting group 0..7, in order; empty outside 0..7.
std::vector<int> SettingGroupCases(int group);
std::vector<Frame> SettingGroupFrames(int group, const ParamSet& live, const int derivative[2]);
// Order of the groups in a full download: 7, 6, 4, 3, 0, 1, 2, 5.
constexpr std::array<int, 8> kDownloadGroupOrder = {7, 6, 4, 3, 0, 1, 2, 5};
// The full parameter download (22 frames).
std::vector<Frame> DownloadFrames(const ParamSet& live, const int derivative[2]);

// Frames joined into one byte string (for byte tests and for writing).
std::vector<uint8_t> JoinFrames(const std::vector<Frame>& frames);
// "55 AA 0B E0 CC" style text of bytes (upper-case hex, single spaces).
std::string BytesToHexText(std::span<const uint8_t> bytes);

// '0'..'9' -> 0..9, 'A'..'F' / 'a'..'f' -> 10..15, anything else 255.
int HexDigitValue(char c);
// Spaced hex text to bytes: spaces skipped, pairs converted, conversion stops at a pair that
// is not hex, a lone last character is dropped. Returns the number of bytes produced.
int HexToBytes(std::string_view text, std::vector<uint8_t>& out);

// Readings: 55 AA B1 B2; kind = B1 bits 4-7 (0 data, 1 end of scan), raw = 12-bit value.
constexpr int kReadingData = 0;
constexpr int kReadingEndOfScan = 1;
struct DecodedReading {
    int kind = 0;
    int raw = 0;     // 0..4095, as received
    int stored = 0;  // clamped to 1024..3072, then 4096 - v in work mode 1
};
// The stored form of a raw reading for the live work mode.
int StoredReadingValue(int raw, int workMode);
DecodedReading DecodeReading(uint8_t b1, uint8_t b2, int workMode);
// Instrument side: the word of a reading (kind 0/1, value 0..4095 masked).
constexpr std::array<uint8_t, 4> EncodeReading(int kind, int value) {
    return {kFrameHead0, kFrameHead1, static_cast<uint8_t>(((kind & 0x0F) << 4) | ((value >> 8) & 0x0F)),
            static_cast<uint8_t>(value & 0xFF)};
}

// A probe answer is a chunk of exactly the one byte 0xCC.
bool IsProbeAnswer(std::span<const uint8_t> chunk);

// The reply parser of the control panel's port. Each chunk: first the acknowledgement test,
// then every byte through the reading parser, whose state carries over between chunks.
// An 0xCC counts as an acknowledgement only as the first byte of a chunk and only while the
// parser is not inside a reading's payload (an 0xCC there is the second byte of a split
// reading). The caller decides whether an acknowledgement was awaited.
class ReplyParser {
public:
    // An acknowledgement byte was seen at the start of a chunk (before the chunk's readings).
    std::function<void()> onAcknowledge;
    // A complete reading word B1, B2.
    std::function<void(uint8_t b1, uint8_t b2)> onReading;

    // A chunk fed from inside a callback (a blocking pause that lets the port deliver) waits
    // until the current chunk is done, so bytes are always parsed in arrival order.
    void Feed(std::span<const uint8_t> chunk);
    void Reset();

    // Parser state: armed (0x55 seen, 0xAA awaited), payload index 0..2, last word.
    int Armed() const { return armed_; }
    int Index() const { return index_; }
    uint8_t WordB1() const { return word_[0]; }
    uint8_t WordB2() const { return word_[1]; }

private:
    void FeedOne(std::span<const uint8_t> chunk);

    int armed_ = 0;
    int index_ = 0;
    uint8_t word_[2] = {0, 0};
    bool feeding_ = false;
    std::deque<std::vector<uint8_t>> pending_;
};

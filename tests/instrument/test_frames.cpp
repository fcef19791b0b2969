// Command frames, the parameter download, hex conversion and reading decoding.
#include <gtest/gtest.h>

#include "instrument/frames.h"

namespace {

// Baseline parameters that every table row copies before making its one edit, so each expected
// frame differs from the default download only by that edit.
ParamSet DefaultLive() {
    ParamSet p;
    p.origin = -480;
    p.range = 5;
    p.compensation = 0;
    p.method = 0;
    p.workMode = 0;
    p.scanVoltage = 500;
    p.scanRate = 250;
    p.interval = 5;
    return p;
}

// Both derivative values reach only the derivative frame (case 19) among the shown cases; each 60
// becomes 0x3C, giving "55 AA 57 3C 3C".
const int kDerivative[2] = {60, 60};

std::string Hex(const Frame& f) { return BytesToHexText(f); }

// Yields "none" when BuildCommandFrame gives no frame, so cases without a frame can be checked
// against plain text in the same table.
std::string CaseHex(int frameCase, const ParamSet& p) {
    auto f = BuildCommandFrame(frameCase, p, kDerivative);
    return f ? Hex(*f) : "none";
}

TEST(Frames, DefaultDownloadIsTheTwentyTwoFramesInGroupOrder) {
    const std::vector<std::string> expected = {
        // group 7: work mode, scan rate, timing pair
        "55 AA 01 00 CC", "55 AA 0F 04 CC", "55 AA 0B E0 CC", "55 AA 0C BF CC",
        // group 6: test method, origin, scan rate, timing pair
        "55 AA 04 00 CC", "55 AA 02 8F 64", "55 AA 0F 04 CC", "55 AA 0B E0 CC", "55 AA 0C BF CC",
        // group 4 and group 3: scan rate, timing pair, origin
        "55 AA 0F 04 CC", "55 AA 0B E0 CC", "55 AA 0C BF CC", "55 AA 02 8F 64",
        "55 AA 0F 04 CC", "55 AA 0B E0 CC", "55 AA 0C BF CC", "55 AA 02 8F 64",
        // groups 0, 1, 2: range, origin, compensation
        "55 AA 00 05 CC", "55 AA 02 8F 64", "55 AA 03 7F CC",
        // group 5: interval
        "55 AA 0D 00 CC", "55 AA 0E 05 CC",
    };
    // The group comments in the expected list give the order: 7, 6, 4, 3, then 0, 1, 2, then 5.
    // Group 7 starts with the work-mode frame and group 6 with the test-method frame.
    const auto frames = DownloadFrames(DefaultLive(), kDerivative);
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(Hex(frames[i]), expected[i]) << "frame " << i;
    // JoinFrames adds nothing between frames: 22 frames of 5 bytes each make exactly 110 bytes.
    EXPECT_EQ(JoinFrames(frames).size(), 22u * 5u);
}

TEST(Frames, SettingGroups) {
    // A group lists its frame cases in sending order. Group 3 gives 5, 3, 4, 1: scan rate (0F),
    // timing high (0B), timing low (0C) and origin (02), the same as the group-3 frames of the
    // download.
    EXPECT_EQ(SettingGroupCases(3), (std::vector<int>{5, 3, 4, 1}));
    EXPECT_EQ(SettingGroupCases(6), (std::vector<int>{8, 1, 5, 3, 4}));
    EXPECT_EQ(SettingGroupCases(7), (std::vector<int>{9, 5, 3, 4}));
    // The numbers just outside the groups, -1 and 8, give no cases, and group 8 also gives no
    // frames.
    EXPECT_TRUE(SettingGroupCases(-1).empty());
    EXPECT_TRUE(SettingGroupCases(8).empty());
    EXPECT_TRUE(SettingGroupFrames(8, DefaultLive(), kDerivative).empty());
}

// One table row: a label, the case to build, an edit applied to the default parameters, and the
// expected hex text or "none".
struct FrameCaseRow {
    const char* what;
    int frameCase;
    void (*edit)(ParamSet&);
    const char* hex;
};

// The rows cover both ends of origin and compensation, timing with the rate above and below the
// voltage, start frames whose result would pass 255 or divide by a zero voltage, and case numbers
// 11 and 20, which build nothing.
const FrameCaseRow kFrameCases[] = {
    {"origin 3904", 1, [](ParamSet& p) { p.origin = 3904; }, "55 AA 02 06 64"},
    {"origin -3904", 1, [](ParamSet& p) { p.origin = -3904; }, "55 AA 02 FA 64"},
    {"origin 0, V 1000", 1, [](ParamSet& p) { p.origin = 0; p.scanVoltage = 1000; }, "55 AA 02 80 C8"},
    {"timing high, V 1000 R 50 (halved)", 3,
     [](ParamSet& p) { p.scanVoltage = 1000; p.scanRate = 50; }, "55 AA 0B 63 FF"},
    {"timing low, V 1000 R 50 (halved)", 4,
     [](ParamSet& p) { p.scanVoltage = 1000; p.scanRate = 50; }, "55 AA 0C BF FF"},
    {"timing high, V 50 R 1000", 3, [](ParamSet& p) { p.scanVoltage = 50; p.scanRate = 1000; }, "55 AA 0B FF CC"},
    {"timing low, V 50 R 1000", 4, [](ParamSet& p) { p.scanVoltage = 50; p.scanRate = 1000; }, "55 AA 0C 37 CC"},
    {"scan rate 50", 5, [](ParamSet& p) { p.scanRate = 50; }, "55 AA 0F 00 CC"},
    {"scan rate 1000", 5, [](ParamSet& p) { p.scanRate = 1000; }, "55 AA 0F 13 CC"},
    {"compensation 127", 2, [](ParamSet& p) { p.compensation = 127; }, "55 AA 03 FE CC"},
    {"compensation -127", 2, [](ParamSet& p) { p.compensation = -127; }, "55 AA 03 00 CC"},
    {"interval 20 high", 6, [](ParamSet& p) { p.interval = 20; }, "55 AA 0D 00 CC"},
    {"interval 20 low", 7, [](ParamSet& p) { p.interval = 20; }, "55 AA 0E 14 CC"},
    {"method 3", 8, [](ParamSet& p) { p.method = 3; }, "55 AA 04 03 CC"},
    {"work mode 2", 9, [](ParamSet& p) { p.workMode = 2; }, "55 AA 01 02 CC"},
    {"start, V 500", 10, [](ParamSet&) {}, "55 AA 06 78 CC"},
    {"start, V 1000", 10, [](ParamSet& p) { p.scanVoltage = 1000; }, "55 AA 06 3C CC"},
    {"start, V 235 (k 255.3 truncated to 255)", 10, [](ParamSet& p) { p.scanVoltage = 235; }, "55 AA 06 FF CC"},
    {"start, V 200 (k 300 > 255)", 10, [](ParamSet& p) { p.scanVoltage = 200; }, "55 AA 06 01 CC"},
    {"start, V 0 (no division by zero)", 10, [](ParamSet& p) { p.scanVoltage = 0; }, "55 AA 06 01 CC"},
    {"T, method 0", 18, [](ParamSet&) {}, "55 AA 54 9F CC"},
    {"T, method 1 ignores V", 18, [](ParamSet& p) { p.method = 1; }, "55 AA 54 8F CC"},
    {"T, method 2, O 3904, V 1000", 18,
     [](ParamSet& p) { p.method = 2; p.origin = 3904; p.scanVoltage = 1000; }, "55 AA 54 25 CC"},
    {"T, O -3904 wraps modulo 256", 18, [](ParamSet& p) { p.origin = -3904; }, "55 AA 54 0A CC"},
    {"derivative", 19, [](ParamSet&) {}, "55 AA 57 3C 3C"},
    {"self test", 107, [](ParamSet&) {}, "55 AA 1A 01 CC"},
    {"rate below 50 saturates the timing (no division by zero)", 3,
     [](ParamSet& p) { p.scanRate = 0; }, "55 AA 0B 00 FF"},
    {"unknown case sends nothing", 11, [](ParamSet&) {}, "none"},
    {"unknown case 20", 20, [](ParamSet&) {}, "none"},
};

TEST(Frames, CommandFramesAtEdgeValues) {
    for (const FrameCaseRow& row : kFrameCases) {
        // Each row starts from a fresh copy, so no edit carries into later rows.
        ParamSet p = DefaultLive();
        row.edit(p);
        EXPECT_EQ(CaseHex(row.frameCase, p), row.hex) << row.what;
    }
}

TEST(Frames, TestFramesAndPendingCode) {
    // Each test code in 11 and 100 to 112 builds its command with parameter 1. Code 11 gives
    // command 07, the same bytes as kStopFrame.
    const std::pair<int, int> codes[] = {{11, 0x07},  {100, 0x13}, {101, 0x14}, {102, 0x15}, {103, 0x16},
                                         {104, 0x17}, {105, 0x18}, {106, 0x19}, {107, 0x1A}, {108, 0x2F},
                                         {109, 0x30}, {110, 0x31}, {111, 0x32}, {112, 0x33}};
    for (auto [code, cmd] : codes) {
        auto f = BuildTestFrame(code);
        ASSERT_TRUE(f) << code;
        EXPECT_EQ(*f, MakeFrame(cmd, 1)) << code;
    }
    // The codes just outside the range, 99 and 113, build no frame.
    EXPECT_FALSE(BuildTestFrame(99));
    EXPECT_FALSE(BuildTestFrame(113));
    // The pending code comes out as 0 for codes 100 and 11, and as itself for 104.
    EXPECT_EQ(PendingTestCodeAfter(100), 0);
    EXPECT_EQ(PendingTestCodeAfter(11), 0);
    EXPECT_EQ(PendingTestCodeAfter(104), 104);
    EXPECT_EQ(Hex(kProbeFrame), "55 AA 0A 01 CC");
    EXPECT_EQ(Hex(kStopFrame), "55 AA 07 01 CC");
}

TEST(Frames, HexToBytes) {
    struct Row {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"55 AA 0A 01 CC", {0x55, 0xAA, 0x0A, 0x01, 0xCC}},
        {"55 AA 0b e0 CC ", {0x55, 0xAA, 0x0B, 0xE0, 0xCC}},
        {"55AA", {0x55, 0xAA}},
        {"55 AG 01", {0x55}},  // stops at the first pair that is not hex
        {"55 A", {0x55}},      // a lone last character is dropped
        {"5 5", {}},           // a pair is two adjacent characters
        {"", {}},
    };
    for (const Row& r : rows) {
        // The 0xEE already in out must be gone afterwards, so HexToBytes replaces the contents
        // instead of appending, and its return value is the byte count.
        std::vector<uint8_t> out{0xEE};
        EXPECT_EQ(HexToBytes(r.text, out), static_cast<int>(r.bytes.size())) << r.text;
        EXPECT_EQ(out, r.bytes) << r.text;
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    // A character that is not hex maps to 255, not to an error.
    EXPECT_EQ(HexDigitValue('G'), 255);
}

// Going by the rows, kind is the high nibble of b1 and raw is the low nibble of b1 joined with b2:
// 0x2A, 0xBC gives kind 2, raw 0xABC. Stored is clamped to 1024..3072, and in work mode 1 it
// becomes 4096 minus the clamped value: 1000 clamps to 1024, giving 3072.
TEST(Frames, DecodeReadingClampsAndInvertsInWorkMode1) {
    struct Row {
        uint8_t b1, b2;
        int workMode;
        int kind, raw, stored;
    };
    const Row rows[] = {
        {0x0F, 0xFF, 0, 0, 4095, 3072},  // above the range
        {0x00, 0x7B, 0, 0, 123, 1024},   // below the range
        {0x08, 0x00, 0, 0, 2048, 2048},
        {0x04, 0x00, 0, 0, 1024, 1024},  // edges stay
        {0x0C, 0x00, 0, 0, 3072, 3072},
        {0x03, 0xE8, 1, 0, 1000, 3072},  // clamped to 1024, then inverted
        {0x07, 0xD0, 1, 0, 2000, 2096},
        {0x07, 0xD0, 2, 0, 2000, 2000},  // only work mode 1 inverts
        {0x10, 0x00, 0, 1, 0, 1024},     // end of scan
        {0x2A, 0xBC, 0, 2, 0xABC, 2748}, // another kind: decoded, left to the engine to ignore
    };
    for (const Row& r : rows) {
        const DecodedReading d = DecodeReading(r.b1, r.b2, r.workMode);
        EXPECT_EQ(d.kind, r.kind) << int(r.b1) << " " << int(r.b2);
        EXPECT_EQ(d.raw, r.raw) << int(r.b1) << " " << int(r.b2);
        EXPECT_EQ(d.stored, r.stored) << int(r.b1) << " " << int(r.b2) << " mode " << r.workMode;
    }
    // Encoding is the inverse of decoding for every 12-bit value.
    for (int v = 0; v < 4096; ++v) {
        // The payload of an encoded word sits at w[2] and w[3], after the two header bytes.
        const auto w = EncodeReading(kReadingEndOfScan, v);
        // Decoding runs in work mode 0, so no inversion applies and each 12-bit value must come
        // back unchanged together with its kind.
        const DecodedReading d = DecodeReading(w[2], w[3], 0);
        ASSERT_EQ(d.kind, kReadingEndOfScan);
        ASSERT_EQ(d.raw, v);
    }
}

}  // namespace

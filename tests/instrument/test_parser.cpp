// The reply parser: acknowledgements at chunk starts, readings across chunks, garbled input.
#include <gtest/gtest.h>

#include <random>

#include "instrument/frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the parser reported, in order: "ack" or "r:B1B2" in hex.
struct Recorder {
    ReplyParser parser;
    std::vector<std::string> events;
    std::vector<std::pair<uint8_t, uint8_t>> words;
    int acks = 0;
    Recorder() {
        parser.onAcknowledge = [this] {
            ++acks;
            events.push_back("ack");
        };
        parser.onReading = [this](uint8_t b1, uint8_t b2) {
            words.emplace_back(b1, b2);
            events.push_back("r:" + BytesToHexText(Bytes{b1, b2}));
        };
    }
    void Feed(const Bytes& chunk) { parser.Feed(chunk); }
};

TEST(ReplyParser, ChunkCases) {
    struct Row {
        const char* what;
        std::vector<Bytes> chunks;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"reading split over two chunks", {{0x55, 0xAA, 0x00}, {0x7B}}, {"r:00 7B"}},
        {"stray byte while armed is ignored", {{0x55, 0x11, 0xAA, 0x0F, 0xFF}}, {"r:0F FF"}},
        {"ack then end-of-scan in one chunk", {{0xCC, 0x55, 0xAA, 0x10, 0x00}}, {"ack", "r:10 00"}},
        {"0xCC not first is no ack", {{0x55, 0xAA, 0x10, 0x00, 0xCC}}, {"r:10 00"}},
        {"lone ack", {{0xCC}}, {"ack"}},
        {"two chunks, two acks", {{0xCC}, {0xCC, 0xCC}}, {"ack", "ack"}},
        // An 0xCC that completes a split reading is payload, not an acknowledgement.
        {"split reading whose second byte is 0xCC", {{0x55, 0xAA, 0x05}, {0xCC, 0x55, 0xAA, 0x00, 0x01}},
         {"r:05 CC", "r:00 01"}},
        {"split reading whose first byte is 0xCC", {{0x55, 0xAA}, {0xCC, 0xCC}}, {"r:CC CC"}},
        // A header byte seen just before an acknowledgement does not swallow it.
        {"armed parser still takes an ack", {{0x55}, {0xCC}, {0xAA, 0x01, 0x02}}, {"ack", "r:01 02"}},
        {"55 55 AA: stays armed", {{0xAA, 0x00, 0x55, 0x55, 0xAA, 0x01, 0x02}}, {"r:01 02"}},
        // No resynchronisation inside a payload: a cut reading eats the next header byte.
        {"truncated reading", {{0x55, 0xAA, 0x01}, {0x55, 0xAA, 0x02, 0x03}}, {"r:01 55"}},
        {"empty chunk", {{}}, {}},
    };
    for (const Row& r : rows) {
        Recorder rec;
        for (const Bytes& c : r.chunks) rec.Feed(c);
        EXPECT_EQ(rec.events, r.events) << r.what;
    }
}

// A stream of readings whose payloads are full of 0xCC and 0x55, with line noise between
// readings that holds no header byte.
Bytes MakeStream(std::vector<std::pair<uint8_t, uint8_t>>& words) {
    Bytes s;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255), coin(0, 3);
    const uint8_t special[] = {0xCC, 0x55, 0xAA, 0x10, 0x00};
    for (int i = 0; i < 60; ++i) {
        uint8_t b1 = coin(rng) == 0 ? special[byte(rng) % 5] : static_cast<uint8_t>(byte(rng));
        uint8_t b2 = coin(rng) == 0 ? special[byte(rng) % 5] : static_cast<uint8_t>(byte(rng));
        if (i % 7 == 0) b2 = 0xCC;
        words.emplace_back(b1, b2);
        s.insert(s.end(), {0x55, 0xAA, b1, b2});
        if (coin(rng) == 0) {
            uint8_t g = static_cast<uint8_t>(byte(rng));
            if (g == 0x55 || g == 0xCC) g = 0x12;
            s.push_back(g);
        }
    }
    return s;
}

TEST(ReplyParser, OneStreamSplitAtEveryPosition) {
    std::vector<std::pair<uint8_t, uint8_t>> words;
    const Bytes stream = MakeStream(words);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Recorder rec;
        rec.Feed(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
        rec.Feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
        ASSERT_EQ(rec.words, words) << "cut at " << cut;
        // Every 0xCC of this stream lies inside a reading, so no cut makes an acknowledgement.
        ASSERT_EQ(rec.acks, 0) << "cut at " << cut;
    }
    // And byte by byte.
    Recorder rec;
    for (uint8_t b : stream) rec.Feed(Bytes{b});
    EXPECT_EQ(rec.words, words);
    EXPECT_EQ(rec.acks, 0);
}

TEST(ReplyParser, StateCarriesOverAndEveryByteOfALargeChunkCounts) {
    Bytes big;
    for (int i = 0; i < 1000; ++i) {
        const auto w = EncodeReading(0, i);
        big.insert(big.end(), w.begin(), w.end());
    }
    ASSERT_GT(big.size(), 2048u);
    Recorder rec;
    rec.Feed(big);
    ASSERT_EQ(rec.words.size(), 1000u);
    EXPECT_EQ(DecodeReading(rec.words.back().first, rec.words.back().second, 0).raw, 999);

    Recorder half;
    half.Feed({0x55, 0xAA, 0x0A});
    EXPECT_EQ(half.parser.Index(), 2);
    EXPECT_EQ(half.parser.WordB1(), 0x0A);
    half.Feed({0xBC});
    EXPECT_EQ(half.parser.Index(), 0);
    EXPECT_EQ(half.parser.Armed(), 0);
    ASSERT_EQ(half.words.size(), 1u);
}

TEST(ReplyParser, ChunkFedFromACallbackWaitsForTheCurrentOne) {
    // The engine's pause after a stop-after-scan may let the port deliver the next chunk
    // while a reading of the current one is being handled.
    Recorder rec;
    bool fed = false;
    rec.parser.onReading = [&](uint8_t b1, uint8_t b2) {
        rec.events.push_back("r:" + BytesToHexText(Bytes{b1, b2}));
        if (!fed) {
            fed = true;
            rec.Feed({0xCC, 0x55, 0xAA, 0x03, 0x04});
        }
    };
    rec.Feed({0x55, 0xAA, 0x01, 0x02, 0x55, 0xAA, 0x10});
    // The cut reading of the first chunk ends with the first byte of the second chunk, so its
    // 0xCC is payload (no acknowledgement); the second chunk's own reading follows.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"r:01 02", "r:10 CC", "r:03 04"}));
}

}  // namespace

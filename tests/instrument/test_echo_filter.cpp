// The echo filter: an echo is the frame's bytes as the first to come back after the write, all
// within the window; everything else is handed on in the chunks it came in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/echo_filter.h"
#include "instrument/frames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Chunks = std::vector<Bytes>;

const Bytes kProbe(kProbeFrame.begin(), kProbeFrame.end());
const Bytes kStop(kStopFrame.begin(), kStopFrame.end());

// Readings 1500 and 0xA01 (the probe's first four bytes).
const Bytes kReading{0x55, 0xAA, 0x05, 0xDC};
const Bytes kReadingA01{0x55, 0xAA, 0x0A, 0x01};

std::string Hex(const Chunks& chunks)
{
    std::string s;
    for (const Bytes& c : chunks) s += "[" + BytesToHexText(c) + "]";
    return s;
}

constexpr long long kWrittenAt = 5000;

struct Arrival {
    long long afterMs;  // after the write
    Bytes chunk;
};

}  // namespace

TEST(EchoFilter, AnEchoIsTheFramesBytesFirstAndAtOnce)
{
    const struct {
        std::vector<Arrival> arrivals;
        Chunks handedOn;  // all that the filter gave, in order
        bool echoed;
        const char* what;
    } cases[] = {
        // Echoes.
        {{{1, kProbe}}, {}, true, "the whole echo"},
        {{{1, {0x55, 0xAA}}, {2, {0x0A, 0x01, 0xCC}}}, {}, true, "in two pieces"},
        {{{0, {0x55}}, {1, {0xAA}}, {1, {0x0A}}, {2, {0x01}}, {2, {0xCC}}}, {}, true, "byte by byte"},
        {{{1, Bytes{0x55, 0xAA, 0x0A, 0x01, 0xCC, 0xCC}}}, {{0xCC}}, true, "the answer joined to it"},
        {{{1, {0x55, 0xAA, 0x0A, 0x01}}, {3, {0xCC, 0xCC}}}, {{0xCC}}, true, "the answer joined to its last piece"},
        {{{1, kProbe}, {3, {0xCC}}}, {{0xCC}}, true, "a lone 0xCC after it"},
        {{{1, Bytes{0x55, 0xAA, 0x0A, 0x01, 0xCC, 0x55, 0xAA, 0x05, 0xDC}}, {2, {0xCC}}}, {kReading, {0xCC}}, true,
         "a reading behind it"},
        {{{kEchoWindowMs, kProbe}}, {}, true, "its last byte at the end of the window"},
        // The line's own.
        {{{1, kReading}, {1, kProbe}}, {kReading, kProbe}, false, "a reading 0xA01 and the answer behind a reading"},
        {{{1, kReading}, {1, kReadingA01}, {2, {0xCC}}}, {kReading, kReadingA01, {0xCC}}, false,
         "the same in pieces"},
        {{{1, {0x0A, 0x01}}, {1, kReadingA01}, {2, {0xCC}}}, {{0x0A, 0x01}, kReadingA01, {0xCC}}, false,
         "behind the end of a reading"},
        {{{1, {0xCC}}, {2, kProbe}}, {{0xCC}, kProbe}, false, "behind a lone 0xCC"},
        {{{kEchoWindowMs + 1, kProbe}}, {kProbe}, false, "later than the window"},
        {{{2, kReadingA01}, {kEchoWindowMs + 1, {0xCC}}}, {kReadingA01, {0xCC}}, false,
         "its last byte later than the window"},
        {{{1, {0x55}}, {2, {0xCC}}}, {{0x55}, {0xCC}}, false, "a reading's last byte 0x55, then a lone 0xCC"},
        {{{1, {0x55, 0xAA, 0x0A}}, {2, {0x02, 0xCC}}}, {{0x55, 0xAA, 0x0A}, {0x02, 0xCC}}, false,
         "its head, then another byte"},
        {{{1, {0x55, 0xAA}}, {1, {0x0A}}, {2, {0x55, 0xAA, 0x10, 0x00}}},
         {{0x55, 0xAA}, {0x0A}, {0x55, 0xAA, 0x10, 0x00}}, false, "its head in two pieces, then a reading"},
        {{{1, {0x55, 0xAA, 0x0A, 0x01, 0x55}}}, {{0x55, 0xAA, 0x0A, 0x01, 0x55}}, false, "its head in a chunk that goes on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EchoFilter f;
        f.Expect(kProbe, kWrittenAt);
        Chunks got;
        for (const Arrival& a : c.arrivals) {
            const Chunks out = f.Filter(a.chunk, kWrittenAt + a.afterMs);
            got.insert(got.end(), out.begin(), out.end());
        }
        EXPECT_EQ(Hex(got), Hex(c.handedOn));
        EXPECT_EQ(f.Echoed(), c.echoed);
    }
}

// Each write starts a watch of its own: what was held for the frame before came ahead of it
// and goes on as it came, in front of the next chunk.
TEST(EchoFilter, ANewWriteEndsTheWatchForTheOneBefore)
{
    const struct {
        Bytes before;  // what came after the stop, held
        Bytes after;   // what came after the probe that followed
        Chunks handedOn;
        bool echoed;
    } cases[] = {
        {{0x55, 0xAA, 0x07, 0x01}, {0xCC}, {{0x55, 0xAA, 0x07, 0x01}, {0xCC}}, false},
        {{0x55, 0xAA}, {0x0A, 0x01, 0xCC}, {{0x55, 0xAA}, {0x0A, 0x01, 0xCC}}, false},
        {{0x55, 0xAA}, kProbe, {{0x55, 0xAA}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BytesToHexText(c.before) + " | " + BytesToHexText(c.after));
        EchoFilter f;
        f.Expect(kStop, kWrittenAt);
        EXPECT_TRUE(f.Filter(c.before, kWrittenAt + 1).empty());
        f.Expect(kProbe, kWrittenAt + 60);
        EXPECT_EQ(Hex(f.Filter(c.after, kWrittenAt + 61)), Hex(c.handedOn));
        EXPECT_EQ(f.Echoed(), c.echoed);
    }
}

TEST(EchoFilter, NothingWrittenNothingEchoedAndResetForgets)
{
    EchoFilter f;
    EXPECT_EQ(Hex(f.Filter(kProbe, 0)), Hex(Chunks{kProbe}));
    f.Expect(kProbe, 10);
    EXPECT_TRUE(f.Filter(Bytes{0x55, 0xAA}, 11).empty());
    f.Reset();
    EXPECT_EQ(Hex(f.Filter(Bytes{0x0A, 0x01, 0xCC}, 12)), Hex(Chunks{Bytes{0x0A, 0x01, 0xCC}})) << "the held head is forgotten";
    f.Expect(kProbe, 20);
    EXPECT_TRUE(f.Filter(kProbe, 21).empty());
    EXPECT_TRUE(f.Echoed());
    f.Reset();
    EXPECT_FALSE(f.Echoed());
}

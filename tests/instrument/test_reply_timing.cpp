// Acknowledgements that follow other bytes closely: the panel on the real port against an
// instrument with exact timings on a pseudo-terminal, and on an in-memory line that gathers
// like the real port, with a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "tests/instrument/control_fixture.h"
#include "tests/instrument/pty_fixture.h"
#include "platform/tty_serial_port.h"
#include "tests/instrument/pty_instrument.h"

namespace {

using namespace std::chrono_literals;

// The real port, counting the bytes it hands on (read on the instrument's thread).
class CountingPort : public SerialPort {
public:
    explicit CountingPort(std::atomic<size_t>& count) : count_(count)
    {
        inner_.SetReceiveHandler([this](std::span<const uint8_t> c) {
            count_ += c.size();
            EmitReceived(c);
        });
        inner_.SetEventHandler([this](SerialEvent e) { EmitEvent(e); });
        inner_.SetReplyAwaited([this] { return ReplyAwaited(); });
    }
    SerialOpenError Open(const std::string& path) override { return inner_.Open(path); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    void Close() override { inner_.Close(); }
    void DiscardBuffers() override { inner_.DiscardBuffers(); }
    void Write(std::span<const uint8_t> bytes) override { inner_.Write(bytes); }
    using SerialPort::Write;
    std::string Path() const override { return inner_.Path(); }

private:
    TtySerialPort inner_;
    std::atomic<size_t>& count_;
};

class ReplyTimingPty : public PtyFixture {
protected:
    void TearDown() override
    {
        control.reset();
        SetSerialPortFactory({});
        PtyFixture::TearDown();
    }
    // The panel up on the scripted instrument's port.
    void StartOn(PtyInstrument& inst)
    {
        handedOn = 0;
        SetSerialPortFactory([this] { return std::make_unique<CountingPort>(handedOn); });
        SetSerialPortListForTest({inst.Path()});
        g_Port = 1;
        g_ControlStarted = 0;
        control = std::make_unique<CControl>();
        control->OnInitialUpdate();
        ASSERT_TRUE(control->PortIsOpen());
        ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front();
        g_Processor.m_Live.interval = 5;
        g_Processor.m_Live.method = 0;
    }
    std::atomic<size_t> handedOn{0};
};

// The instrument's writes, counted: a reply is in time when every byte before it had been
// handed on by the port.
struct Counted {
    PtyInstrument& d;
    std::atomic<size_t>& written;
    void Write(const Bytes& b)
    {
        d.Write(b);
        written += b.size();
    }
};

bool Contains(const Bytes& hay, const Bytes& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A one-scan recording whose stop is answered by an end word in two pieces (55, then AA 10 00
// 0.3 ms later) and the 0xCC 0.5 or 1 ms after it: the stop is taken at once, the instrument
// gets one stop frame and the scan is stored.
TEST_F(ReplyTimingPty, AStopAnsweredRightAfterAnEndWordInTwoPiecesIsTakenAndTheScanStored)
{
    for (const auto gap : {500us, 1000us}) {
        SCOPED_TRACE("0xCC " + std::to_string(gap.count()) + " us after the end word");
        bool timely = false;
        for (int round = 0; round < 6 && !timely; ++round) {
            PtyInstrument inst;
            ASSERT_TRUE(inst.Ok());
            std::atomic<int> inTime{-1};
            std::atomic<size_t> written{0};
            inst.Run([&](PtyInstrument& d) {
                Counted w{d, written};
                while (d.Count(0x06) == 0 && !d.Stopping()) d.SleepFor(1ms);
                d.SleepFor(5ms);
                w.Write({0xCC});
                d.SleepFor(50ms);
                auto t = PtyInstrument::Clock::now();
                for (int i = 0; i <= 500 && !d.Stopping(); ++i) {
                    d.SleepUntil(t);
                    w.Write(Reading(0, 2000));
                    t += 1ms;
                }
                d.SleepUntil(t);
                w.Write(Reading(1, 0));
                // Every stop frame is answered alike (a missed answer brings another).
                for (int answered = 0; !d.Stopping();) {
                    if (d.Count(0x07) <= answered) {
                        d.SleepFor(200us);
                        continue;
                    }
                    ++answered;
                    w.Write({0x55});
                    d.SleepFor(300us);
                    w.Write({0xAA, 0x10, 0x00});
                    d.SleepFor(gap);
                    if (answered == 1) inTime = handedOn == written;
                    w.Write({0xCC});
                }
            });
            StartOn(inst);
            g_Records.clear();
            ASSERT_TRUE(RecordScans(1, 5000) || inTime != 1) << "the recording was never stored";
            WaitFor([] { return false; }, 800);  // a missed acknowledgement would bring a retry
            inst.Stop();
            timely = inTime == 1;
            if (timely) {
                EXPECT_EQ(inst.Count(0x07), 1);
                EXPECT_EQ(g_Records.size(), 1u);
                EXPECT_EQ(g_Processor.m_State, 3);
            }
            control.reset();
            ResetEngine();
        }
        EXPECT_TRUE(timely) << "the port held bytes back while the stop's acknowledgement was awaited";
    }
}

// Interval 2 s, two scans recorded. The stopped instrument answers the stop with a reading
// (or an end word) and its 0xCC in one chunk, 0.3 to 2 ms after an end word of its own: that
// 0xCC follows other bytes and is no acknowledgement. The stop must be sent again, the retry's
// lone 0xCC end the recording, and both scans be stored in the record and in tmp.vr.
TEST_F(ReplyTimingPty, AStopWhoseAcknowledgementWasMissedIsSentAgainAndTheScansStored)
{
    const struct {
        Bytes answer;
        std::chrono::microseconds gap;
        const char* what;
    } cases[] = {
        {Cat({Reading(0, 2500), {0xCC}}), 300us, "a reading and the 0xCC, 0.3 ms after"},
        {Cat({Reading(0, 2500), {0xCC}}), 2000us, "a reading and the 0xCC, 2 ms after"},
        {Cat({Reading(1, 0), {0xCC}}), 1000us, "an end word and the 0xCC, 1 ms after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyInstrument inst;
        ASSERT_TRUE(inst.Ok());
        inst.Run([&c](PtyInstrument& d) {
            while (d.Count(0x06) == 0 && !d.Stopping()) d.SleepFor(1ms);
            d.SleepFor(5ms);
            d.Write({0xCC});
            for (int scan = 1; scan <= 2 && !d.Stopping(); ++scan) {
                d.SleepFor(scan == 1 ? 50ms : 2000ms);  // the interval
                auto t = PtyInstrument::Clock::now();
                for (int i = 0; i <= 500 && !d.Stopping(); ++i) {
                    d.SleepUntil(t);
                    d.Write(Reading(0, 1500 + i));
                    t += 1ms;
                }
                d.SleepUntil(t);
                d.Write(Reading(1, 0));
            }
            // Stopped from the first stop frame on.
            while (d.Count(0x07) == 0 && !d.Stopping()) d.SleepFor(200us);
            d.SleepFor(1ms);
            d.Write(Reading(1, 0));
            d.SleepFor(c.gap);
            d.Write(c.answer);
            while (d.Count(0x07) < 2 && !d.Stopping()) d.SleepFor(200us);
            d.SleepFor(5ms);
            d.Write({0xCC});
        });
        StartOn(inst);
        g_Processor.m_Live.interval = 2;
        g_Records.clear();
        EXPECT_TRUE(RecordScans(2, 15000)) << "the recording was never stored";
        WaitFor([] { return false; }, 800);  // no further stop once acknowledged
        inst.Stop();
        EXPECT_EQ(inst.Count(0x07), 2);
        EXPECT_EQ(g_Processor.m_State, 3);
        ASSERT_EQ(g_Records.size(), 1u);
        EXPECT_EQ(g_Records[0]->m_FrameCount, 2);
        g_Records.clear();
        g_CurrentRecord = nullptr;
        g_Processor.LoadWorkFile();
        ASSERT_EQ(g_Records.size(), 1u) << "tmp.vr";
        EXPECT_EQ(g_Records[0]->m_FrameCount, 2);
        EXPECT_EQ(g_Records[0]->m_Frames[1][500], 2000);
        control.reset();
        ResetEngine();
        g_Records.clear();
        g_CurrentRecord = nullptr;
    }
}

// A start retry answered at once in the middle of readings at 1 ms pacing (an instrument
// still running): the acknowledgement is taken, no further start frame follows.
TEST_F(ReplyTimingPty, AStartAcknowledgedInMidStreamIsTaken)
{
    bool timely = false;
    for (int round = 0; round < 6 && !timely; ++round) {
        PtyInstrument inst;
        ASSERT_TRUE(inst.Ok());
        std::atomic<int> inTime{-1};
        std::atomic<size_t> written{0};
        inst.Run([&](PtyInstrument& d) {
            Counted w{d, written};
            // Scanning from the first start frame on; that one's acknowledgement is lost.
            while (d.Count(0x06) == 0 && !d.Stopping()) d.SleepFor(200us);
            auto t = PtyInstrument::Clock::now();
            bool answered = false;
            while (!d.Stopping()) {
                d.SleepUntil(t);
                w.Write(Reading(0, 2000));
                t += 1ms;
                // The retry is answered at once, 0.5 ms after the last reading and before the next.
                if (!answered && d.Count(0x06) >= 2) {
                    answered = true;
                    d.SleepUntil(t - 500us);
                    inTime = handedOn == written;
                    w.Write({0xCC});
                }
            }
        });
        StartOn(inst);
        control->OnRun();
        const bool acked = WaitFor([] { return g_StartAcked == 1; }, 3000);
        WaitFor([] { return false; }, 800);  // a missed acknowledgement would bring a retry
        inst.Stop();
        timely = inTime == 1;
        if (timely) {
            EXPECT_TRUE(acked);
            EXPECT_EQ(inst.Count(0x06), 2);
            EXPECT_NE(g_TickTimer, -1);
        }
        control.reset();
        ResetEngine();
    }
    EXPECT_TRUE(timely) << "the port held bytes back while the start's acknowledgement was awaited";
}

// On a line that joins the chunks waiting together while no reply is awaited, as the real
// port does, the panel tells the port when acknowledgements are awaited: the stop's 0xCC right
// after an end word in two pieces, and a start's in mid-stream, keep their own chunks.
class ReplyTimingMemory : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        hub.SetGathering(true);
        g_Processor.m_Live.interval = 5;
    }
    MemorySerialPort& Dev() { return hub.Device(kDevPath); }
    // Chunks the instrument writes in one go, delivered together.
    void Answer(std::initializer_list<Bytes> chunks)
    {
        for (const Bytes& c : chunks) Dev().Write(c);
        hub.Deliver();
    }
};

TEST_F(ReplyTimingMemory, TheStopsAcknowledgementAfterAnEndWordInTwoPiecesIsTaken)
{
    StartPanel();
    g_Processor.m_Live.interval = 5;
    g_Processor.m_RecordTarget = 1;
    control->OnRecord();
    Answer({{0xCC}});
    ASSERT_EQ(g_StartAcked, 1);
    // The scan in pieces, joined on the way: no reply is awaited while it streams.
    Answer({ScanSamples(250, [](int) { return 2000; }), ScanSamples(251, [](int) { return 2000; }),
            Reading(1, 0)});
    ASSERT_EQ(g_Processor.m_RecordedCount, 1);
    Bytes out = Sent();
    ASSERT_TRUE(RunUntil([&] {
        const Bytes b = Sent();
        out.insert(out.end(), b.begin(), b.end());
        return Contains(out, F(0x07, 1));
    }, 2000));
    Answer({{0x55}, {0xAA, 0x10, 0x00}, {0xCC}});
    EXPECT_EQ(g_StopAcked, 1);
    EXPECT_EQ(g_Processor.m_State, 3);
    EXPECT_EQ(g_Records.size(), 1u);
    timers.Advance(1500);
    EXPECT_FALSE(Contains(Sent(), F(0x07, 1))) << "the stop was sent again";
}

TEST_F(ReplyTimingMemory, AStartAcknowledgedInMidStreamIsTaken)
{
    StartPanel();
    control->OnRun();
    Sent();
    Answer({Reading(0, 2000), Reading(0, 2001), {0xCC}, Reading(0, 2002)});
    EXPECT_EQ(g_StartAcked, 1);
    EXPECT_NE(g_TickTimer, -1);
    timers.Advance(kStartRetryPeriodMs);
    EXPECT_EQ(Sent(), Bytes{}) << "the start was sent again";
}

}  // namespace

// Acknowledgements that follow other bytes closely: the panel on the real port against an
// instrument with exact timings on a pseudo-terminal, and on an in-memory line that gathers
// like the real port, with a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include "tests/instrument/control_fixture.h"
#include "tests/instrument/pty_fixture.h"
#include "platform/tty_serial_port.h"
#include "tests/instrument/pty_instrument.h"
#include "tests/instrument/whole_frames.h"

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

// One whole scan at the line's pace through w (the instrument or a counting writer): point i
// reads value(i), a reading a millisecond, then the end word.
template <class Writer>
void SendScan(PtyInstrument& d, Writer& w, const std::function<int(int)>& value)
{
    auto t = PtyInstrument::Clock::now();
    for (int i = 0; i <= 500 && !d.Stopping(); ++i) {
        d.SleepUntil(t);
        w.Write(Reading(0, value(i)));
        t += 1ms;
    }
    d.SleepUntil(t);
    w.Write(Reading(1, 0));
}

// The instrument's side of a start: the first start frame is answered 5 ms after it came.
void AnswerTheStart(PtyInstrument& d)
{
    while (d.Count(0x06) == 0 && !d.Stopping()) d.SleepFor(1ms);
    d.SleepFor(5ms);
    d.Write({0xCC});
}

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
                SendScan(d, w, [](int) { return 2000; });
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
            AnswerTheStart(d);
            for (int scan = 1; scan <= 2 && !d.Stopping(); ++scan) {
                d.SleepFor(scan == 1 ? 50ms : 2000ms);  // the interval
                SendScan(d, d, [](int i) { return 1500 + i; });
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
// still running): the acknowledgement is taken. While it is awaited the port hands on every
// reading as soon as the event loop runs: after each reading, once the line has it and the
// loop has gone round three times since, the port must have handed it on (a port that gathers
// holds it for milliseconds). The retry is answered right after such a check, before the next
// reading. Nothing hangs on the machine's pace: a loaded machine only makes the wait longer.
TEST_F(ReplyTimingPty, AStartAcknowledgedInMidStreamIsTaken)
{
    PtyInstrument inst;
    ASSERT_TRUE(inst.Ok());
    std::atomic<long> loops{0};
    std::atomic<int> heldBack{-1};  // the first reading the port held back
    std::atomic<bool> answered{false};
    std::atomic<size_t> written{0};
    inst.Run([&](PtyInstrument& d) {
        Counted w{d, written};
        // Scanning from the first start frame on; that one's acknowledgement is lost.
        while (d.Count(0x06) == 0 && !d.Stopping()) d.SleepFor(200us);
        auto t = PtyInstrument::Clock::now();
        for (int i = 0; !d.Stopping(); ++i) {
            d.SleepUntil(t);
            w.Write(Reading(0, 2000));
            t += 1ms;
            if (answered) continue;
            // Every byte handed on or waiting in the line, then three rounds of the loop.
            while (!d.Stopping() && handedOn + static_cast<size_t>(d.Unread()) < written) d.SleepFor(20us);
            const long seen = loops;
            while (!d.Stopping() && loops < seen + 3) d.SleepFor(20us);
            if (handedOn != written && heldBack < 0) heldBack = i;
            if (d.Count(0x06) >= 2) {
                answered = true;
                w.Write({0xCC});
            }
        }
    });
    StartOn(inst);
    control->OnRun();
    QElapsedTimer waited;
    waited.start();
    while (g_StartAcked == 0 && heldBack < 0 && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ++loops;
    }
    inst.Stop();
    EXPECT_EQ(heldBack, -1) << "the port held reading " << heldBack << " back while the start's acknowledgement was awaited";
    EXPECT_TRUE(answered) << "the start was not retried";
    EXPECT_EQ(g_StartAcked, 1) << "the 0xCC after the readings was not taken";
    EXPECT_NE(g_TickTimer, -1);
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

namespace {

// Where the first stop frame ends in what the host wrote (0 when it has not).
size_t EndOfFirstStop(const Bytes& wire)
{
    const Bytes stop = F(0x07, 0x01);
    auto it = std::search(wire.begin(), wire.end(), stop.begin(), stop.end());
    return it == wire.end() ? 0 : static_cast<size_t>(it - wire.begin()) + stop.size();
}

// The record of the given scans, stored and in tmp.vr: scan k holds 1500 + 100 k + i.
void ExpectRecordOf(int scans)
{
    CheckStoredAndInTmpVr([&] {
        ASSERT_EQ(g_Records.size(), 1u);
        ASSERT_EQ(g_Records[0]->m_FrameCount, scans);
        for (int k = 0; k < scans; ++k)
            for (int i : {0, 1, 250, 500}) EXPECT_EQ(g_Records[0]->m_Frames[k][i], 1500 + 100 * k + i) << k << ", " << i;
    });
}

}  // namespace

// Target 3; the second scan breaks off at point 250, without its end word: the instrument
// falls silent (and misses the first stop frame), or it restarted and is idle. Stop is pressed
// 0.5 s and 3 s after the last reading. Once the scan has been quiet for a second the stop
// reaches the instrument, its acknowledgement stores the first scan, in tmp.vr too, and 运行
// is enabled again.
TEST_F(ReplyTimingPty, AStopHeldForAScanThatBrokeOffReachesTheInstrumentAndTheScanIsStored)
{
    const struct {
        bool restarted;
        const char* what;
    } cases[] = {
        {false, "silent: the first stop frame is lost, the retry answered 20 ms after"},
        {true, "idle after a restart: every stop answered at once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyInstrument inst;
        ASSERT_TRUE(inst.Ok());
        std::atomic<long long> silentAtUs{-1};
        std::atomic<long long> firstStopAtUs{-1};
        const auto t0 = PtyInstrument::Clock::now();
        auto us = [t0] {
            return std::chrono::duration_cast<std::chrono::microseconds>(PtyInstrument::Clock::now() - t0).count();
        };
        inst.Run([&](PtyInstrument& d) {
            AnswerTheStart(d);
            for (int scan = 0; scan < 2 && !d.Stopping(); ++scan) {
                d.SleepFor(scan == 0 ? 50ms : 2000ms);  // the interval
                auto t = PtyInstrument::Clock::now();
                for (int i = 0; i <= (scan == 0 ? 500 : 250) && !d.Stopping(); ++i) {
                    d.SleepUntil(t);
                    d.Write(Reading(0, 1500 + 100 * scan + i));
                    t += 1ms;
                }
                d.SleepUntil(t);
                if (scan == 0) d.Write(Reading(1, 0));
            }
            silentAtUs = us();
            for (int answered = 0; !d.Stopping();) {
                const int stops = d.Count(0x07);
                if (stops > 0 && firstStopAtUs < 0) firstStopAtUs = us();
                if (stops <= answered) {
                    d.SleepFor(200us);
                    continue;
                }
                answered = stops;
                if (!c.restarted && stops == 1) continue;
                d.SleepFor(c.restarted ? 0ms : 20ms);
                d.Write({0xCC});
            }
        });
        StartOn(inst);
        g_Processor.m_Live.interval = 2;
        g_Records.clear();
        g_CurrentRecord = nullptr;
        g_Processor.m_RecordTarget = 3;
        control->OnRecord();
        ASSERT_TRUE(WaitFor([&] { return silentAtUs >= 0; }, 10000));
        for (const long long pressAt : {500000LL, 3000000LL}) {
            WaitFor([&] { return us() >= silentAtUs + pressAt; }, 5000);
            // As the pane does: a disabled button takes no click.
            if (control->IsButtonEnabled(kBtnStop)) control->OnStop();
        }
        EXPECT_TRUE(WaitFor([] { return g_Processor.m_State == 3; }, 5000)) << "the recording was never stored";
        WaitFor([] { return false; }, 300);  // the downloads after the stop
        inst.Stop();
        ASSERT_GE(firstStopAtUs, 0) << "no stop frame reached the instrument";
        EXPECT_GE(firstStopAtUs - silentAtUs, 700000) << "the stop went out inside the scan";
        EXPECT_LT(firstStopAtUs - silentAtUs, 3000000);
        EXPECT_TRUE(control->IsButtonEnabled(kBtnRun));
        std::string why;
        EXPECT_TRUE(WholeFrames(inst.Received(), &why)) << why;
        ExpectRecordOf(1);
        control.reset();
        ResetEngine();
        g_Records.clear();
        g_CurrentRecord = nullptr;
    }
}

// Target 3, scan 1 whole; the line goes silent at point 250 of scan 2 for good (the
// instrument switched off, the port still open) and 停止 is pressed. Once nothing has come for
// three seconds with the stop awaited the recording ends: scan 1 is stored, in tmp.vr too, the
// operator is told without a box to wait on, and 运行 sends its start frame again.
TEST_F(ReplyTimingPty, AnInstrumentThatFallsSilentKeepsTheScansRecorded)
{
    PtyInstrument inst;
    ASSERT_TRUE(inst.Ok());
    std::atomic<bool> silent{false};
    inst.Run([&](PtyInstrument& d) {
        AnswerTheStart(d);
        d.SleepFor(50ms);
        SendScan(d, d, [](int i) { return 1500 + i; });
        d.SleepFor(300ms);
        auto t = PtyInstrument::Clock::now();
        for (int i = 0; i <= 250 && !d.Stopping(); ++i) {
            d.SleepUntil(t);
            d.Write(Reading(0, 1600 + i));
            t += 1ms;
        }
        silent = true;
    });
    StartOn(inst);
    g_Records.clear();
    g_CurrentRecord = nullptr;
    g_Processor.m_RecordTarget = 3;
    control->OnRecord();
    ASSERT_TRUE(WaitFor([&] { return silent.load(); }, 10000));
    WaitFor([] { return false; }, 200);
    ASSERT_TRUE(control->IsButtonEnabled(kBtnStop));
    control->OnStop();
    EXPECT_TRUE(WaitFor([&] { return !prompts.notices.empty(); }, 15000)) << "the stop is awaited for ever";
    EXPECT_EQ(prompts.notices, std::vector<std::string>{kMsgNoAnswerScansKept});
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_GE(inst.Count(0x07), 1) << "no stop frame reached the instrument";
    EXPECT_EQ(g_Processor.m_State, 3);
    EXPECT_TRUE(control->IsButtonEnabled(kBtnRun));
    EXPECT_TRUE(control->PortIsOpen());
    const int starts = inst.Count(0x06);
    control->OnRun();
    EXPECT_TRUE(WaitFor([&] { return inst.Count(0x06) > starts; }, 5000)) << "运行 sent no start frame";
    inst.Stop();
    ExpectRecordOf(1);
}

// The slowest scan (a point every 40 ms around the stop), target 2, 停止 pressed at point 250
// of scan 1, and the line quiet before point 262: 0.9 s (under the quiet second), or 1.1 s (a
// stop goes out meanwhile). The instrument finishes the scan with its end word and answers
// the stop after it: the scan is stored whole, its points in order.
TEST_F(ReplyTimingPty, AScanThatPausesOnTheLineIsStoredWhole)
{
    for (const auto pause : {900ms, 1100ms}) {
        SCOPED_TRACE("quiet " + std::to_string(pause.count()) + " ms before point 262");
        PtyInstrument inst;
        ASSERT_TRUE(inst.Ok());
        inst.Run([pause](PtyInstrument& d) {
            AnswerTheStart(d);
            d.SleepFor(50ms);
            auto t = PtyInstrument::Clock::now();
            for (int i = 0; i <= 500 && !d.Stopping(); ++i) {
                d.SleepUntil(t);
                d.Write(Reading(0, 1500 + i));
                t += i == 261 ? std::chrono::duration_cast<std::chrono::microseconds>(pause)
                              : i >= 240 && i < 280 ? 40ms : 1ms;
            }
            d.SleepUntil(t);
            d.Write(Reading(1, 0));
            // Every stop frame from here on is answered.
            for (int answered = d.Count(0x07); !d.Stopping();) {
                if (d.Count(0x07) <= answered) {
                    d.SleepFor(200us);
                    continue;
                }
                answered = d.Count(0x07);
                d.SleepFor(5ms);
                d.Write({0xCC});
            }
        });
        StartOn(inst);
        g_Processor.m_Live.scanVoltage = 1000;
        g_Processor.m_Live.scanRate = 50;
        g_Records.clear();
        g_CurrentRecord = nullptr;
        g_Processor.m_RecordTarget = 2;
        control->OnRecord();
        ASSERT_TRUE(WaitFor([] { return g_SampleCount >= 250; }, 10000));
        control->OnStop();
        EXPECT_TRUE(WaitFor([] { return g_Processor.m_State != 2; }, 10000)) << "the recording never ended";
        WaitFor([] { return false; }, 300);  // the downloads after the stop
        inst.Stop();
        EXPECT_EQ(g_Processor.m_State, 3);
        CheckStoredAndInTmpVr([&] {
            ASSERT_EQ(g_Records.size(), 1u);
            ASSERT_EQ(g_Records[0]->m_FrameCount, 1);
            for (int i = 0; i <= 500; ++i) ASSERT_EQ(g_Records[0]->m_Frames[0][i], 1500 + i) << i;
        });
        control.reset();
        ResetEngine();
        g_Records.clear();
        g_CurrentRecord = nullptr;
    }
}

// The first stop frame is answered only while the retried one is on its way, after one to
// four of its bytes (as an acknowledgement 1190-1200 ms late meets it at interval 5, method
// 2 or 0): the instrument gets every frame whole, the rest of that one first, and the scan is
// stored.
TEST_F(ReplyTimingPty, AStopAcknowledgedWhileARetriedFrameIsHalfOutLeavesEveryFrameWhole)
{
    const struct {
        int method;
        size_t out;
    } cases[] = {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {0, 3}, {0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + ", " + std::to_string(c.out) +
                     " bytes of the retried frame out");
        bool midFrame = false;
        for (int round = 0; round < 6 && !midFrame; ++round) {
            PtyInstrument inst;
            ASSERT_TRUE(inst.Ok());
            std::atomic<bool> answeredMidFrame{false};
            inst.Run([&](PtyInstrument& d) {
                AnswerTheStart(d);
                d.SleepFor(50ms);
                SendScan(d, d, [](int i) { return 1500 + i; });
                for (;;) {
                    if (d.Stopping()) return;
                    const Bytes got = d.Received();
                    const size_t end = EndOfFirstStop(got);
                    if (end > 0 && got.size() >= end + c.out) {
                        answeredMidFrame = got.size() == end + c.out;
                        break;
                    }
                    d.SleepFor(100us);
                }
                d.Write({0xCC});
            });
            StartOn(inst);
            g_Processor.m_Live.method = c.method;
            g_Records.clear();
            g_CurrentRecord = nullptr;
            EXPECT_TRUE(RecordScans(1, 8000)) << "the recording was never stored";
            WaitFor([] { return false; }, 400);  // the downloads after the stop
            inst.Stop();
            // Whole frames also when the answer came late (a loaded machine): then it is tried again.
            midFrame = answeredMidFrame;
            const Bytes wire = inst.Received();
            std::string why;
            EXPECT_TRUE(WholeFrames(wire, &why)) << why;
            const size_t end = EndOfFirstStop(wire);
            ASSERT_GT(end, 0u);
            EXPECT_EQ(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(end),
                            wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), end + 10))),
                      Cat({F(0x07, 0x01), F(0x01, g_Processor.m_Live.workMode)}));
            ExpectRecordOf(1);
            control.reset();
            ResetEngine();
            g_Records.clear();
            g_CurrentRecord = nullptr;
        }
        EXPECT_TRUE(midFrame) << "the answer never came while the retried frame was half out";
    }
}

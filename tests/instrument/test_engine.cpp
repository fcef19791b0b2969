// Acquisition engine: readings into scans, the ring of ten scans, the control tick, the byte
// pump and the two retries, driven through the control panel on an in-memory line.
#include <algorithm>

#include "control_fixture.h"
#include "model/tables.h"
#include "sim/memory_link.h"
#include "tests/instrument/whole_frames.h"

namespace {

class Engine : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        StartPanel();
    }
    // Steps the clock a tick at a time from between two ticks; the tick count (since the last
    // end of scan) on which a stop frame first leaves, or -1 within limit ticks.
    int TickOfFirstStopFrame(int limit)
    {
        for (int k = 0; k < limit; ++k) {
            const Bytes b = PumpFor(200);  // the tick, then 50 ms of pump for its frame
            if (CountFrames(b, F(0x07, 0x01)) > 0) return g_TickCount;
        }
        return -1;
    }
};

}  // namespace

TEST_F(Engine, RunSendsStartFramesAndRetriesEvery600msUntilAcknowledged)
{
    control->OnRun();
    // 'T': 16 + 15 + 0x80 for O -480, V 500; 0x06: 120 / 500 x 500.
    EXPECT_EQ(Sent(), Cat({F(0x54, 0x9F), F(0x06, 0x78)}));
    timers.Advance(599);
    EXPECT_TRUE(Sent().empty());
    timers.Advance(1);
    EXPECT_EQ(Sent(), F(0x06, 0x78));
    timers.Advance(600);
    EXPECT_EQ(Sent(), F(0x06, 0x78));
    EXPECT_EQ(g_StartAcked, 0);
    EXPECT_EQ(g_TickTimer, -1);

    Ack();
    EXPECT_EQ(g_StartAcked, 1);
    EXPECT_NE(g_TickTimer, -1);
    EXPECT_NE(g_PumpTimer, -1);
    const Bytes after = PumpFor(1800);
    EXPECT_EQ(CountFrames(after, F(0x06, 0x78)), 0);
    EXPECT_GT(CountFrames(after, F(0x10, 0x01)), 0);
    EXPECT_EQ(g_StartRetryTimer, -1);
}

TEST_F(Engine, StartRetryResendsUntilAckEvenAfterManyPeriods)
{
    control->OnRun();
    Sent();
    timers.Advance(600 * 20);
    EXPECT_EQ(Sent(), [] {
        Bytes b;
        for (int i = 0; i < 20; ++i) b = Cat({b, F(0x06, 0x78)});
        return b;
    }());
}

class EngineInterval : public Engine, public ::testing::WithParamInterface<int> {};

TEST_P(EngineInterval, ContinueFrameOnEveryTickUntilOneSecondBeforeTheIntervalEnds)
{
    const int interval = GetParam();
    g_Processor.m_Presets[10].interval = interval;
    control->LoadParameterSet();
    RunAcked();
    const int limit = interval * 5 - 5;
    // Generous: well past the interval.
    Bytes b = PumpFor(200LL * (limit + 10));
    EXPECT_EQ(CountFrames(b, F(0x10, 0x01)), limit - 1);
    EXPECT_EQ(b.size(), size_t(5 * (limit - 1)));

    // Each end of scan restarts the count.
    FullScan();
    b = PumpFor(200LL * (limit + 10));
    EXPECT_EQ(CountFrames(b, F(0x10, 0x01)), limit - 1);
}

INSTANTIATE_TEST_SUITE_P(Intervals, EngineInterval, ::testing::Values(2, 5, 20));

TEST_F(Engine, StopInTheLastSecondWaitsForTheNextScanInMethods0And1)
{
    for (int method : {0, 1, 2, 3}) {
        SCOPED_TRACE(method);
        g_Processor.m_Presets[10].method = method;
        control->LoadParameterSet();
        RunAcked();
        PumpFor(200 * 20);  // tick 20 of a 5 s interval
        control->OnStop();
        Bytes b = PumpFor(200 * 8);
        if (method == 0 || method == 1) {
            // Dropped on every tick; the stop retry renews it, and it goes out after the scan.
            EXPECT_EQ(CountFrames(b, F(0x07, 0x01)), 0);
            FullScan();
            b = PumpFor(600 + 250);
        }
        EXPECT_GE(CountFrames(b, F(0x07, 0x01)), 1);
        EXPECT_EQ(g_StopAcked, 0);  // awaited once the frame has left
        Ack();
        EXPECT_EQ(g_Processor.m_State, 0);
        // Work mode group after the stop acknowledgement.
        EXPECT_EQ(Sent(), Cat({F(0x01, 0), F(0x0F, 4), F(0x0B, 0xE0), F(0x0C, 0xBF)}));
        timers.Advance(1200);
        EXPECT_EQ(g_StopRetryTimer, -1);
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(Engine, ArrowButtonRestartsTheIntervalCount)
{
    RunAcked();
    PumpFor(200 * 21);
    control->OnUpButton();
    EXPECT_FALSE(control->IsButtonEnabled(kBtnUp));
    const Bytes b = PumpFor(200 * 30);
    EXPECT_EQ(CountFrames(b, F(0x08, 0x01)), 1);
    EXPECT_EQ(CountFrames(b, F(0x10, 0x01)), 18);  // ticks 2..19 of the new count
    EXPECT_TRUE(control->IsButtonEnabled(kBtnUp));
    EXPECT_TRUE(control->IsButtonEnabled(kBtnDown));
}

TEST_F(Engine, PumpSendsOneBytePer10msAndNeverWhileAScanStreams)
{
    RunAcked();
    // Tick 1 queues the continue frame; the pump, due at the same moment, sends its first byte.
    EXPECT_EQ(PumpFor(200), (Bytes{0x55}));
    EXPECT_EQ(g_TxQueue.size(), 4u);
    EXPECT_EQ(PumpFor(10), (Bytes{0xAA}));
    Receive(ScanSamples(100, [](int) { return 1500; }));
    EXPECT_TRUE(PumpFor(3000).empty());
    EXPECT_EQ(g_TxQueue.size(), 3u);
    Receive(ScanSamples(401, [](int) { return 1500; }));
    EXPECT_TRUE(PumpFor(3000).empty());
    Receive(Reading(1, 0));
    EXPECT_EQ(PumpFor(30), (Bytes{0x10, 0x01, 0xCC}));
    // With the queue empty the pump's timer is held (no wake-ups) and wakes for the next frame
    // on its 10 ms grid, so the frame leaves as it did before.
    PumpFor(20);
    EXPECT_TRUE(g_TxQueue.empty());
    EXPECT_TRUE(timers.IsHeld(g_PumpTimer));
    const Bytes next = PumpFor(200);
    EXPECT_EQ(next, (Bytes{0x55, 0xAA, 0x10, 0x01, 0xCC}));
    EXPECT_TRUE(timers.IsHeld(g_PumpTimer));
}

TEST_F(Engine, RingHoldsTheLastTenScans)
{
    RunAcked();
    auto value = [](int scan) { return [scan](int i) { return 1100 + 10 * scan + (i % 7); }; };
    std::vector<int> lastSlots;
    for (int s = 1; s <= 12; ++s) {
        FullScan(value(s));
        lastSlots.push_back(g_Processor.m_RingLast);
    }
    EXPECT_EQ(lastSlots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    EXPECT_EQ(g_Processor.m_RingNext, 2);
    const int expectScan[10] = {11, 12, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int slot = 0; slot < 10; ++slot) {
        for (int i : {0, 1, 250, 500}) EXPECT_EQ(g_ScanRing[slot][i], value(expectScan[slot])(i));
    }
    EXPECT_EQ(g_Processor.m_RecordedCount, 0);  // running, not recording
}

TEST_F(Engine, ShortScanLeavesNoRingEntryButEndsTheScan)
{
    RunAcked();
    Receive(ScanSamples(300, [](int) { return 1500; }));
    EXPECT_EQ(g_SampleSeen, 1);
    Receive(Reading(1, 0));
    EXPECT_EQ(g_Processor.m_RingLast, -1);
    EXPECT_EQ(g_SampleSeen, 0);
    EXPECT_EQ(g_TickCount, 0);
    EXPECT_EQ(g_Processor.m_ScanActive, 0);
}

TEST_F(Engine, SamplesBeyondIndex1999AreDropped)
{
    RunAcked();
    Receive(ScanSamples(2100, [](int i) { return 1024 + (i % 2000); }));
    EXPECT_EQ(g_SampleCount, 1999);
    EXPECT_EQ(g_Scan[1999], 1024 + 1999);
}

TEST_F(Engine, ReadingsAreClampedAndInvertedInWorkMode1)
{
    struct Case {
        int workMode, raw, stored;
    } cases[] = {{0, 1000, 1024}, {0, 4000, 3072}, {0, 2000, 2000},
                 {1, 1000, 3072}, {1, 4000, 1024}, {1, 2000, 2096}};
    for (const Case& c : cases) {
        g_Processor.m_Live.workMode = c.workMode;
        EXPECT_EQ(StoredReading(c.raw), c.stored) << c.workMode << " " << c.raw;
    }
    g_Processor.m_Presets[10].workMode = 1;
    control->LoadParameterSet();
    RunAcked();
    Receive(ScanSamples(3, [](int) { return 1000; }));
    EXPECT_EQ(g_Scan[0], 3072);
    EXPECT_EQ(g_Scan[2], 3072);
}

TEST_F(Engine, RawReadingIsKeptForTheStreamingTestsEvenWhileIdle)
{
    for (int code : {104, 105, 110, 0, 101}) {
        g_Processor.m_RawReading = 0;
        g_Processor.m_TestCode = code;
        Receive(Bytes{0x55, 0xAA, 0x0F, 0xFF});
        EXPECT_EQ(g_Processor.m_RawReading, code == 0 || code == 101 ? 0 : 4095) << code;
    }
    EXPECT_EQ(g_SampleCount, -1);  // idle: no scan
}

TEST_F(Engine, LiveEvaluationSeesTheLastSampleOfTheScan)
{
    int evaluations = 0;
    g_ModelHooks.redrawLiveCurve = [&] { ++evaluations; };
    // Method 1 reverses the curve: raw point 500 is evaluated point 0.
    g_Processor.m_Presets[10].method = 1;
    control->LoadParameterSet();
    g_Processor.m_Window[0] = MeasureWindow{0, 100, 0, 0};
    RunAcked();
    FullScan([](int i) { return i == 500 ? 1100 : 2000; });
    g_ModelHooks.redrawLiveCurve = nullptr;
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(g_Processor.m_MinIndex[0], 0);
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 1);
    double fs;
    Text unit;
    RangeToScale(5, fs, unit);
    EXPECT_NEAR(g_Processor.m_PeakValue[0], 900 * 0.244140625 * fs * 0.02, 1e-9);
}

// The end word stands in point 0's place of the live scan until the next scan's first
// sample (the live dot shows it there); the scan as received keeps its own point 0.
TEST_F(Engine, TheEndWordTakesPoint0OfTheLiveScanButNotOfTheScanAsReceived)
{
    RunAcked();
    auto scan = [](int i) { return 1500 + i; };
    FullScan(scan);
    Receive(ScanSamples(501, scan));
    Receive(Reading(1, 2900));
    EXPECT_EQ(g_Scan[0], 2900);
    EXPECT_EQ(ReceivedScan()[0], 1500);
    EXPECT_EQ(g_ScanRing[g_Processor.m_RingLast][0], 1500);
    // A second end word without samples displaces nothing of the scan.
    Receive(Reading(1, 0));
    EXPECT_EQ(g_Scan[0], 1024);
    EXPECT_EQ(ReceivedScan()[0], 1500);
    for (int i : {1, 250, 500}) EXPECT_EQ(ReceivedScan()[i], g_Scan[i]) << i;
    // The next scan's first sample is point 0 again.
    Receive(ScanSamples(1, [](int) { return 1700; }));
    EXPECT_EQ(g_Scan[0], 1700);
    EXPECT_EQ(ReceivedScan(), g_Scan);
}

TEST_F(Engine, ALostEndWordCostsOneEvaluation)
{
    int evaluations = 0;
    g_ModelHooks.redrawLiveCurve = [&] { ++evaluations; };
    g_Processor.m_Window[0] = MeasureWindow{100, 200, 0, 0};
    RunAcked();
    // The end word is lost: readings of the next scan run on past point 500.
    auto peak = [](int i) { return i % 501 == 200 ? 2500 : 1500; };
    Receive(ScanSamples(1300, peak));
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(g_Processor.m_MaxIndex[0], 200);
    const double value = g_Processor.m_PeakValue[0];
    // The next whole scan is evaluated once again, with the same result.
    Receive(Reading(1, 0));
    FullScan(peak);
    g_ModelHooks.redrawLiveCurve = nullptr;
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(g_Processor.m_PeakValue[0], value);
    EXPECT_GT(value, 0.0);
}

TEST_F(Engine, RecordingCountsScansAndStopsAfterTheTarget)
{
    std::vector<int> rowsAt;
    g_InstrumentHooks.appendScanResult = [&] { rowsAt.push_back(g_Processor.m_RecordedCount); };
    g_Processor.m_RecordTarget = 2;
    RunAcked();
    control->OnRecord();
    FullScan([](int) { return 1500; });
    EXPECT_EQ(g_Processor.m_RecordedCount, 1);
    EXPECT_EQ(g_StopRequest, 0);
    Receive(ScanSamples(501, [](int) { return 1600; }));
    const long long before = timers.NowMs();
    Receive(Reading(1, 0));
    EXPECT_EQ(timers.NowMs() - before, 150);  // the pause before the stop
    EXPECT_EQ(g_Processor.m_RecordedCount, 2);
    EXPECT_EQ(rowsAt, (std::vector<int>{1, 2}));
    EXPECT_EQ(g_StopRequest, 1);
    EXPECT_NE(g_StopRetryTimer, -1);
}

TEST_F(Engine, ScansAfterTheTargetAreNeitherCountedNorCopied)
{
    for (int target : {3, 10}) {
        SCOPED_TRACE(target);
        g_Processor.m_RecordTarget = target;
        RunAcked();
        control->OnRecord();
        // The instrument keeps scanning (its stop acknowledgement is late).
        for (int s = 1; s <= target + 3; ++s) FullScan([s](int) { return 1100 + s; });
        EXPECT_EQ(g_Processor.m_RecordedCount, target);
        EXPECT_EQ(g_Processor.m_RingLast, target - 1);
        for (int slot = 0; slot < target; ++slot) EXPECT_EQ(g_ScanRing[slot][7], 1101 + slot);
        PumpFor(300);
        Ack();
        ASSERT_FALSE(g_Records.empty());
        const CRecord& r = *g_Records.back();
        EXPECT_EQ(r.m_FrameCount, target);
        EXPECT_EQ(r.m_Frames[0][7], 1101);
        EXPECT_EQ(r.m_Frames[target - 1][7], 1100 + target);
    }
}

TEST_F(Engine, StopDuringAScanWaitsForItsEnd)
{
    RunAcked();
    PumpFor(200);
    Receive(ScanSamples(200, [](int) { return 1500; }));
    control->OnStop();
    EXPECT_EQ(g_StopAfterScan, 1);
    EXPECT_EQ(g_StopRequest, 0);
    EXPECT_EQ(g_StopRetryTimer, -1);
    EXPECT_EQ(g_ContinueRequest, 0);
    // Two seconds of a scan that still streams (a scan gone quiet for a second has broken off).
    Bytes during;
    for (int i = 0; i < 20; ++i) {
        const Bytes b = PumpFor(100);
        during.insert(during.end(), b.begin(), b.end());
        Receive(Reading(0, 1500));
    }
    EXPECT_TRUE(during.empty());
    Receive(ScanSamples(281, [](int) { return 1500; }));
    Receive(Reading(1, 0));
    EXPECT_EQ(g_StopRequest, 1);
    const Bytes b = PumpFor(250);
    EXPECT_EQ(CountFrames(b, F(0x07, 0x01)), 1);
}

TEST_F(Engine, StopRetryRenewsTheRequestUntilAcknowledged)
{
    g_Processor.m_Presets[10].method = 2;
    control->LoadParameterSet();
    RunAcked();
    control->OnStop();
    // Every 600 ms a new request, sent on the following tick (within the three seconds after
    // which a silent line has lost its instrument).
    const Bytes b = PumpFor(2900);
    EXPECT_GE(CountFrames(b, F(0x07, 0x01)), 5);
    control->OnStop();  // a second stop while one is in progress is ignored
    Ack();
    EXPECT_EQ(g_Processor.m_State, 0);
    Sent();
    timers.Advance(600);
    EXPECT_EQ(g_StopRetryTimer, -1);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Engine, RangeTestStepsTheLiveRangeAfterEachScan)
{
    int rangeTests = 0;
    g_InstrumentHooks.evaluateRangeTest = [&] { ++rangeTests; };
    control->StartTest(101);
    EXPECT_EQ(Sent(), F(0x14, 0x01));
    EXPECT_EQ(g_Processor.m_Live.range, 1);
    Ack();
    std::vector<int> ranges{g_Processor.m_Live.range};
    for (int s = 0; s < 12; ++s) {
        FullScan();
        ranges.push_back(g_Processor.m_Live.range);
    }
    EXPECT_EQ(ranges, (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 11, 14, 15, 16, 1, 2}));
    EXPECT_EQ(rangeTests, 12);
    // The last-second rule does not hold back a stop in the range test.
    PumpFor(200 * 22);
    control->OnStop();
    EXPECT_EQ(CountFrames(PumpFor(250), F(0x07, 0x01)), 1);
}

TEST_F(Engine, DualPeakAddsOneRowPerElementAndRestoresTheCurrentElement)
{
    g_DualPeakMode = 1;
    g_Processor.m_Element[0].name = "Cd";
    g_Processor.m_Element[1] = ElementSlot{1, "Pb", 1};
    g_Processor.m_Current = ElementSlot{1, "Pb", 1};
    std::vector<std::string> rows;
    g_InstrumentHooks.appendScanResult = [&] { rows.push_back(g_Processor.m_Current.name.str()); };
    int evaluations = 0;
    g_ModelHooks.redrawLiveCurve = [&] { ++evaluations; };
    g_Processor.m_RecordTarget = 3;
    RunAcked();
    control->OnRecord();
    FullScan();
    FullScan();
    g_ModelHooks.redrawLiveCurve = nullptr;
    EXPECT_EQ(rows, (std::vector<std::string>{"Cd", "Pb", "Cd", "Pb"}));
    EXPECT_EQ(g_Processor.m_Current, (ElementSlot{1, "Pb", 1}));
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 1);
    EXPECT_EQ(g_Processor.m_Window[1].evaluated, 1);
    EXPECT_EQ(evaluations, 2);  // one redraw per scan after both evaluations
    EXPECT_EQ(g_DualPeakSel, 0);
}

TEST_F(Engine, DisplayTickCountsTo30AndDraws)
{
    int draws = 0;
    g_ModelHooks.drawCurveBuffered = [&] { ++draws; };
    control->OnRun();
    timers.Advance(30 * 31);
    EXPECT_EQ(draws, 31);
    EXPECT_EQ(g_Processor.m_DisplayTick, 0);  // 1..30, then back to 0
    timers.Advance(30 * 5);
    EXPECT_EQ(g_Processor.m_DisplayTick, 5);
    g_ModelHooks.drawCurveBuffered = nullptr;
}

TEST_F(Engine, AForeignIntervalNeitherOverflowsNorStopsTheContinueFrames)
{
    g_Processor.m_Presets[10].interval = 2147483647;
    control->LoadParameterSet();
    RunAcked();
    const Bytes b = PumpFor(200 * 10 + 50);
    EXPECT_EQ(CountFrames(b, F(0x10, 0x01)), 10);
}

// The start was retried (its acknowledgement came after 600 ms) and the instrument answers
// both starts: the second 0xCC comes 5 ms after the end word of the one scan to record, so it
// waits in the port during the pause before the stop. It is no stop acknowledgement: the stop
// frame has not even been queued. The stop must still go out, the instrument stop, and the
// recording be stored once, when the real acknowledgement comes.
TEST_F(Engine, ALateStartAcknowledgementBeforeTheStopFrameLeftStopsNothing)
{
    SimOptions o;
    o.noise = 0;
    o.faults.ackDelayMs = 650;
    SimMemoryLink link(hub.Device(kDevPath), o);
    Simulator& sim = link.sim();
    // The simulator answers a start repeated before its first answer only once; the
    // instrument's answer to the retry is put on the line 5 ms after scan 1's end word.
    Bytes wire;
    long long endWordAt = -1;
    bool retryAnswered = false;
    const int step = timers.Start(1, [&] {
        link.Step(1);
        if (endWordAt < 0 && sim.ScansSent() == 1) endWordAt = sim.NowMs();
        if (!retryAnswered && endWordAt >= 0 && sim.NowMs() >= endWordAt + 5) {
            hub.Device(kDevPath).Write(Bytes{0xCC});
            retryAnswered = true;
        }
        const Bytes b = Sent();
        wire.insert(wire.end(), b.begin(), b.end());
    });
    hub.DeliverOnTimer(timers, 1);
    struct Stop {
        std::function<void()> f;
        ~Stop() { f(); }
    } stopTimers{[&] {
        timers.Stop(step);
        hub.StopTimer();
    }};

    g_Processor.m_RecordTarget = 1;
    control->OnRecord();
    ASSERT_TRUE(RunUntil([&] { return retryAnswered; }, 10000));
    EXPECT_EQ(CountFrames(wire, F(0x06, 0x78)), 2) << "the start was retried";
    ASSERT_TRUE(RunUntil([&] { return g_Processor.m_State == 3; }, 5000));
    EXPECT_GE(CountFrames(wire, F(0x07, 0x01)), 1) << "the stop frame never left";
    EXPECT_EQ(sim.mode(), Simulator::Mode::Idle) << "the instrument scans on";
    EXPECT_EQ(g_Records.size(), 1u);

    // The instrument stays stopped, and nothing is stored twice.
    timers.Advance(12000);
    EXPECT_EQ(sim.ScansSent(), 1);
    EXPECT_EQ(g_Processor.m_State, 3);
    ASSERT_EQ(g_Records.size(), 1u);
    EXPECT_EQ(g_Records[0]->m_FrameCount, 1);
    g_Records.clear();
    g_CurrentRecord = nullptr;
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Records.size(), 1u);
}

// An acknowledgement after the stop frame (the instrument's late second start
// acknowledgement, its stop lost) ends the recording while the instrument scans on, and the
// next record's start discards a reading cut in two. The bytes after the discard must not
// complete it: every recorded frame is one whole scan.
TEST_F(Engine, AReadingCutByTheStartsDiscardLeavesNoTornScan)
{
    // Numbered scans: point 0 carries the scan number, the rest its shape.
    auto scanValue = [](int n) { return [n](int i) { return i == 0 ? 1024 + n : 1200 + i; }; };
    auto whole = [&](int n) { return Cat({ScanSamples(501, scanValue(n)), Reading(1, 0)}); };

    g_Processor.m_RecordTarget = 1;
    control->OnRecord();
    timers.Advance(600);  // the start retry: the instrument will acknowledge twice
    Ack();
    Receive(whole(1));
    ASSERT_TRUE(RunUntilStopSent());
    Ack();  // the late second start acknowledgement
    ASSERT_EQ(g_Processor.m_State, 3);
    ASSERT_EQ(g_Records.size(), 1u);

    // Scan 2 streams on; a chunk ends inside its last reading, the rest waits in the port.
    const Bytes scan2 = whole(2);
    const size_t cut = 500 * 4 + 3;  // three bytes of point 500
    Receive(Bytes(scan2.begin(), scan2.begin() + cut));
    Host()->Inject(Cat({Bytes(scan2.begin() + cut, scan2.end()), ScanSamples(10, scanValue(3))}));
    g_Processor.m_RecordTarget = 2;
    control->OnRecord();  // discards what waits
    Ack();
    // The line carries on at the next whole scan.
    Receive(whole(4));
    Receive(whole(5));
    ASSERT_TRUE(RunUntilStopSent());
    Ack();
    ASSERT_EQ(g_Records.size(), 2u);
    const CRecord& r = *g_Records.back();
    ASSERT_EQ(r.m_FrameCount, 2);
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const auto expected = scanValue(4 + f);
        for (int i = 0; i <= 500; ++i) ASSERT_EQ(r.m_Frames[f][i], expected(i)) << i;
    }
}

// A stop held back in the last second before the next scan, in method 0, and no scan comes
// (the instrument has stopped): the stop retry's request is dropped up to one second after the
// interval has run out, and sent on the first tick after that. The retry renews it every
// 600 ms, so it meets the ticks 1, 4, 7, ... after the stop.
TEST_F(Engine, AStopHeldBackGoesOutOnceTheIntervalHasRunOutWithoutAScan)
{
    const struct {
        int interval;
        int askedAfterTick;
        int sentOnTick;
    } cases[] = {
        {2, 4, 17},   // dropped on 5 (the last second begins), 8, 11 and 14, sent on 17
        {2, 5, 15},   // dropped on 6, 9, 12; 15 is the first after the grace
        {5, 20, 30},  // interval 25 ticks, grace 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("interval " + std::to_string(c.interval) + " s, stop after tick " +
                     std::to_string(c.askedAfterTick));
        g_Processor.m_Presets[10].interval = c.interval;
        g_Processor.m_Presets[10].method = 0;
        control->LoadParameterSet();
        RunAcked();  // ticks at 200 ms steps from here
        PumpFor(100);
        FullScan();  // between two ticks: the interval count starts at 0
        PumpFor(200LL * c.askedAfterTick);
        ASSERT_EQ(g_TickCount, c.askedAfterTick);
        control->OnStop();
        EXPECT_EQ(TickOfFirstStopFrame(30), c.sentOnTick);
        EXPECT_EQ(g_StopAcked, 0);
        Ack();
        EXPECT_EQ(g_Processor.m_State, 0);
        Sent();
    }
}

// A stopped instrument answers the stop with a reading and its 0xCC in one chunk: no
// acknowledgement, and the reading makes it look as if a scan had begun. Once the line has
// been quiet for a second the scan is taken as broken off, and the renewed stop goes out as
// on any tick (still held back in the last second and the grace after the interval); its own
// acknowledgement then stores the recording.
TEST_F(Engine, AStopAnsweredByAReadingWithItsAcknowledgementIsSentAgain)
{
    // From the end word at 100 ms: the pause to 250 ms, tick 1 (overdue) queues the stop, ticks
    // 2, 3, ... at 400, 600, ... ms; the retry renews at 850, 1450, 2050, ... ms; the reading
    // comes at 350 ms.
    const struct {
        int interval;
        int resentOnTick;
    } cases[] = {
        {20, 7},  // quiet since 350 ms: a second at tick 7 (1400 ms), the request of 850 ms goes out
        {5, 7},
        {2, 17},  // 7..16 are in the last second or the grace
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("interval " + std::to_string(c.interval) + " s");
        g_Records.clear();
        g_Processor.m_Presets[10].interval = c.interval;
        g_Processor.m_Presets[10].method = 0;
        control->LoadParameterSet();
        RunAcked();
        g_Processor.m_RecordTarget = 1;
        control->OnRecord();
        PumpFor(100);
        FullScan([](int i) { return 1500 + i; });
        ASSERT_EQ(g_Processor.m_RecordedCount, 1);
        ASSERT_EQ(CountFrames(PumpFor(100), F(0x07, 0x01)), 1);
        ASSERT_EQ(g_TickCount, 1);
        Receive(Cat({Reading(0, 2500), {0xCC}}));
        ASSERT_EQ(g_StopAcked, 0) << "an 0xCC after other bytes of its chunk was taken";
        ASSERT_EQ(g_SampleSeen, 1);
        PumpFor(150);  // back between two ticks
        EXPECT_EQ(TickOfFirstStopFrame(40), c.resentOnTick);
        Ack();
        EXPECT_EQ(g_Processor.m_State, 3);
        ASSERT_EQ(g_Records.size(), 1u);
        EXPECT_EQ(g_Records[0]->m_FrameCount, 1);
        EXPECT_EQ(g_Records[0]->m_Frames[0][0], 1500) << "the stray reading went into the record";
        EXPECT_EQ(g_Records[0]->m_Frames[0][500], 2000);
        Sent();
    }
}

// While a stop is awaited a scan that streams, however slowly, still holds the line: the stop
// goes out after its end word.
TEST_F(Engine, AScanStreamingWhileAStopIsAwaitedHoldsTheStopBack)
{
    g_Processor.m_Presets[10].method = 2;  // no last-second rule
    control->LoadParameterSet();
    RunAcked();
    PumpFor(100);
    FullScan();
    control->OnStop();
    ASSERT_EQ(TickOfFirstStopFrame(2), 1);
    // The instrument took no notice: the next scan, a reading every 190 ms for 6 s.
    Bytes during;
    for (int i = 0; i < 32; ++i) {
        Receive(Reading(0, 1500));
        const Bytes b = PumpFor(190);
        during.insert(during.end(), b.begin(), b.end());
    }
    EXPECT_EQ(CountFrames(during, F(0x07, 0x01)), 0) << "a stop frame went out inside the scan";
    Receive(Reading(1, 0));
    EXPECT_EQ(CountFrames(PumpFor(250), F(0x07, 0x01)), 1);
}

// A recording whose second scan breaks off at point 250 (no end word: the line goes silent, or
// the instrument restarted), the stop pressed before or after the scan has been quiet for a
// second: the stop waits until then, goes out on the first tick a whole second after the last
// reading (or the first one after the press) and its acknowledgement stores the scan recorded
// before, also in tmp.vr.
TEST_F(Engine, AStopHeldForAScanThatBrokeOffGoesOutOnceTheScanIsQuiet)
{
    // The last reading comes 100 ms after a tick.
    const struct {
        int method;
        int pressedAfterMs;  // after the last reading
        int sentAfterMs;     // the stop frame's first byte, after the last reading
    } cases[] = {
        {0, 500, 1100},
        {2, 500, 1100},
        {0, 3000, 3100},  // quiet long before: the first tick after the press
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + ", stop " + std::to_string(c.pressedAfterMs) +
                     " ms after the last reading");
        g_Records.clear();
        g_CurrentRecord = nullptr;
        g_Processor.m_Presets[10].interval = 5;
        g_Processor.m_Presets[10].method = c.method;
        control->LoadParameterSet();
        g_Processor.m_RecordTarget = 3;
        control->OnRecord();
        Ack();
        PumpFor(100);  // between two ticks from here
        FullScan([](int i) { return 1500 + i; });
        ASSERT_EQ(g_Processor.m_RecordedCount, 1);
        PumpFor(200 * 25);  // the interval; the next scan begins and breaks off
        Receive(ScanSamples(250, [](int) { return 2500; }));
        const long long lastReadingAt = timers.NowMs();
        PumpFor(c.pressedAfterMs);
        Sent();
        control->OnStop();
        ASSERT_EQ(g_StopAfterScan, 1);
        // Until the tick where the rule acts nothing leaves and no stop is under way.
        Bytes wire;
        bool early = false;
        long long firstByteAfter = -1;
        ASSERT_TRUE(RunUntil([&] {
            const Bytes b = Sent();
            wire.insert(wire.end(), b.begin(), b.end());
            const long long quiet = timers.NowMs() - lastReadingAt;
            if (firstByteAfter < 0 && !wire.empty()) firstByteAfter = quiet;
            if (quiet < c.sentAfterMs)
                early = early || !wire.empty() || g_StopRetryTimer != -1 || g_Processor.m_ScanActive != 1;
            return CountFrames(wire, F(0x07, 0x01)) > 0;
        }, 10000)) << "no stop frame left";
        EXPECT_FALSE(early) << "the stop went out inside the scan";
        EXPECT_EQ(firstByteAfter, c.sentAfterMs);
        EXPECT_EQ(wire, F(0x07, 0x01));
        EXPECT_EQ(g_StopAcked, 0);
        Ack();
        EXPECT_EQ(g_Processor.m_State, 3);
        EXPECT_TRUE(control->IsButtonEnabled(kBtnRun));
        ASSERT_EQ(g_Records.size(), 1u);
        CheckStoredAndInTmpVr([&] {
            ASSERT_EQ(g_Records.size(), 1u);
            EXPECT_EQ(g_Records[0]->m_FrameCount, 1);
            EXPECT_EQ(g_Records[0]->m_Frames[0][1], 1501);
            EXPECT_EQ(g_Records[0]->m_Frames[0][250], 1750) << "the broken scan went into the record";
            EXPECT_EQ(g_Records[0]->m_Frames[0][500], 2000);
        });
        Sent();
    }
}

// The slowest scan (1000 mV at 50 mV/s: a point every 40 ms), a recording with target 2,
// stop pressed at point 250 of scan 1, and the line quiet before point 262 (a USB bridge or
// a loaded host held the bytes). Under a whole second on the clock the scan still streams and
// nothing leaves; from a whole second on it has broken off and the stop goes out, but the
// readings that come back before the stop is answered go on as the same scan. Either way the
// scan is recorded whole with its end word, and stored when the stop is answered.
TEST_F(Engine, AScanThatPausesGoesOnAsTheSameScanAndIsStoredWhole)
{
    const struct {
        int pauseMs;
        int tickAtMs;  // a control tick this long into the pause
        bool stopInThePause;
    } cases[] = {
        {900, 899, false},
        {999, 999, false},
        {1040, 1000, true},  // broken off on the tick at 1000 ms; the frame has left at 1040
    };
    auto value = [](int i) { return 1100 + 3 * i; };
    for (const auto& c : cases) {
        SCOPED_TRACE("quiet " + std::to_string(c.pauseMs) + " ms, a tick at " + std::to_string(c.tickAtMs));
        control.reset();
        ResetAcquisitionWorld();
        StartPanel();
        g_Processor.m_Live.scanVoltage = 1000;
        g_Processor.m_Live.scanRate = 50;
        g_Processor.m_RecordTarget = 2;
        control->OnRecord();
        Ack();  // the control tick runs every 200 ms from here
        const long long last = timers.NowMs() + 13000 - c.tickAtMs;  // point 261
        auto pointAt = [&](int i) {
            return i <= 261 ? last - 40LL * (261 - i) : last + c.pauseMs + 40LL * (i - 262);
        };
        // What leaves, and when each byte left.
        Bytes wire;
        std::vector<long long> leftAt;
        auto until = [&](long long at) {
            while (timers.NowMs() < at) {
                timers.Advance(1);
                const Bytes b = Sent();
                wire.insert(wire.end(), b.begin(), b.end());
                leftAt.insert(leftAt.end(), b.size(), timers.NowMs());
            }
        };
        auto firstStopAt = [&]() -> long long {
            const Bytes stop = F(0x07, 0x01);
            const auto it = std::search(wire.begin(), wire.end(), stop.begin(), stop.end());
            return it == wire.end() ? -1 : leftAt[static_cast<size_t>(it - wire.begin())];
        };
        for (int i = 0; i <= 500; ++i) {
            until(pointAt(i));
            Receive(Reading(0, value(i)));
            if (i == 250) control->OnStop();
        }
        until(pointAt(500) + 40);
        if (c.stopInThePause)
            EXPECT_EQ(firstStopAt() - last, c.tickAtMs) << "not on the tick a whole second after the last reading";
        else
            EXPECT_EQ(firstStopAt(), -1) << "a stop frame went out inside the scan";
        Receive(Reading(1, 0));
        EXPECT_EQ(g_Processor.m_RecordedCount, 1) << "the scan that went on was not recorded";
        ASSERT_TRUE(RunUntilStopSent());
        Ack();
        EXPECT_EQ(g_Processor.m_State, 3);
        CheckStoredAndInTmpVr([&] {
            ASSERT_EQ(g_Records.size(), 1u);
            ASSERT_EQ(g_Records[0]->m_FrameCount, 1);
            for (int i = 0; i <= 500; ++i) ASSERT_EQ(g_Records[0]->m_Frames[0][i], value(i)) << i;
        });
    }
}

// The acknowledgement of the first stop frame comes while the retried one is half out (as
// one 1190-1200 ms late does at interval 5): the rest of that frame leaves at once, whole,
// before the work-mode frames that follow the acknowledgement.
TEST_F(Engine, AStopAcknowledgedWhileARetriedFrameIsHalfOutLeavesEveryFrameWhole)
{
    for (const int method : {0, 2}) {
        for (size_t out = 1; out <= 4; ++out) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(out) +
                         " bytes of the retried frame out");
            g_Processor.m_Presets[10].interval = 5;
            g_Processor.m_Presets[10].method = method;
            control->LoadParameterSet();
            RunAcked();
            PumpFor(100);
            FullScan();
            PumpFor(400);
            Bytes wire = Sent();
            control->OnStop();
            const Bytes stop = F(0x07, 0x01);
            ASSERT_TRUE(RunUntil([&] {
                const Bytes b = Sent();
                wire.insert(wire.end(), b.begin(), b.end());
                return CountFrames(wire, stop) == 1 && wire.size() % 5 == out;
            }, 2000));
            ASSERT_EQ(Bytes(wire.end() - static_cast<std::ptrdiff_t>(out), wire.end()),
                      Bytes(stop.begin(), stop.begin() + static_cast<std::ptrdiff_t>(out)));
            Ack();
            EXPECT_EQ(g_Processor.m_State, 0);
            const Bytes after = PumpFor(1000);
            wire.insert(wire.end(), after.begin(), after.end());
            EXPECT_EQ(after, Cat({Bytes(stop.begin() + static_cast<std::ptrdiff_t>(out), stop.end()),
                                  JoinFrames(SettingGroupFrames(7, g_Processor.m_Live, g_Processor.m_Derivative))}));
            std::string why;
            EXPECT_TRUE(WholeFrames(wire, &why)) << why;
        }
    }
}

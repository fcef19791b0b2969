// Control panel: opening the port, the parameter download, the acquisition state machine,
// acknowledgements and the loss of the port.
#include "control_fixture.h"

namespace {

// The full download of the default settings: groups 7, 6, 4, 3, 0, 1, 2, 5.
Bytes DefaultDownload()
{
    const Bytes timing = Cat({F(0x0F, 0x04), F(0x0B, 0xE0), F(0x0C, 0xBF)});
    const Bytes origin = F(0x02, 0x8F, 0x64);
    return Cat({F(0x01, 0x00), timing,                  // 7
                F(0x04, 0x00), origin, timing,          // 6
                timing, origin,                         // 4
                timing, origin,                         // 3
                F(0x00, 0x05), origin, F(0x03, 0x7F),   // 0, 1, 2
                F(0x0D, 0x00), F(0x0E, 0x05)});         // 5
}

class Control : public ControlFixture {};

}  // namespace

TEST_F(Control, FirstUpdateOpensThePortAndDownloadsTheLastSettingsOnce)
{
    g_Processor.m_Presets[10].name = "default";
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    ASSERT_TRUE(control->PortIsOpen());
    EXPECT_EQ(Sent(), DefaultDownload());
    EXPECT_EQ(g_Processor.m_Live.name, "default");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(control->IsButtonEnabled(kBtnStop));
    EXPECT_TRUE(control->IsButtonEnabled(kBtnRun));
    EXPECT_EQ(control->RangeText(), "5");
    EXPECT_EQ(g_Processor.m_Idle, 1);
    control->OnInitialUpdate();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Control, WithoutAnInstrumentEveryStartRefusesWithOneMessage)
{
    g_Port = 0;
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    EXPECT_EQ(control->Port(), nullptr);
    EXPECT_TRUE(prompts.messages.empty());
    const std::vector<std::function<void()>> actions = {
        [&] { control->OnRun(); },          [&] { control->OnRecord(); },
        [&] { control->OnStripping(); },    [&] { control->StartTest(104); },
        [&] { control->DownloadSettings(); },
    };
    for (size_t i = 0; i < actions.size(); ++i) {
        prompts.messages.clear();
        actions[i]();
        EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgNoInstrument}) << i;
        EXPECT_EQ(g_Processor.m_State, 0) << i;
    }
    EXPECT_EQ(g_StartRetryTimer, -1);
}

TEST_F(Control, FailedOpenShowsOneMessageAndSendsNothing)
{
    struct Case {
        SerialOpenError error;
        const char* message;
    } cases[] = {{SerialOpenError::InUse, kMsgPortInUse},
                 {SerialOpenError::Gone, kMsgCannotOpen},
                 {SerialOpenError::NoPermission, kMsgCannotOpen},
                 {SerialOpenError::Other, kMsgCannotOpen}};
    for (const Case& c : cases) {
        ResetAcquisitionWorld();
        g_Port = 1;
        prompts.messages.clear();
        hub.SetOpenError(kDevPath, c.error);
        g_Processor.m_Presets[10] = ParamSet{-608, 9, 2, 1, 2, 800, 100, 7, "default"};
        control = std::make_unique<CControl>();
        control->OnInitialUpdate();
        EXPECT_FALSE(control->PortIsOpen());
        EXPECT_EQ(prompts.messages, std::vector<std::string>{c.message});
        // Only the download was skipped: the last settings are live, and so are written back
        // at shut-down.
        const ParamSet& live = g_Processor.m_Live;
        EXPECT_EQ(live.name.str(), "default");
        EXPECT_EQ(std::vector<int>({live.origin, live.range, live.compensation, live.method,
                                    live.workMode, live.scanVoltage, live.scanRate, live.interval}),
                  std::vector<int>({-608, 9, 2, 1, 2, 800, 100, 7}));
        EXPECT_EQ(control->RangeText(), "9");
        ASSERT_TRUE(g_Processor.SaveDefaultPreset());
        g_Processor.m_Presets[10] = ParamSet{};
        g_Processor.LoadPresets();
        EXPECT_EQ(g_Processor.m_Presets[10].origin, -608);
        // Later commands write into nothing, without a message or a crash.
        control->OnRun();
        control->OnRangeUp();
        timers.Advance(1200);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(prompts.messages.size(), 1u);
        control.reset();
        ResetEngine();
    }
    hub.SetOpenError(kDevPath, SerialOpenError::None);

    // No instrument found at all: nothing is opened or said, and the last settings are live
    // all the same, so the shut-down write keeps them.
    ResetAcquisitionWorld();
    g_Port = 0;
    prompts.messages.clear();
    g_Processor.m_Presets[10] = ParamSet{-608, 9, 2, 1, 2, 800, 100, 7, "default"};
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    EXPECT_FALSE(control->PortIsOpen());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(g_Processor.m_Live.origin, -608);
    EXPECT_EQ(g_Processor.m_Live.range, 9);
    EXPECT_EQ(control->RangeText(), "9");
    control.reset();
    ResetEngine();

    // A port number outside the list cannot be prepared.
    ResetAcquisitionWorld();
    prompts.messages.clear();
    g_Port = 3;
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgCannotOpen});
}

TEST_F(Control, SetsCopiedIntoTheLiveSettingsAreKeptInsideTheDividingBounds)
{
    // A foreign parameter file: rates and voltages below 50, range outside 1..23, interval 0.
    g_Processor.m_Presets[10] = ParamSet{-460, 30, 0, 0, 0, 0, 20, 0, "x"};
    StartPanel();
    const ParamSet& live = g_Processor.m_Live;
    EXPECT_EQ(live.origin, -460);  // not snapped to the 32 mV steps
    EXPECT_EQ(live.range, 23);
    EXPECT_EQ(live.scanVoltage, 50);
    EXPECT_EQ(live.scanRate, 50);
    EXPECT_EQ(live.interval, 2);
    g_Processor.m_Presets[10] = ParamSet{-480, -4, 3, 0, 0, 1234, 999, 25, "y"};
    control->LoadParameterSet();
    EXPECT_EQ(live.range, 1);
    EXPECT_EQ(live.scanVoltage, 1234);
    EXPECT_EQ(live.scanRate, 999);
    EXPECT_EQ(live.interval, 25);
    EXPECT_EQ(live.compensation, 3);
    const Bytes b = Sent();
    ASSERT_EQ(b.size(), 22u * 5);
    // Origin -460: 0x80 - (-14) = 0x8E.
    g_Processor.m_Presets[10] = ParamSet{-460, 5, 0, 0, 0, 500, 250, 5, "z"};
    control->LoadParameterSet();
    const Bytes z = Sent();
    EXPECT_EQ(Bytes(z.begin() + 5 * 5, z.begin() + 6 * 5), F(0x02, 0x8E, 0x64));
}

TEST_F(Control, SelfTestRunSendsItsOwnStartFrameAndRetriesIt)
{
    StartPanel();
    g_Processor.m_TestCode = 107;
    control->OnRun();
    EXPECT_EQ(Sent(), F(0x1A, 0x01));
    timers.Advance(600);
    EXPECT_EQ(Sent(), F(0x1A, 0x01));
    EXPECT_EQ(g_Processor.m_State, 1);
}

TEST_F(Control, AStartClearsAStopThatWasNeverAcknowledged)
{
    StartPanel();
    g_Processor.m_Live.method = 2;
    RunAcked();
    control->OnStop();
    PumpFor(250);  // the stop frame has left; its acknowledgement is awaited
    ASSERT_EQ(g_StopAcked, 0);
    control->OnRun();
    EXPECT_EQ(g_StopRetryTimer, -1);
    Ack();  // acknowledges the new start only
    EXPECT_EQ(g_Processor.m_State, 1);
    EXPECT_NE(g_TickTimer, -1);
    EXPECT_TRUE(control->IsButtonEnabled(kBtnStop));
}

TEST_F(Control, AStartClearsAStopLeftInTheQueue)
{
    StartPanel();
    g_Processor.m_Live.method = 2;
    RunAcked();
    control->OnStop();
    // The tick queues the stop frame and a scan starts before the pump sends a byte of it.
    g_TickCount = 0;
    ControlTickProc();
    ASSERT_EQ(g_StopPending, 1);
    Receive(ScanSamples(10, [](int) { return 1500; }));
    control->OnRun();
    Ack();
    Sent();
    // Stop works in the new run.
    control->OnStop();
    const Bytes b = PumpFor(250);
    EXPECT_EQ(b, F(0x07, 0x01));
    Ack();
    EXPECT_EQ(g_Processor.m_State, 0);
}

TEST_F(Control, AStopIsAcknowledgedOnlyAfterItsFrameLeft)
{
    StartPanel();
    control->OnRun();
    control->OnStop();  // before the start's acknowledgement: its frame waits for the tick
    Sent();
    Receive(Bytes{0xCC, 0x55, 0xAA, 0x10, 0x00});
    EXPECT_EQ(g_StartAcked, 1);
    EXPECT_EQ(g_StopAcked, 0) << "the start's 0xCC answers no stop that never left";
    EXPECT_EQ(g_Processor.m_State, 1);
    EXPECT_NE(g_TickTimer, -1);
    // The stop frame leaves from the first tick on, a byte per pump tick; an 0xCC before its
    // last byte is still no answer to it.
    Bytes wire;
    auto sendUntil = [&](size_t n) {
        return RunUntil([&] {
            const Bytes b = Sent();
            wire.insert(wire.end(), b.begin(), b.end());
            return wire.size() >= n;
        }, 1000);
    };
    ASSERT_TRUE(sendUntil(4));
    EXPECT_EQ(wire, Bytes({0x55, 0xAA, 0x07, 0x01}));
    Ack();
    EXPECT_EQ(g_StopAcked, 0);
    EXPECT_EQ(g_Processor.m_State, 1);
    ASSERT_TRUE(sendUntil(5));
    EXPECT_EQ(wire, F(0x07, 0x01));
    Ack();
    EXPECT_EQ(g_StopAcked, 1);
    EXPECT_EQ(g_Processor.m_State, 0);
    EXPECT_EQ(g_TickTimer, -1);
    EXPECT_EQ(g_PumpTimer, -1);

    // An 0xCC that is not the chunk's first byte acknowledges nothing.
    control->OnRun();
    Receive(Bytes{0x55, 0xAA, 0x10, 0x00, 0xCC});
    EXPECT_EQ(g_StartAcked, 0);
}

TEST_F(Control, ButtonsFollowTheState)
{
    StartPanel();
    struct Row {
        int state;
        bool run, record, stop, strip;
    } rows[] = {{0, true, true, false, true},
                {1, false, true, true, true},
                {2, false, false, true, true},
                {3, true, true, false, true}};
    for (const Row& r : rows) {
        g_Processor.m_State = r.state;
        control->UpdateButtons();
        EXPECT_EQ(control->IsButtonEnabled(kBtnRun), r.run) << r.state;
        EXPECT_EQ(control->IsButtonEnabled(kBtnRecord), r.record) << r.state;
        EXPECT_EQ(control->IsButtonEnabled(kBtnStop), r.stop) << r.state;
        EXPECT_EQ(control->IsButtonEnabled(kBtnStrip), r.strip) << r.state;
        EXPECT_TRUE(control->IsButtonEnabled(kBtnSettings));
    }
}

TEST_F(Control, RecordFromIdleStartsARunAndShowsTheRecordingButtonsAtOnce)
{
    StartPanel();
    g_Processor.m_RecordedCount = 4;
    control->OnRecord();
    EXPECT_EQ(Sent(), Cat({F(0x54, 0x9F), F(0x06, 0x78)}));
    EXPECT_EQ(g_Processor.m_State, 2);
    EXPECT_EQ(g_Processor.m_RecordedCount, 0);
    EXPECT_EQ(g_Processor.m_RingLast, -1);
    EXPECT_FALSE(control->IsButtonEnabled(kBtnRun));
    EXPECT_FALSE(control->IsButtonEnabled(kBtnRecord));
    EXPECT_TRUE(control->IsButtonEnabled(kBtnStop));
    EXPECT_EQ(g_Processor.m_Idle, 0);
}

TEST_F(Control, StrippingOnlyInTheStrippingMethods)
{
    for (int method : {0, 1, 2, 3}) {
        SCOPED_TRACE(method);
        ResetAcquisitionWorld();
        g_Processor.m_Presets[10].method = method;
        StartPanel();
        control->OnStripping();  // idle: nothing
        EXPECT_EQ(g_StripRequest, 0);
        RunAcked();
        PumpFor(200 * 20);  // into the last second: no continue frames
        control->OnStripping();
        const Bytes b = PumpFor(250);
        EXPECT_EQ(b, method >= 2 ? F(0x11, 0x01) : Bytes{});
        control.reset();
    }
}

TEST_F(Control, ArrowButtonsSwapInWorkMode1AndOnlyActBetweenScans)
{
    StartPanel();
    control->OnUpButton();  // idle: nothing
    EXPECT_EQ(g_Cmd8Request, 0);
    for (int mode : {0, 1}) {
        g_Processor.m_Live.workMode = mode;
        RunAcked();
        control->OnUpButton();
        EXPECT_EQ(g_Cmd8Request, mode == 0 ? 1 : 0);
        EXPECT_EQ(g_Cmd9Request, mode == 0 ? 0 : 1);
        g_Cmd8Request = g_Cmd9Request = 0;
        control->OnDownButton();
        EXPECT_EQ(g_Cmd9Request, mode == 0 ? 1 : 0);
        EXPECT_EQ(g_Cmd8Request, mode == 0 ? 0 : 1);
        g_Cmd8Request = g_Cmd9Request = 0;
        Receive(ScanSamples(5, [](int) { return 1500; }));
        control->OnUpButton();
        EXPECT_EQ(g_Cmd8Request + g_Cmd9Request, 0);
    }
}

TEST_F(Control, RangeButtonsWrapWhileIdleAndSendTheRange)
{
    StartPanel();
    int redraws = 0;
    g_InstrumentHooks.redrawCurves = [&] { ++redraws; };
    g_Processor.m_Live.range = 23;
    control->OnRangeUp();
    EXPECT_EQ(g_Processor.m_Live.range, 1);
    EXPECT_EQ(Sent(), F(0x00, 0x01));
    EXPECT_EQ(control->RangeText(), "1");
    EXPECT_EQ(g_Processor.m_ElementRange[0], 1);
    control->OnRangeDown();
    EXPECT_EQ(g_Processor.m_Live.range, 23);
    EXPECT_EQ(Sent(), F(0x00, 23));
    EXPECT_EQ(redraws, 2);

    // With the settings window open its range row is shown instead of a redraw.
    std::vector<int> shown;
    g_InstrumentHooks.settingsOpen = [] { return true; };
    g_InstrumentHooks.settingsShowRow = [&](int row) { shown.push_back(row); };
    control->OnRangeDown();
    EXPECT_EQ(shown, std::vector<int>{0});
    EXPECT_EQ(Sent(), F(0x00, 22));
    EXPECT_EQ(redraws, 2);

    // A stored value outside 1..23 stays; nothing while a run is active.
    g_Processor.m_Live.range = 30;
    control->OnRangeUp();
    EXPECT_EQ(g_Processor.m_Live.range, 30);
    g_Processor.m_Live.range = 5;
    RunAcked();
    control->OnRangeUp();
    EXPECT_EQ(g_Processor.m_Live.range, 5);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Control, StopAcknowledgedAfterARecordingOfNothingReturnsToIdle)
{
    StartPanel();
    g_Processor.m_Live.method = 2;
    control->OnRecord();
    Ack();
    control->OnStop();
    PumpFor(250);
    Sent();
    Ack();
    EXPECT_EQ(g_Processor.m_State, 0);
    EXPECT_TRUE(g_Records.empty());
    EXPECT_EQ(g_Frame.m_bRestoreElementRange, 1);
    // Work-mode group, then the element preset selection downloads everything again.
    const Bytes expect = [] {
        Bytes b = Cat({F(0x01, 0), F(0x0F, 4), F(0x0B, 0xE0), F(0x0C, 0xBF)});
        Bytes d = DefaultDownload();
        // method 2 in this run
        d[5 * 4 + 3] = 0x02;
        return Cat({b, d});
    }();
    EXPECT_EQ(Sent(), expect);
    EXPECT_TRUE(std::filesystem::exists(dir + "/tmp.vr"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/tmp-bk.vr"));
    EXPECT_EQ(g_Processor.m_Idle, 1);
}

TEST_F(Control, TestFinishedHookGetsThePendingCode)
{
    StartPanel();
    std::vector<int> finished;
    g_InstrumentHooks.testFinished = [&](int code) { finished.push_back(code); };
    control->StartTest(106);
    EXPECT_EQ(g_Processor.m_Live.range, 23);
    EXPECT_EQ(Sent(), F(0x19, 0x01));
    Ack();
    control->OnStop();
    PumpFor(200 * 30);
    Ack();
    EXPECT_EQ(finished, std::vector<int>{106});
}

TEST_F(Control, HangUpEndsTheAcquisitionAndKeepsWhatWasRecorded)
{
    for (int phase : {0, 1, 2, 3}) {  // idle, running, recording, recording mid-scan
        SCOPED_TRACE(phase);
        ResetAcquisitionWorld();
        g_Port = 1;
        hub.Device(kDevPath);
        prompts.messages.clear();
        StartPanel();
        // A record from before stays.
        g_Records.push_back(std::make_unique<CRecord>());
        g_Processor.m_RecordTarget = 3;
        if (phase >= 1) RunAcked();
        if (phase >= 2) {
            control->OnRecord();
            FullScan([](int) { return 1500; });
            FullScan([](int) { return 1700; });
        }
        if (phase == 3) Receive(ScanSamples(100, [](int) { return 2500; }));
        hub.RemoveDevice(kDevPath);
        EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgPortLost});
        EXPECT_FALSE(control->PortIsOpen());
        EXPECT_EQ(g_Port, 0);
        for (int id : {g_DisplayTimer, g_TickTimer, g_PumpTimer, g_StopRetryTimer, g_StartRetryTimer})
            EXPECT_EQ(id, -1);
        EXPECT_EQ(timers.RunningCount(), 0);
        if (phase >= 2) {
            ASSERT_EQ(g_Records.size(), 2u);
            EXPECT_EQ(g_Records[1]->m_FrameCount, 2);
            EXPECT_EQ(g_Records[1]->m_Curve[10], 1600);
            EXPECT_EQ(g_Processor.m_State, 3);
            EXPECT_TRUE(std::filesystem::exists(dir + "/tmp.vr"));
        } else {
            EXPECT_EQ(g_Records.size(), 1u);
            EXPECT_EQ(g_Processor.m_State, 0);
        }
        EXPECT_EQ(g_Processor.m_Idle, 1);
        EXPECT_TRUE(control->IsButtonEnabled(kBtnRun));
        // Afterwards the program behaves as without an instrument.
        prompts.messages.clear();
        control->OnRun();
        EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgNoInstrument});
        control.reset();
    }
}

// A stop awaited and nothing at all on the line for three seconds: the instrument is lost (it
// was switched off, or the cable of a USB bridge pulled at its side; the port stays open).
// Target 3 and scan 1 whole; then the line goes silent at point 250 of scan 2, or the
// instrument is idle and never answers, at intervals 0, 1 and 5. The recording ends as an
// acknowledged stop would: scan 1 in a record and in tmp.vr, the operator told without a box
// to wait on, the panel usable and an instrument that comes back taken again. Any byte on the
// line puts the judgement off.
TEST_F(Control, AStopUnansweredOnASilentLineKeepsTheRecordedScans)
{
    const struct {
        int interval;
        bool midScan;
        bool strayByte;
        const char* what;
    } cases[] = {
        {5, true, false, "silent at point 250 of scan 2"},
        {0, false, false, "idle, interval 0"},
        {1, false, false, "idle, interval 1"},
        {5, false, false, "idle, interval 5"},
        {5, false, true, "idle, one byte 1 ms after the stop was asked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control.reset();
        ResetAcquisitionWorld();
        prompts = ScriptedPrompts();
        StartPanel();
        g_Processor.m_Live.interval = c.interval;
        g_Processor.m_Live.method = 0;
        g_Processor.m_RecordTarget = 3;
        control->OnRecord();
        Ack();
        PumpFor(100);
        FullScan([](int i) { return 1500 + i; });
        ASSERT_EQ(g_Processor.m_RecordedCount, 1);
        if (c.midScan) {
            PumpFor(300);
            Receive(ScanSamples(250, [](int) { return 2500; }));
        }
        PumpFor(100);
        control->OnStop();
        // The stop is asked of the instrument once the broken scan has been quiet for a second.
        for (int ms = 0; g_StopRetryTimer == -1 && ms < 2000; ++ms) timers.Advance(1);
        ASSERT_NE(g_StopRetryTimer, -1);
        const long long asked = timers.NowMs();
        long long silentFrom = asked;
        if (c.strayByte) {
            timers.Advance(1);
            Receive({0x00});
            silentFrom = timers.NowMs();
        }
        // The stop retry judges it: the first of its rounds three seconds after the last byte.
        const long long judgedAt = asked + (silentFrom + kInstrumentSilentMs - asked + 599) / 600 * 600;
        Bytes wire = Sent();
        timers.Advance(judgedAt - 1 - timers.NowMs());
        wire = Cat({wire, Sent()});
        EXPECT_TRUE(prompts.notices.empty());
        EXPECT_EQ(g_StopAcked, 0) << "given up early";
        EXPECT_GE(CountFrames(wire, F(0x07, 0x01)), 1) << "no stop frame was sent";
        timers.Advance(1);
        EXPECT_EQ(prompts.notices, std::vector<std::string>{kMsgNoAnswerScansKept});
        EXPECT_TRUE(prompts.messages.empty()) << "a box that waits for the operator";
        EXPECT_EQ(g_Processor.m_State, 3);
        EXPECT_EQ(timers.RunningCount(), 0);
        EXPECT_TRUE(control->IsButtonEnabled(kBtnRun));
        EXPECT_FALSE(control->IsButtonEnabled(kBtnStop));
        CheckStoredAndInTmpVr([&] {
            ASSERT_EQ(g_Records.size(), 1u);
            EXPECT_EQ(g_Records[0]->m_FrameCount, 1);
            EXPECT_EQ(g_Records[0]->m_Frames[0][250], 1750);
        });
        // A late answer stores nothing twice; the stop is not sent again.
        Ack();
        EXPECT_EQ(g_Records.size(), 1u);
        Sent();
        EXPECT_EQ(CountFrames(PumpFor(2000), F(0x07, 0x01)), 0);
        // The instrument comes back: 运行 sends its start frames, and a recording works.
        EXPECT_TRUE(control->PortIsOpen());
        control->OnRun();
        const Bytes start = Sent();
        ASSERT_EQ(start.size(), 10u);
        EXPECT_EQ(start[2], 0x54);
        EXPECT_EQ(start[7], 0x06);
        g_Processor.m_RecordTarget = 1;
        control->OnRecord();
        Ack();
        FullScan([](int i) { return 1600 + i; });
        ASSERT_TRUE(RunUntilStopSent());
        Ack();
        ASSERT_EQ(g_Records.size(), 2u);
        EXPECT_EQ(g_Records[1]->m_Frames[0][250], 1850);
        EXPECT_EQ(prompts.notices.size(), 1u);
    }
}

namespace {

// A port whose line dies during a write and says so from inside the write.
class DyingPort : public SerialPort {
public:
    SerialOpenError Open(const std::string& path) override
    {
        path_ = path;
        open_ = true;
        return SerialOpenError::None;
    }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    void DiscardBuffers() override {}
    void Write(std::span<const uint8_t> bytes) override
    {
        if (!open_) return;
        written += bytes.size();
        if (dieOnWrite) {
            open_ = false;
            EmitEvent(SerialEvent::HangUp);
        }
    }
    using SerialPort::Write;
    std::string Path() const override { return path_; }

    bool dieOnWrite = false;
    size_t written = 0;

private:
    bool open_ = false;
    std::string path_;
};

}  // namespace

TEST_F(Control, AHangUpReportedInsideAWriteIsHandledAfterIt)
{
    DyingPort* port = nullptr;
    SetSerialPortFactory([&port]() -> std::unique_ptr<SerialPort> {
        auto p = std::make_unique<DyingPort>();
        port = p.get();
        return p;
    });
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->written, 22u * 5);
    port->dieOnWrite = true;
    control->OnRun();  // the first frame kills the line; the rest of the start goes on
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(g_Processor.m_State, 1);
    timers.Advance(1);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgPortLost});
    EXPECT_EQ(g_Processor.m_State, 0);
    EXPECT_EQ(g_Port, 0);
    EXPECT_EQ(timers.RunningCount(), 0);
}

// The debug and calibration dialog: frames of every button, the buttons' states, the
// raw-reading timers, the selections, and the range test end to end against the simulator.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>
#include <memory>

#include "control_fixture.h"
#include "instrument/debug.h"
#include "instrument/ui/debug_dialog.h"
#include "model/tables.h"
#include "sim/memory_link.h"

namespace {

// Each test starts with a freshly opened panel and debug dialog, and nothing is left unread on the
// line. The helpers build whole maps of button states, so a single comparison checks every run
// button, every stop button and the vibrator together.
class DebugTests : public ControlFixture {
protected:
    // SetUp calls Fresh after the base set-up, so a test body starts with the dialog open and its
    // test-mode frame already drained.
    void SetUp() override
    {
        ControlFixture::SetUp();
        Fresh();
    }
    // The dialog model is released before the base fixture tears down the panel. The model hooks
    // and the range-test readings are cleared so that no test inherits another test's values.
    void TearDown() override
    {
        dbg.reset();
        g_ModelHooks = ModelHooks();
        g_RangeTestReadings.clear();
        ControlFixture::TearDown();
    }
    // A new panel and a newly opened dialog, nothing pending on the line.
    void Fresh()
    {
        // The dialog goes before the panel, and both go before the acquisition world is reset.
        // Port 1 is chosen so that StartPanel opens a port. The final Sent() swallows the 0x13
        // frame sent by OnInitDialog, so each case sees only its own frames.
        dbg.reset();
        control.reset();
        ResetAcquisitionWorld();
        g_ModelHooks = ModelHooks();
        g_RangeTestReadings.clear();
        g_Port = 1;
        StartPanel();
        dbg = std::make_unique<CDebugModel>();
        dbg->OnInitDialog();
        Sent();
    }
    // Which of the twenty buttons and the vibrator are enabled.
    std::map<int, bool> States() const
    {
        // Keyed by button id. Comparing against Running or Idle catches a stray enabled or
        // disabled button anywhere in the dialog.
        std::map<int, bool> s;
        for (int id : kDebugRunButtons) s[id] = dbg->IsEnabled(id);
        for (int id : kDebugStopButtons) s[id] = dbg->IsEnabled(id);
        s[kDbgVibrator] = dbg->IsEnabled(kDbgVibrator);
        return s;
    }
    // Only the stop button of the test enabled (and the vibrator, which never changes).
    static std::map<int, bool> Running(int stop)
    {
        // The expected map while a test runs: every run button is disabled, and only the stop
        // button passed in is enabled. The vibrator stays enabled in both maps.
        std::map<int, bool> s;
        for (int id : kDebugRunButtons) s[id] = false;
        for (int id : kDebugStopButtons) s[id] = id == stop;
        s[kDbgVibrator] = true;
        return s;
    }
    static std::map<int, bool> Idle()
    {
        std::map<int, bool> s;
        for (int id : kDebugRunButtons) s[id] = true;
        for (int id : kDebugStopButtons) s[id] = false;
        s[kDbgVibrator] = true;
        return s;
    }
    // Runs the clock until the stop frame went out, then acknowledges it.
    void StopHandshake()
    {
        // Pumps in 10 ms steps, for at most 3000 ms, keeping every byte sent. Only after the stop
        // frame has fully left is it acknowledged, because an earlier 0xCC would answer nothing.
        const Bytes stop = F(0x07, 0x01);
        Bytes out;
        auto sentStop = [&] {
            // Compares only the last five bytes, so bytes sent before the stop are allowed. The
            // size check keeps end() - 5 inside the buffer.
            return out.size() >= 5 && std::equal(stop.begin(), stop.end(), out.end() - 5);
        };
        for (int t = 0; t < 3000 && !sentStop(); t += 10) {
            const Bytes b = PumpFor(10);
            out.insert(out.end(), b.begin(), b.end());
        }
        ASSERT_TRUE(sentStop());
        Ack();
    }

    std::unique_ptr<CDebugModel> dbg;
};

}  // namespace

TEST_F(DebugTests, OpeningPutsTheInstrumentIntoTestMode)
{
    // The fixture's model is replaced so that construction can be observed with test code 104
    // pending. Construction alone leaves the dialog unregistered.
    dbg.reset();
    g_Processor.m_TestCode = 104;
    dbg = std::make_unique<CDebugModel>();
    EXPECT_EQ(g_DebugDialogOpen, 0);
    dbg->OnInitDialog();
    EXPECT_EQ(Sent(), F(0x13, 0x01));
    EXPECT_EQ(g_Processor.m_TestCode, 0);
    EXPECT_EQ(g_DebugDialogOpen, 1);
    EXPECT_EQ(OpenDebugModel(), dbg.get());
    dbg->OnDestroy();
    EXPECT_EQ(g_DebugDialogOpen, 0);
    EXPECT_EQ(OpenDebugModel(), nullptr);
}

TEST_F(DebugTests, EachRunButtonSendsItsFramesAndLeavesOnlyItsStop)
{
    // The table records each run's side effects. Range is 0 when the run leaves the range alone.
    // The range, noise and derivative runs force 1, 23 and 4. The derivative run sends its range
    // frame before its own frame. State 1 marks the runs that start an acquisition.
    struct Case {
        int run, code, stop;
        Bytes frames;
        int range;  // live range after the click (0: unchanged)
        int state;  // acquisition state after the click
    } cases[] = {
        {kDbgRangeRun, 101, kDbgRangeStop, F(0x14, 1), 1, 1},
        {kDbgOriginRun, 102, kDbgOriginStop, F(0x15, 1), 0, 0},
        {kDbgCompRun, 103, kDbgCompStop, F(0x16, 1), 0, 1},
        {kDbgZeroRun, 104, kDbgZeroStop, F(0x17, 1), 0, 0},
        {kDbgRateRun, 105, kDbgRateStop, F(0x18, 1), 0, 0},
        {kDbgNoiseRun, 106, kDbgNoiseStop, F(0x19, 1), 23, 1},
        {kDbgSelfRun, 107, kDbgSelfStop, F(0x1A, 1), 0, 1},
        {kDbgDerivRun, 108, kDbgDerivStop, Cat({F(0x00, 4), F(0x2F, 1)}), 4, 1},
        {kDbgIoRun, 112, kDbgIoStop, F(0x33, 1), 0, 0},
        {kDbg500Run, 110, kDbg500Stop, F(0x31, 1), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Fresh();
        // Range 7 differs from every forced value, so an unchanged range is visible. For example,
        // the origin run leaves 7, while the noise run sets 23.
        g_Processor.m_Live.range = 7;
        dbg->OnButton(c.run);
        EXPECT_EQ(Sent(), c.frames);
        EXPECT_EQ(g_Processor.m_TestCode, c.code);
        EXPECT_EQ(g_Processor.m_Live.range, c.range ? c.range : 7);
        EXPECT_EQ(g_Processor.m_State, c.state);
        EXPECT_EQ(States(), Running(c.stop));
        // The vibrator sends its frame whatever runs, and changes no button.
        dbg->OnButton(kDbgVibrator);
        EXPECT_EQ(Sent(), F(0x30, 1));
        EXPECT_EQ(States(), Running(c.stop));
    }
}

TEST_F(DebugTests, StopsOfTestStatesSendTheTestStopAndEndTheTest)
{
    // Timer 0 marks a test with no raw-reading timer to check.
    struct Case {
        int run, stop, timer;
    } cases[] = {
        {kDbgOriginRun, kDbgOriginStop, 0},
        {kDbgZeroRun, kDbgZeroStop, kDbgTimerZero},
        {kDbgRateRun, kDbgRateStop, kDbgTimerRate},
        {kDbgIoRun, kDbgIoStop, 0},
        {kDbg500Run, kDbg500Stop, kDbgTimer500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        Fresh();
        dbg->OnButton(c.run);
        Sent();
        if (c.timer) {
            EXPECT_TRUE(dbg->TimerRunning(c.timer));
        }
        // For these tests the stop frame goes out at once, and the test ends without waiting for
        // an acknowledgement.
        dbg->OnButton(c.stop);
        EXPECT_EQ(Sent(), F(0x07, 0x01));
        EXPECT_EQ(g_Processor.m_TestCode, 0);
        EXPECT_EQ(States(), Idle());
        if (c.timer) {
            EXPECT_FALSE(dbg->TimerRunning(c.timer));
        }
    }
}

TEST_F(DebugTests, StopsOfFullRunsEndTheTestOnTheStopAcknowledgement)
{
    for (int run : {kDbgRangeRun, kDbgCompRun, kDbgNoiseRun, kDbgSelfRun, kDbgDerivRun}) {
        SCOPED_TRACE(run);
        Fresh();
        dbg->OnButton(run);
        Ack();
        Sent();
        // Relies on each stop id being its run id plus one.
        const int stop = run + 1;
        dbg->OnButton(stop);
        // Nothing changes until the instrument acknowledges the stop.
        EXPECT_EQ(States(), Running(stop));
        EXPECT_NE(g_Processor.m_TestCode, 0);
        StopHandshake();
        EXPECT_EQ(g_Processor.m_State, 0);
        EXPECT_EQ(g_Processor.m_TestCode, 0);
        EXPECT_EQ(States(), Idle());
    }
}

TEST_F(DebugTests, TimersShowTheRawReadingOnlyWhileTheirTestRuns)
{
    struct Case {
        int run, stop, text;
    } cases[] = {
        {kDbgZeroRun, kDbgZeroStop, kDbgZeroText},
        {kDbgRateRun, kDbgRateStop, kDbgRateText},
        {kDbg500Run, kDbg500Stop, kDbg500Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fresh();
        dbg->OnButton(c.run);
        // The reading is stored as soon as it arrives. The label changes only on the 200 ms timer:
        // at 199 ms it still shows the placeholder, and at 200 ms it shows 2047.
        Receive(Reading(0, 2047));
        EXPECT_EQ(g_Processor.m_RawReading, 2047);
        timers.Advance(199);
        EXPECT_EQ(dbg->ResultText(c.text), "测试结果");
        timers.Advance(1);
        EXPECT_EQ(dbg->ResultText(c.text), "2047");
        Receive(Reading(0, 3301));
        timers.Advance(200);
        EXPECT_EQ(dbg->ResultText(c.text), "3301");
        for (int other : {kDbgZeroText, kDbgRateText, kDbg500Text})
            if (other != c.text) {
                EXPECT_EQ(dbg->ResultText(other), "测试结果") << other;
            }
        // Stopping also stops the timer. A later raw value of 1111 therefore never reaches the
        // label, which keeps 3301.
        dbg->OnButton(c.stop);
        g_Processor.m_RawReading = 1111;
        timers.Advance(1000);
        EXPECT_EQ(dbg->ResultText(c.text), "3301");
    }
}

TEST_F(DebugTests, OriginAndRangeSelectionsSetTheLiveValueAndSendItsFrame)
{
    g_Processor.m_Live.scanVoltage = 500;
    struct Origin {
        // Worked example: selection 0 gives -3904 / 32 = -122, so P1 = 0x80 + 122 = 0xFA.
        // Selection 2 gives 0x80 - 122 = 0x06. P2 is 500 / 5 = 100.
        int selection, origin, p1;  // P1 = 0x80 - O/32, P2 = V/5
    } origins[] = {{0, -3904, 0xFA}, {1, 0, 0x80}, {2, 3904, 0x06}};
    for (const Origin& o : origins) {
        dbg->OnOriginSelect(o.selection);
        EXPECT_EQ(g_Processor.m_Live.origin, o.origin);
        EXPECT_EQ(Sent(), F(0x02, o.p1, 100));
    }
    // Combo index sel maps to range sel + 1, so index 22 gives 23 and its range frame.
    for (int sel : {0, 4, 22}) {
        dbg->OnRangeSelect(sel);
        EXPECT_EQ(g_Processor.m_Live.range, sel + 1);
        EXPECT_EQ(Sent(), F(0x00, sel + 1));
    }
    // No selection (an emptied combo) changes nothing.
    dbg->OnOriginSelect(-1);
    dbg->OnRangeSelect(-1);
    EXPECT_EQ(g_Processor.m_Live.origin, 3904);
    EXPECT_EQ(g_Processor.m_Live.range, 23);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(DebugTests, ResultListHeightRule)
{
    // Heights below 100 are multiplied by 8 (99 becomes 792). Heights from 100 up are divided by 8
    // with truncation (100 becomes 12, 807 becomes 100).
    const std::pair<int, int> cases[] = {{37, 296}, {296, 37}, {99, 792}, {100, 12}, {807, 100}};
    for (auto [before, after] : cases) EXPECT_EQ(RangeListHeightAfterDoubleClick(before), after) << before;
}

TEST_F(DebugTests, RangeLineCarriesTheLiveRange)
{
    g_Processor.m_Live.range = 14;
    // The stored line is the given text prefixed with the live range, here 14.
    dbg->AddRangeLine("峰峰值：0.3500(μA)");
    ASSERT_EQ(dbg->RangeLines().size(), 1u);
    EXPECT_EQ(dbg->RangeLines()[0], "量程14-----峰峰值：0.3500(μA)");
}

// Closed during its test: the pane's later runs are ordinary runs again.
TEST_F(DebugTests, StopAfterTheDialogClosedClearsThePendingTest)
{
    // The range test is acknowledged, and then the dialog closes while the run continues. The stop
    // comes from the panel instead.
    dbg->OnButton(kDbgRangeRun);
    Ack();
    dbg->OnDestroy();
    control->OnStop();
    StopHandshake();
    EXPECT_EQ(g_Processor.m_TestCode, 0);
    // With the dialog destroyed, nothing updates its buttons, so they keep their running states.
    EXPECT_EQ(States(), Running(kDbgRangeStop));  // the closed dialog is left alone
    control->OnRun();
    Ack();
    const int range = g_Processor.m_Live.range;
    // A whole scan in an ordinary run must not step the range the way the range test would.
    FullScan();
    EXPECT_EQ(g_Processor.m_Live.range, range);
}

namespace {

// The range test against the simulated instrument on an in-memory line.
class RangeTestE2E : public DebugTests {
protected:
    // Calls ControlFixture::SetUp directly, skipping Fresh, so the simulator link is attached to
    // the device before the panel opens. Index 1 is range 2 and index 9 is range 10. Noise is 0,
    // so only these errors move the readings. The simulator runs every 10 ms and the hub delivers
    // every 1 ms.
    void SetUp() override
    {
        ControlFixture::SetUp();
        SimOptions o;
        o.noise = 0;
        o.rangeTestError.assign(23, 0.0);
        o.rangeTestError[1] = 0.03;   // range 2: 3 % high
        o.rangeTestError[9] = -0.02;  // range 10: 2 % low
        link = std::make_unique<SimMemoryLink>(hub.Device(kDevPath), o);
        link->RunOnTimer(timers, 10);
        hub.DeliverOnTimer(timers, 1);
        StartPanel();
        g_Processor.m_Live.scanVoltage = 500;
        g_Processor.m_Live.scanRate = 500;
        g_Processor.m_Live.interval = 2;
        control->DownloadSettings();
        dbg = std::make_unique<CDebugModel>();
        dbg->OnInitDialog();
    }
    // Consumers go first, then the simulator link, and the hub's delivery timer stops before the
    // base teardown.
    void TearDown() override
    {
        dbg.reset();
        control.reset();
        link.reset();
        hub.StopTimer();
        DebugTests::TearDown();
    }

    std::unique_ptr<SimMemoryLink> link;
};

}  // namespace

TEST_F(RangeTestE2E, ListsOneLinePerRangeAsMeasured)
{
    const SimOptions& o = link->sim().options();
    dbg->OnButton(kDbgRangeRun);
    // Waits up to 120 simulated seconds for twelve lines.
    ASSERT_TRUE(RunUntil([this] { return dbg->RangeLines().size() >= 12; }, 120000));
    // Eleven ranges are measured. The twelfth line is range 1 again, from the next pass.
    const int expectRanges[12] = {1, 2, 3, 4, 5, 6, 10, 11, 14, 15, 16, 1};
    double reference = 0;
    for (size_t i = 0; i < 12; ++i) {
        const std::string& line = dbg->RangeLines()[i];
        SCOPED_TRACE(line);
        int range = 0;
        double value = 0;
        char unit[16] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "量程%d-----峰峰值：%lf(%15[^)])", &range, &value, unit), 3);
        EXPECT_EQ(range, expectRanges[i]);
        EXPECT_STREQ(unit, "μA");
        // The source's current at this range, within one count of the instrument's ADC.
        const double band = range <= 6 ? 1.0 : range <= 11 ? 0.1 : 0.01;
        const double err = o.rangeTestError[size_t(range - 1)];
        EXPECT_NEAR(value, o.rangeTestMicroAmps * band * (1 + err), SimMicroAmpsPerCount(range));
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.4f", value);
        EXPECT_NE(line.find(shown), std::string::npos);
        if (i == 0) reference = value;
        // Range 2 has band 1 and +3 %, so it is about 1.03 × reference. The check requires more
        // than 1.02 × reference.
        if (range == 2) {
            EXPECT_GT(value, 1.02 * reference) << "3 % off is listed, not evened out";
        }
        // Range 10 has band 0.1 and -2 %, which gives about 0.098 × reference, below the 0.099
        // bound.
        if (range == 10) {
            EXPECT_LT(value, 0.099 * reference);
        }
    }
    // After the twelfth line the readings restart, so the first entry is the new pass's range 1
    // and matches the reference.
    EXPECT_NEAR(g_RangeTestReadings.front(), reference, 5e-5);  // the new pass's range 1
    dbg->OnButton(kDbgRangeStop);
    ASSERT_TRUE(RunUntil([] { return g_Processor.m_State == 0; }, 10000));
    EXPECT_EQ(g_Processor.m_TestCode, 0);
    EXPECT_EQ(States(), Idle());
}

namespace {

// A QApplication is created only if none exists. The fixture's model is released so that each test
// opens the dialog itself, which sends the 0x13 frame.
class DebugDialogFace : public DebugTests {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
        DebugTests::SetUp();
        dbg.reset();
    }
    void TearDown() override
    {
        // Deletes any dialog still open before the base teardown. The application goes last.
        delete CurrentDebugDialog();
        DebugTests::TearDown();
        app.reset();
    }

    // Qt requires argc and argv to outlive the QApplication, so they are members, and argv is
    // null-terminated.
    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
};

}  // namespace

TEST_F(DebugDialogFace, OpensBesideTheViewOnceAndClosesWithEitherButton)
{
    QWidget frame;
    frame.setGeometry(20, 30, 1200, 800);
    auto* view = new QWidget(&frame);
    view->setGeometry(0, 40, 580, 540);
    frame.show();
    // The dialog's parent is the frame, not the view. It is placed 4 px right of and 1 px above
    // the view's top-right corner, in global coordinates.
    CDebugDialog* d = OpenDebugDialog(view);
    EXPECT_EQ(Sent(), F(0x13, 0x01));
    EXPECT_EQ(d->parentWidget(), &frame);
    const QPoint viewTopRight = view->mapToGlobal(QPoint(view->width(), 0));
    EXPECT_EQ(d->pos(), viewTopRight + QPoint(4, -1));
    EXPECT_EQ(d->size(), CDebugDialog::DialogRect(0, 0, 450, 400).size());
    EXPECT_EQ(OpenDebugDialog(view), d);  // already open: nothing changes, nothing sent
    EXPECT_TRUE(Sent().empty());

    // Each pass opens a new dialog, because the previous one was deleted. Deferred deletes are
    // processed so that QPointer can show the dialog is gone.
    for (int id : {kDbgOk, kDbgCancel}) {
        CDebugDialog* open = OpenDebugDialog(view);
        Sent();
        QPointer<CDebugDialog> watch(open);
        open->Button(id)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << id;
        EXPECT_EQ(CurrentDebugDialog(), nullptr);
        EXPECT_EQ(g_DebugDialogOpen, 0);
    }
}

TEST_F(DebugDialogFace, TextsButtonsListAndCombos)
{
    CDebugDialog* d = OpenDebugDialog(nullptr);
    Sent();
    std::vector<QString> texts;
    // Collects every label text and checks for a selection of the fixed texts, ignoring their
    // order.
    for (QLabel* l : d->findChildren<QLabel*>()) texts.push_back(l->text());
    for (const char* t : {"观察量程切换", "R2--0\nR5--3904", "方波40uA", "RP4\n3xxx", "方波 60NA",
                          "IO口灯依次点亮", "观察输出的值", "第一步：调节R9，10V基准电压",
                          "第十步：检测振动器，是否联通和切断。"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromUtf8(t)), texts.end()) << t;
    EXPECT_EQ(d->Label(kDbgZeroText)->text(), QString::fromUtf8("测试结果"));
    EXPECT_EQ(d->OriginCombo()->count(), 3);
    EXPECT_EQ(d->OriginCombo()->itemText(0), "-3904");
    EXPECT_EQ(d->RangeCombo()->count(), 23);
    EXPECT_EQ(d->RangeCombo()->itemText(22), "23");
    // The operator's picks reach the live settings and the instrument.
    g_Processor.m_Live.scanVoltage = 500;
    // Emitting activated stands in for an operator pick. It must produce the same value and frame
    // as the model's own selection handler.
    emit d->OriginCombo()->activated(0);
    EXPECT_EQ(g_Processor.m_Live.origin, -3904);
    EXPECT_EQ(Sent(), F(0x02, 0xFA, 100));
    emit d->RangeCombo()->activated(9);
    EXPECT_EQ(g_Processor.m_Live.range, 10);
    EXPECT_EQ(Sent(), F(0x00, 10));

    d->Button(kDbgZeroRun)->click();
    EXPECT_EQ(Sent(), F(0x17, 1));
    for (int id : kDebugRunButtons) EXPECT_FALSE(d->Button(id)->isEnabled()) << id;
    EXPECT_TRUE(d->Button(kDbgZeroStop)->isEnabled());
    EXPECT_TRUE(d->Button(kDbgVibrator)->isEnabled());
    // The timer reads the processor's raw value directly, with no frame received, and shows it 200
    // ms later.
    g_Processor.m_RawReading = 2049;
    timers.Advance(200);
    EXPECT_EQ(d->Label(kDbgZeroText)->text(), "2049");

    g_Processor.m_Live.range = 3;
    d->Model().AddRangeLine("峰峰值：1.0000(μA)");
    ASSERT_EQ(d->ResultList()->count(), 1);
    EXPECT_EQ(d->ResultList()->item(0)->text(), QString::fromUtf8("量程3-----峰峰值：1.0000(μA)"));
    const QRect before = d->ResultList()->geometry();
    // The first double-click makes the list eight times taller, keeping its top-left corner and
    // width. The second returns the list to its earlier geometry.
    d->OnResultListDblClk();
    EXPECT_EQ(d->ResultList()->geometry(),
              QRect(before.topLeft(), QSize(before.width(), before.height() * 8)));
    d->OnResultListDblClk();
    EXPECT_EQ(d->ResultList()->geometry(), before);
}

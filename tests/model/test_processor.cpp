// The processing object: starting state, built-in parameter sets, start of acquisition.
#include <gtest/gtest.h>

#include <memory>

#include "model/processor.h"
#include "model/program_state.h"
#include "platform/manual_timers.h"

namespace {

TEST(CurveProcessor, StateAfterConstruction)
{
    // The globals are made nonzero first so the checks below show that constructing the processor
    // clears them.
    g_TickCount = 9;
    g_ContinueRequest = g_StopRequest = g_Cmd8Request = g_Cmd9Request = 1;
    g_StopPending = g_StripRequest = 1;
    auto p = std::make_unique<CCurveProcessor>();
    EXPECT_EQ(g_TickCount, 0);
    EXPECT_EQ(g_ContinueRequest + g_StopRequest + g_Cmd8Request + g_Cmd9Request, 0);
    EXPECT_EQ(g_StopPending + g_StripRequest, 0);

    // This is the same set that SetDefaultParams writes, as the test below checks.
    EXPECT_EQ(p->m_Live, (ParamSet{-480, 5, 0, 0, 0, 500, 250, 5, "-"}));
    EXPECT_EQ(p->m_Element[0], (ElementSlot{1, "-", 0}));
    EXPECT_EQ(p->m_Element[1], (ElementSlot{0, "-", 1}));
    // The current slot starts as a copy of element 0.
    EXPECT_EQ(p->m_Current, (ElementSlot{1, "-", 0}));
    for (const MeasureWindow& w : p->m_Window) EXPECT_EQ(w, (MeasureWindow{0, 100, 0, 0}));
    EXPECT_EQ(p->m_RecordTarget, 2);
    EXPECT_EQ(p->m_UnitPref, 1);
    EXPECT_EQ(p->m_Idle, 1);
    EXPECT_EQ(p->m_State, 0);
    EXPECT_EQ(p->m_TestCode, 0);
    EXPECT_EQ(p->m_RingLast, 0);
    EXPECT_EQ(p->m_ElementPreset[0], -1);
    EXPECT_EQ(p->m_ElementPreset[1], -1);
    EXPECT_EQ(p->m_Derivative[0], 60);
    EXPECT_EQ(p->m_Derivative[1], 60);
    EXPECT_EQ(p->m_RangeTestUnit, "");
    EXPECT_EQ(p->m_SeriesUnit[0], "");
    EXPECT_EQ(p->m_Series[1][19], 0.0);
    EXPECT_EQ(p->m_PeakUnit[1], "");
}

TEST(CurveProcessor, BuiltinPresets)
{
    auto p = std::make_unique<CCurveProcessor>();
    // The whole vector is compared, so both the count of 11 presets and their order are checked;
    // the last five differ only in their labels and otherwise hold the live default values.
    const std::vector<ParamSet> want = {
        {-512, 7, 0, 0, 0, 500, 250, 5, "镉"},   {-320, 10, 0, 0, 2, 500, 250, 5, "铅"},
        {-96, 7, 0, 0, 0, 500, 250, 5, "钼"},    {-480, 7, 0, 0, 2, 500, 250, 5, "钨"},
        {-256, 7, 0, 0, 2, 800, 250, 5, "钨钼"}, {-960, 7, 0, 1, 2, 800, 250, 5, "蒽醌"},
        {-480, 5, 0, 0, 0, 500, 250, 5, "-07"},  {-480, 5, 0, 0, 0, 500, 250, 5, "-08"},
        {-480, 5, 0, 0, 0, 500, 250, 5, "-09"},  {-480, 5, 0, 0, 0, 500, 250, 5, "-10"},
        {-480, 5, 0, 0, 0, 500, 250, 5, "-11"},
    };
    EXPECT_EQ(p->m_Presets, want);
}

TEST(CurveProcessor, SetDefaultParamsResetsSetAndElements)
{
    auto p = std::make_unique<CCurveProcessor>();
    p->m_Element[1] = ElementSlot{1, "铅", 1};
    ParamSet s{1, 2, 3, 3, 2, 6, 7, 8, "x"};
    // Every field of the passed set is overwritten, and element 1 returns to its construction
    // value.
    p->SetDefaultParams(s);
    EXPECT_EQ(s, (ParamSet{-480, 5, 0, 0, 0, 500, 250, 5, "-"}));
    EXPECT_EQ(p->m_Element[1], (ElementSlot{0, "-", 1}));
}

class StartAcquisitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Timers come from a manual service, so time passes only when the test advances it.
        SetTimers(&timers_);
        g_DisplayTimer = -1;
        g_ModelHooks = ModelHooks();
        g_ModelHooks.displayTick = [this] { ++ticks_; };
        g_ModelHooks.redrawLiveView = [this] { ++redraws_; };
    }
    void TearDown() override
    {
        // The hooks are reset because the lambdas capture this fixture, which no longer exists
        // once the test ends.
        g_ModelHooks = ModelHooks();
        SetTimers(nullptr);
        g_DisplayTimer = -1;
    }
    ManualTimerService timers_;
    int ticks_ = 0;
    int redraws_ = 0;
};

TEST_F(StartAcquisitionTest, SetsRunStateAndStartsDisplayTimer)
{
    auto p = std::make_unique<CCurveProcessor>();
    // These fields are made nonzero so the checks show which of them StartAcquisition resets and
    // which it leaves alone.
    p->m_RecordedCount = 3;
    p->m_DisplayTick = 17;
    p->m_RingNext = 4;
    p->m_RingLast = 3;
    p->m_Window[0] = MeasureWindow{20, 50, 1, 2};
    p->m_PeakValue[1] = 1.5;
    g_TickCount = 5;
    g_SampleCount = 300;
    g_ScanComplete = 1;
    g_StopAfterScan = 1;

    p->StartAcquisition();
    EXPECT_EQ(p->m_State, 1);
    EXPECT_EQ(p->m_DisplayTick, 0);
    EXPECT_EQ(p->m_RingNext, 0);
    EXPECT_EQ(p->m_RingLast, -1);
    EXPECT_EQ(g_TickCount, 0);
    EXPECT_EQ(g_SampleCount, -1);
    EXPECT_EQ(g_ScanComplete, 0);
    EXPECT_EQ(g_StopAfterScan, 0);
    EXPECT_EQ(redraws_, 1);
    // Left for the control panel.
    EXPECT_EQ(p->m_RecordedCount, 3);
    EXPECT_EQ(p->m_Window[0], (MeasureWindow{20, 50, 1, 2}));
    EXPECT_EQ(p->m_PeakValue[1], 1.5);

    ASSERT_NE(g_DisplayTimer, -1);
    EXPECT_TRUE(timers_.IsRunning(g_DisplayTimer));
    // No tick after 29 and three ticks at 29 + 61 = 90 mean the display timer fires once every 30
    // units.
    timers_.Advance(29);
    EXPECT_EQ(ticks_, 0);
    timers_.Advance(61);
    EXPECT_EQ(ticks_, 3);
}

TEST_F(StartAcquisitionTest, RestartReplacesTheDisplayTimer)
{
    auto p = std::make_unique<CCurveProcessor>();
    p->StartAcquisition();
    const int first = g_DisplayTimer;
    p->StartAcquisition();
    // A restart stops the earlier timer, so only one timer runs and 300 units give 300 / 30 = 10
    // ticks, not twice as many.
    EXPECT_FALSE(timers_.IsRunning(first));
    EXPECT_TRUE(timers_.IsRunning(g_DisplayTimer));
    EXPECT_EQ(timers_.RunningCount(), 1);
    timers_.Advance(300);
    EXPECT_EQ(ticks_, 10);
}

TEST_F(StartAcquisitionTest, DrawingMembersCallTheirHooks)
{
    int curve = 0, buffered = 0;
    g_ModelHooks.redrawLiveCurve = [&] { ++curve; };
    g_ModelHooks.drawCurveBuffered = [&] { ++buffered; };
    auto p = std::make_unique<CCurveProcessor>();
    p->RedrawLiveView();
    p->RedrawLiveCurve();
    p->DrawCurveBuffered();
    EXPECT_EQ(redraws_, 1);
    EXPECT_EQ(curve, 1);
    EXPECT_EQ(buffered, 1);

    // Before the shell installs them they do nothing.
    g_ModelHooks = ModelHooks();
    // With empty hooks the members and the firing display timer must still not throw.
    EXPECT_NO_THROW({
        p->StartAcquisition();
        p->RedrawLiveCurve();
        p->DrawCurveBuffered();
        timers_.Advance(60);
    });
}

}  // namespace

// Start values of the program-wide state, before anything ran (each test runs in its own process
// under ctest, so nothing earlier changed them).
TEST(ProgramState, StartsIdleWithNoAcknowledgementAwaited)
{
    // A value of 1 means no start or stop acknowledgement is awaited, and the timer ids of -1 mean
    // no timer has been created yet.
    EXPECT_EQ(g_StartAcked, 1);
    EXPECT_EQ(g_StopAcked, 1);
    EXPECT_EQ(g_SampleCount, -1);
    EXPECT_EQ(g_ShowAllCurves, 1);
    for (int id : {g_DisplayTimer, g_TickTimer, g_PumpTimer, g_StopRetryTimer, g_StartRetryTimer})
        EXPECT_EQ(id, -1);
}

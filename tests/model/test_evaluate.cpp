// Live evaluation of the scan just received.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "model/processor.h"
#include "model/program_state.h"
#include "tests/model/eval_cases.h"

namespace {

// Each test starts from a freshly constructed processor and frame and with dual-peak mode off,
// because the evaluation reads and writes these program-wide objects and a test would otherwise
// see the previous test's results.
class LiveEvaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Processor = CCurveProcessor();
        g_Frame = FrameState();
        g_DualPeakMode = 0;
        g_DualPeakSel = 0;
    }
    // Load writes only the scan, the live method and one element's window with its evaluated flag
    // cleared, so range, origin and scan voltage keep the constructor defaults unless a test
    // changes them after calling it.
    void Load(const EvalCase& c, int element = 0)
    {
        FillScan(g_Scan, c);
        g_Processor.m_Live.method = c.method;
        g_Processor.m_Window[element] = MeasureWindow{c.start, c.width, 0, c.mode};
    }
};

// Range 5 is 6 μA; origin -480 mV and scan voltage 500 mV make E = -480 - P.
TEST_F(LiveEvaluation, ModesAndMethods)
{
    for (const EvalCase& c : EvalCases()) {
        SCOPED_TRACE(c.name);
        Load(c);
        // With dual-peak mode off the current element is evaluated, and after construction that is
        // element 0.
        g_Processor.EvaluateCurrentPeak();
        const CCurveProcessor& p = g_Processor;
        EXPECT_EQ(p.m_MaxIndex[0], c.maxIndex);
        EXPECT_EQ(p.m_MinIndex[0], c.minIndex);
        // Range 5 with the default microampere frame gives the factor 6.0 that ExpectedHeight
        // scales the count difference by.
        EXPECT_DOUBLE_EQ(p.m_PeakValue[0], ExpectedHeight(c.max, c.min, 6.0));
        EXPECT_FALSE(std::isnan(p.m_PeakValue[0]));
        EXPECT_EQ(p.m_PeakUnit[0], "μA");
        // With scan voltage 500 each point is 1 mV, so a peak at point 20 lies at -480 - 20 = -500
        // mV.
        EXPECT_NEAR(p.m_PeakPotential[0], -480.0 - c.p, 1e-9);
        EXPECT_EQ(p.m_Window[0].evaluated, 1);
        EXPECT_EQ(p.m_Window[0].mode, c.mode);
        if (c.mode == 3) {
            EXPECT_DOUBLE_EQ(p.m_TangentSlope[0], c.slope);
            EXPECT_DOUBLE_EQ(p.m_TangentIntercept[0], c.intercept);
        }
        // Element 2 is not touched.
        EXPECT_EQ(p.m_Window[1].evaluated, 0);
        // Element 1 keeps its construction values, so an evaluation must write only the slots of
        // the element it evaluates.
        EXPECT_EQ(p.m_PeakValue[1], 0.0);
    }
}

// 3072 - 1024 = 2048 counts comes out as 60, which is ten times the factor 6.0 of range 5.
TEST_F(LiveEvaluation, HeightIsTenFullScalesFor2048Counts)
{
    EvalCase c{"FullSpan", 0, 0, 0, 100, {{10, 3072}, {20, 1024}}, 0, 0, 0, 0, 0};
    Load(c);
    g_Processor.EvaluateCurrentPeak();
    EXPECT_NEAR(g_Processor.m_PeakValue[0], 60.0, 1e-12);
}

TEST_F(LiveEvaluation, UnitFollowsFrameFlag)
{
    struct Row {
        int range, microAmps;
        double f;
        const char* unit;
    };
    const Row rows[] = {
        {5, 1, 6.0, "μA"},  {5, 0, 6000.0, "nA"}, {15, 1, 0.06, "μA"},
        {14, 0, 100.0, "nA"}, {14, 1, 0.1, "μA"}, {23, 0, 1.5, "nA"},
    };
    const EvalCase& c = EvalCases()[0];
    for (const Row& r : rows) {
        // The label joins range and flag into one number, for example 151 for range 15 in
        // microamperes, so a failing row can be identified.
        SCOPED_TRACE(r.range * 10 + r.microAmps);
        Load(c);
        // The range is set after Load because Load leaves it untouched.
        g_Processor.m_Live.range = r.range;
        g_Frame.m_bMicroAmps = r.microAmps;
        g_Processor.EvaluateCurrentPeak();
        const double want = ExpectedHeight(1500, 1050, r.f);
        // The tolerance is relative because the expected heights in the table span factors from
        // 0.06 to 6000.
        EXPECT_NEAR(g_Processor.m_PeakValue[0], want, std::abs(want) * 1e-12);
        EXPECT_EQ(g_Processor.m_PeakUnit[0], r.unit);
    }
}

TEST_F(LiveEvaluation, PotentialUsesOriginAndScanVoltage)
{
    Load(EvalCases()[0]);  // peak at 20
    g_Processor.m_Live.origin = 100;
    g_Processor.m_Live.scanVoltage = 1000;  // 2 mV a point
    g_Processor.EvaluateCurrentPeak();
    // Scan voltage 1000 makes 2 mV a point, so the peak at point 20 lies 40 mV below the origin:
    // 100 - 40 = 60.
    EXPECT_NEAR(g_Processor.m_PeakPotential[0], 100.0 - 40.0, 1e-9);
}

TEST_F(LiveEvaluation, DualPeakUsesSelectedElement)
{
    const EvalCase& c = EvalCases()[0];
    Load(c, 1);
    g_Processor.m_Window[0] = MeasureWindow{200, 50, 0, 0};
    // The current element is element 0, so evaluating element 1 below can only come from the
    // dual-peak selection.
    g_Processor.m_Current = g_Processor.m_Element[0];
    g_DualPeakMode = 1;
    g_DualPeakSel = 1;
    g_Processor.EvaluateCurrentPeak();
    EXPECT_EQ(g_Processor.m_Window[1].evaluated, 1);
    EXPECT_EQ(g_Processor.m_MaxIndex[1], 20);
    EXPECT_EQ(g_Processor.m_MinIndex[1], 40);
    EXPECT_DOUBLE_EQ(g_Processor.m_PeakValue[1], ExpectedHeight(1500, 1050, 6.0));
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 0);
    EXPECT_EQ(g_Processor.m_PeakValue[0], 0.0);

    // Without dual-peak mode the current element is evaluated.
    g_DualPeakMode = 0;
    g_Processor.m_Current = g_Processor.m_Element[1];
    // The height is cleared so that the following check proves element 1 was computed again rather
    // than kept from before.
    g_Processor.m_PeakValue[1] = 0;
    g_Processor.EvaluateCurrentPeak();
    EXPECT_DOUBLE_EQ(g_Processor.m_PeakValue[1], ExpectedHeight(1500, 1050, 6.0));
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 0);
}

TEST_F(LiveEvaluation, RangeTestOverridesWindowAndMode)
{
    EvalCase c{"RangeTest", 0, 3, 300, 50, {{50, 1080}, {150, 1400}, {200, 1700}, {310, 3000}},
               0, 0, 0, 0, 0};
    Load(c);
    // With test code 101 the evaluation leaves the stored window and mode aside, marks the window
    // evaluated, sets its mode to 0 and copies the height and unit into the range test fields.
    g_Processor.m_TestCode = 101;
    g_Processor.EvaluateCurrentPeak();
    const CCurveProcessor& p = g_Processor;
    const double want = ExpectedHeight(1400, 1080, 6.0);
    EXPECT_DOUBLE_EQ(p.m_PeakValue[0], want);
    EXPECT_DOUBLE_EQ(p.m_RangeTestValue, want);
    EXPECT_EQ(p.m_RangeTestUnit, "μA");
    EXPECT_EQ(p.m_MaxIndex[0], 150);
    EXPECT_EQ(p.m_MinIndex[0], 50);
    EXPECT_NEAR(p.m_PeakPotential[0], -480.0 - 200, 1e-9);  // peak of points 120..279
    EXPECT_EQ(p.m_Window[0], (MeasureWindow{300, 50, 1, 0}));

    // The mode stays 0 after the test; without the test code the stored window is used again.
    g_Processor.m_TestCode = 0;
    // -1 marks the range test value so that any write to it during the next evaluation would be
    // seen.
    g_Processor.m_RangeTestValue = -1;
    g_Processor.EvaluateCurrentPeak();
    EXPECT_EQ(p.m_MaxIndex[0], 310);
    EXPECT_DOUBLE_EQ(p.m_RangeTestValue, -1);
}

TEST_F(LiveEvaluation, WindowWithoutPointsKeepsLastResult)
{
    struct Row {
        int start, width;
    };
    // The rows cover a start past point 500, a width of 0, a negative width and a window ending
    // before point 0.
    const Row rows[] = {{501, 50}, {600, 5}, {100, 0}, {100, -20}, {-100, 50}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.start);
        Load(EvalCases()[0]);
        CCurveProcessor& p = g_Processor;
        p.m_Window[0] = MeasureWindow{r.start, r.width, 0, 3};
        p.m_MaxIndex[0] = 7;
        p.m_MinIndex[0] = 8;
        p.m_PeakValue[0] = 1.25;
        p.m_PeakPotential[0] = -3;
        p.m_PeakUnit[0] = "nA";
        p.EvaluateCurrentPeak();
        EXPECT_EQ(p.m_MaxIndex[0], 7);
        EXPECT_EQ(p.m_MinIndex[0], 8);
        EXPECT_EQ(p.m_PeakValue[0], 1.25);
        EXPECT_EQ(p.m_PeakPotential[0], -3);
        EXPECT_EQ(p.m_PeakUnit[0], "nA");
        EXPECT_EQ(p.m_Window[0].evaluated, 0);
    }
}

TEST_F(LiveEvaluation, DamagedStateDoesNotReadOutsideTheCurve)
{
    // Window partly before point 0 or running past the int range: only real points count.
    Load(EvalCases()[0]);
    g_Processor.m_Window[0] = MeasureWindow{-5, 30, 0, 3};  // points 0..24
    g_Processor.EvaluateCurrentPeak();
    EXPECT_EQ(g_Processor.m_MaxIndex[0], 5);
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 1);

    // 490 + INT_MAX would overflow an int, so the end is taken as the last point, 500.
    g_Processor.m_Window[0] = MeasureWindow{490, INT_MAX, 0, 1};  // points 490..500
    g_Processor.EvaluateCurrentPeak();
    EXPECT_EQ(g_Processor.m_MaxIndex[0], 490);

    // An element index that names no element changes nothing.
    g_Processor.m_Current.index = 7;
    g_Processor.m_PeakValue[0] = 9;
    g_Processor.EvaluateCurrentPeak();
    EXPECT_EQ(g_Processor.m_PeakValue[0], 9);

    // A range step outside 1..23 is taken as the nearest step.
    g_Processor.m_Current.index = 0;
    g_Processor.m_Window[0] = MeasureWindow{10, 50, 0, 0};
    // Range 99 is treated as range 23, whose nanoampere factor 1.5 is 0.0015 in the default
    // microampere unit.
    g_Processor.m_Live.range = 99;
    g_Processor.EvaluateCurrentPeak();
    EXPECT_NEAR(g_Processor.m_PeakValue[0], ExpectedHeight(1500, 1050, 0.0015), 1e-15);
    EXPECT_EQ(g_Processor.m_PeakUnit[0], "μA");
}

}  // namespace

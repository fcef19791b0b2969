// The range test's evaluation at each end of scan: the readings kept and the lines listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/tables.h"

namespace {

class RangeTestEvaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Processor = CCurveProcessor();
        g_Processor.m_TestCode = 101;
        g_DebugDialogOpen = 1;
        g_RangeTestReadings.clear();
        g_ModelHooks = ModelHooks();
        g_ModelHooks.addRangeLine = [this](const std::string& t) { lines.push_back(t); };
    }
    void TearDown() override
    {
        g_ModelHooks = ModelHooks();
        g_DebugDialogOpen = 0;
        g_RangeTestReadings.clear();
    }
    // One end of scan at a range with the value the live evaluation left.
    void Scan(int range, double value, const char* unit = "μA")
    {
        g_Processor.m_Live.range = range;
        g_Processor.m_RangeTestValue = value;
        g_Processor.m_RangeTestUnit = unit;
        g_Processor.EvaluateRangeTest();
    }

    std::vector<std::string> lines;
};

}  // namespace

// A value off its expectation by 1 to 5 % is listed as measured, Ctrl held or not: a range
// out of calibration must not pass the check.
TEST_F(RangeTestEvaluation, EveryValueIsListedAsMeasured)
{
    struct Case {
        int range;
        double value;
        const char* line;
    } cases[] = {
        {2, 10.30, "峰峰值：10.3000(μA)"},   // 3 % off R
        {2, 10.60, "峰峰值：10.6000(μA)"},   // 6 % off
        {2, 10.05, "峰峰值：10.0500(μA)"},   // 0.5 % off
        {10, 1.02, "峰峰值：1.0200(μA)"},    // 2 % off 0.1 R
        {10, 1.08, "峰峰值：1.0800(μA)"},
        {15, 0.1033, "峰峰值：0.1033(μA)"},  // 3.3 % off 0.01 R
    };
    for (int ctrl : {0, 1}) {
        g_Processor.m_DebugCtrlHeld = ctrl;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(ctrl) + " " + c.line);
            lines.clear();
            Scan(1, 10.0);
            Scan(c.range, c.value);
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], "峰峰值：10.0000(μA)");
            EXPECT_EQ(lines[1], c.line);
            EXPECT_EQ(g_RangeTestReadings, (std::vector<double>{10.0, c.value}));
        }
    }
}

TEST_F(RangeTestEvaluation, RangeOneStartsANewPassWithItsReference)
{
    Scan(1, 10.0);
    Scan(2, 9.98);
    Scan(3, 10.01);
    EXPECT_EQ(g_RangeTestReadings, (std::vector<double>{10.0, 9.98, 10.01}));
    Scan(1, 10.2, "nA");
    EXPECT_EQ(g_RangeTestReadings, (std::vector<double>{10.2}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "峰峰值：10.2000(nA)");
}

TEST_F(RangeTestEvaluation, NothingOutsideTheRangeTestOrWithoutTheDialog)
{
    g_RangeTestReadings = {7.0};
    for (int code : {0, 103, 107}) {
        g_Processor.m_TestCode = code;
        Scan(2, 7.5);
    }
    g_Processor.m_TestCode = 101;
    g_DebugDialogOpen = 0;
    Scan(1, 7.5);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(g_RangeTestReadings, (std::vector<double>{7.0}));
}

TEST_F(RangeTestEvaluation, ExtremeValuesAreListedWhole)
{
    Scan(1, -1.5e12);
    Scan(2, 1e300);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "峰峰值：-1500000000000.0000(μA)");
    EXPECT_EQ(lines[1].size(), std::string("峰峰值：").size() + 301 + 5 + std::string("(μA)").size());
}

// Range conversion and the name tables.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "model/tables.h"

namespace {

// Checks that RangeToScale maps each instrument step 1..23 to the value and unit listed in
// kScales, and that steps outside that span clamp to the nearest end. It also checks that the
// three name lookups return their text for valid indices and an empty string otherwise.
struct Scale {
    double value;
    const char* unit;
};

// Steps 1..23 of the instrument.
const Scale kScales[24] = {
    {0, ""},                                                          // (no step 0)
    {40, "μA"},   {25, "μA"},   {15, "μA"},  {10, "μA"}, {6, "μA"},   {4, "μA"},
    {2.5, "μA"},  {1.5, "μA"},  {1, "μA"},   {0.6, "μA"}, {0.4, "μA"}, {0.25, "μA"},
    {0.15, "μA"}, {0.1, "μA"},  {60, "nA"},  {40, "nA"}, {25, "nA"},  {15, "nA"},
    {10, "nA"},   {6, "nA"},    {4, "nA"},   {2.5, "nA"}, {1.5, "nA"},
};

// The tolerance is relative, one part in 10^12 of each expected value.
TEST(RangeToScale, InstrumentSteps)
{
    for (int step = 1; step <= 23; ++step) {
        SCOPED_TRACE(step);
        // f starts at -1, which no table step holds, so a call that never writes f fails.
        double f = -1;
        Text unit;
        RangeToScale(step, f, unit);
        EXPECT_NEAR(f, kScales[step].value, kScales[step].value * 1e-12);
        EXPECT_EQ(unit, kScales[step].unit);
    }
}

// Every step below 1, down to INT_MIN, must give step 1's 40 μA, and every step above 23 must give
// step 23's 1.5 nA.
TEST(RangeToScale, StepsOutsideTheTableTakeTheNearestStep)
{
    const int low[] = {0, -1, -4, -5, INT_MIN};
    const int high[] = {24, 25, 28, 1000, INT_MAX};
    for (int step : low) {
        SCOPED_TRACE(step);
        double f = -1;
        Text unit;
        RangeToScale(step, f, unit);
        EXPECT_NEAR(f, 40.0, 40.0 * 1e-12);
        EXPECT_EQ(unit, "μA");
    }
    for (int step : high) {
        SCOPED_TRACE(step);
        double f = -1;
        Text unit;
        RangeToScale(step, f, unit);
        EXPECT_NEAR(f, 1.5, 1.5 * 1e-12);
        EXPECT_EQ(unit, "nA");
    }
}

TEST(NameTables, LookupsGiveTheTextOrEmpty)
{
    EXPECT_STREQ(MethodName(0), "1:阴极化");
    EXPECT_STREQ(MethodName(3), "4:阳极溶出");
    EXPECT_STREQ(WorkModeName(1), "导数I'");
    EXPECT_STREQ(WorkModeName(2), "导数I I'");
    EXPECT_STREQ(ModeName(0), "“峰-峰”模式");
    EXPECT_STREQ(ModeName(3), "“切线法”模式");
    // For MethodName and ModeName, 4 is the first index past the valid end.
    for (int bad : {-1, 4, 100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(bad);
        EXPECT_STREQ(MethodName(bad), "");
        EXPECT_STREQ(ModeName(bad), "");
    }
    // WorkModeName already treats 3 as out of range.
    for (int bad : {-1, 3, INT_MAX}) EXPECT_STREQ(WorkModeName(bad), "");
}

}  // namespace

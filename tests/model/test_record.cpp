// Filling and copying records, and their ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "model/program_state.h"
#include "model/record.h"

namespace {

// An id passes only with exactly 14 characters, each a decimal digit; a dual-peak second id, which
// carries one more byte, fails this check.
bool IsFourteenDigits(const Text& id)
{
    return id.size() == 14 && id.str().find_first_not_of("0123456789") == std::string::npos;
}

// Sets up live processor state for Fill to copy: frame count 3, solution number 7, element slot,
// both measure windows and both standard series, each a value that a wrong choice would show.
class RecordFill : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Processor = CCurveProcessor();
        g_Records.clear();
        g_CurrentRecord = nullptr;
        CCurveProcessor& p = g_Processor;
        p.m_Live = ParamSet{-256, 7, 3, 2, 1, 800, 300, 9, "钨钼"};
        p.m_RecordedCount = 3;
        p.m_SolutionNumber = 7;
        p.m_Current = ElementSlot{1, "铅", 1};
        p.m_Window[0] = MeasureWindow{5, 10, 0, 0};
        p.m_Window[1] = MeasureWindow{30, 60, 1, 2};
        p.m_Series[1][3] = 2.5;
        p.m_SeriesUnit[1] = "mg/L";
        p.m_SeriesPos[1] = 3;
        // A decoy in series 0 at the same position: a concentration of 9.0 would mean the wrong
        // series was read.
        p.m_Series[0][3] = 9.0;
        p.m_SeriesPos[0] = 3;
        // The fourth frame lies past the recorded count of 3; if it entered the average, the curve
        // would be (3077 + 3000) / 4 = 1519 instead of 1025.
        const int frame[4] = {1025, 1026, 1026, 3000};
        for (int f = 0; f < 4; ++f)
            for (int k = 0; k < 2000; ++k) g_ScanRing[f][k] = frame[f];
    }
    // Stored records are dropped so they cannot block ids in later tests; g_Processor is rebuilt
    // by each SetUp instead.
    void TearDown() override { g_Records.clear(); }
};

TEST_F(RecordFill, StandardTakesLiveStateAndAveragesFrames)
{
    auto r = std::make_unique<CRecord>();
    r->Fill();
    EXPECT_TRUE(IsFourteenDigits(r->m_Id));
    EXPECT_EQ(r->m_Params, g_Processor.m_Live);
    EXPECT_EQ(r->m_FrameCount, 3);
    EXPECT_EQ(r->m_Number, 7);
    EXPECT_EQ(r->m_Element, (ElementSlot{1, "铅", 1}));
    EXPECT_EQ(r->m_SolutionType, 0);
    // The slot's last field is 1, so window 1 is taken; its concentration is m_Series[1] at
    // position 3, giving 2.5.
    EXPECT_EQ(r->m_Window, (MeasureWindow{30, 60, 1, 2}));
    EXPECT_EQ(r->m_Concentration, 2.5);
    EXPECT_EQ(r->m_ConcUnit, "mg/L");
    for (int k : {0, 250, 500}) {
        EXPECT_EQ(r->m_Frames[0][k], 1025);
        EXPECT_EQ(r->m_Frames[2][k], 1026);
        EXPECT_EQ(r->m_Frames[3][k], 0);  // the fourth ring slot was not recorded
        EXPECT_EQ(r->m_Curve[k], 1025);   // 3077 / 3
    }
    // Point 501 stays 0, so only points 0 to 500 are copied, although the ring rows are filled to
    // 2000.
    EXPECT_EQ(r->m_Curve[501], 0);
    EXPECT_EQ(r->m_Frames[0][501], 0);
    EXPECT_EQ(r->m_PeakValue, 0.0);  // Fill does not evaluate
}

TEST_F(RecordFill, SampleHasNoConcentration)
{
    g_Processor.m_SolutionType = 1;
    // With the slot's last field 0, window 0 is taken, so this field, not the first, selects the
    // window.
    g_Processor.m_Current = ElementSlot{1, "镉", 0};
    auto r = std::make_unique<CRecord>();
    r->Fill();
    EXPECT_EQ(r->m_SolutionType, 1);
    EXPECT_EQ(r->m_Concentration, -1.0);
    EXPECT_EQ(r->m_ConcUnit, "");
    EXPECT_EQ(r->m_Window, (MeasureWindow{5, 10, 0, 0}));
}

TEST_F(RecordFill, DamagedCountersStayInsideTheirArrays)
{
    // A count of 40 is cut to 10 frames, and position 25 to 19, so the concentration is
    // m_Series[1][19] = 4.0.
    g_Processor.m_RecordedCount = 40;
    g_Processor.m_SeriesPos[1] = 25;
    g_Processor.m_Series[1][19] = 4.0;
    auto r = std::make_unique<CRecord>();
    r->Fill();
    EXPECT_EQ(r->m_FrameCount, 10);
    EXPECT_EQ(r->m_Concentration, 4.0);

    // With no recorded frames the curve stays 0 rather than being averaged over nothing.
    g_Processor.m_RecordedCount = 0;
    auto empty = std::make_unique<CRecord>();
    empty->Fill();
    EXPECT_EQ(empty->m_FrameCount, 0);
    EXPECT_EQ(empty->m_Curve[0], 0);
}

// Three fills within one test run in the same second; each must step past the ids already stored.
TEST_F(RecordFill, NewIdIsNeverOneAlreadyStored)
{
    for (int i = 0; i < 3; ++i) {
        auto r = std::make_unique<CRecord>();
        r->Fill();
        for (const auto& old : g_Records) EXPECT_NE(old->m_Id.str(), r->m_Id.str());
        EXPECT_TRUE(IsFourteenDigits(r->m_Id));
        g_Records.push_back(std::move(r));
    }
}

// TZ is pinned to UTC, and tzset makes the change take effect, so ids built from tick seconds read
// the same on any machine; the earlier TZ, or its absence, is restored afterwards.
class RecordIds : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz) oldTz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        g_Records.clear();
    }
    void TearDown() override
    {
        if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        g_Records.clear();
    }
    // Adds a record holding only an id, just to occupy that id.
    static void Store(const Text& id)
    {
        g_Records.push_back(std::make_unique<CRecord>());
        g_Records.back()->m_Id = id;
    }
    bool hadTz_ = false;
    std::string oldTz_;
};

// The tick is cut to 32 unsigned bits and read as seconds since 1970: 1000 s is 16 min 40 s,
// giving 001640; 2^32 + 5 wraps to 5, and ~0 keeps its low 32 bits, 4294967295.
TEST_F(RecordIds, TickCountTakenAsSeconds)
{
    struct Row {
        unsigned long long tick;
        const char* id;
    };
    const Row rows[] = {
        {0, "19700101000000"},
        {1000, "19700101001640"},
        {2147483648ULL, "20380119031408"},  // beyond a signed 32-bit time value
        {4294967295ULL, "21060207062815"},
        {4294967296ULL + 5, "19700101000005"},  // the tick count wraps at 2^32
        {~0ULL, "21060207062815"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tick);
        EXPECT_EQ(MakeRecordId(r.tick).str(), r.id);
    }
}

// Tick 1000 is taken, 1001 is blocked by its pair's second id, and "x" blocks nothing, so stepping
// lands on 1002, giving 001642.
TEST_F(RecordIds, UniqueIdStepsPastStoredOnes)
{
    EXPECT_EQ(MakeUniqueRecordId(1000).str(), "19700101001640");
    Store(MakeRecordId(1000));
    Store(DualPeakSecondId(MakeRecordId(1001)));  // a pair's second blocks its base id too
    Store(Text("x"));
    EXPECT_EQ(MakeUniqueRecordId(1000).str(), "19700101001642");
    // Stepping keeps 14 digits across the wrap.
    Store(MakeRecordId(4294967295ULL));
    // With the last 32-bit second taken, the next tick wraps to 0, the epoch.
    EXPECT_EQ(MakeUniqueRecordId(4294967295ULL).str(), "19700101000000");
}

TEST_F(RecordIds, DualPeakSecondKeepsTheFirstId)
{
    const Text first = MakeRecordId(2147483648ULL);
    EXPECT_EQ(DualPeakSecondId(first).str(), std::string("20380119031408") + '\x01');
}

// CopyFrom takes every stored field but leaves the destination's peak boxes, marks, pick x and
// pick mode as they were.
TEST(RecordCopy, CopiesEverythingButSearchState)
{
    auto src = std::make_unique<CRecord>();
    src->m_Window = MeasureWindow{10, 80, 1, 3};
    src->m_MaxIndex[0] = 11;
    src->m_MaxIndex[1] = 12;
    src->m_MinIndex[0] = 13;
    src->m_MinIndex[1] = 14;
    src->m_TangentSlope[1] = -2.5;
    src->m_TangentIntercept[0] = 1500.5;
    src->m_PeakPotential = -512.5;
    src->m_PeakValue = 3.25;
    src->m_PeakUnit = "nA";
    src->m_Concentration = 0.5;
    src->m_ConcUnit = "μg/L";
    src->m_Element = ElementSlot{1, "钼", 1};
    src->m_Number = 4;
    src->m_SolutionType = 1;
    src->m_Id = "20240101010101";
    src->m_FrameCount = 2;
    src->m_Params = ParamSet{-96, 7, 1, 0, 0, 500, 250, 5, "钼"};
    for (int k = 0; k <= 500; ++k) {
        src->m_Curve[k] = 1100 + k;
        src->m_Frames[0][k] = 1200 + k;
        src->m_Frames[1][k] = 1300 + k;
        // Frame 2 is set but lies beyond the frame count of 2, so a copy must leave it 0.
        src->m_Frames[2][k] = 1;
    }
    src->m_PeakBoxes = {{1, 2}};
    src->m_PeakMarks = {{3, 4}};
    src->m_PickX = 5;
    src->m_PickMode = 1;

    auto dst = std::make_unique<CRecord>();
    // The destination's own values here must survive the copy.
    dst->m_PeakBoxes = {{7, 8}, {9, 10}};
    dst->m_PickX = -1;
    dst->CopyFrom(*src);
    EXPECT_EQ(dst->m_Window, src->m_Window);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dst->m_MaxIndex[i], src->m_MaxIndex[i]);
        EXPECT_EQ(dst->m_MinIndex[i], src->m_MinIndex[i]);
        EXPECT_EQ(dst->m_TangentSlope[i], src->m_TangentSlope[i]);
        EXPECT_EQ(dst->m_TangentIntercept[i], src->m_TangentIntercept[i]);
    }
    EXPECT_EQ(dst->m_PeakPotential, -512.5);
    EXPECT_EQ(dst->m_PeakValue, 3.25);
    EXPECT_EQ(dst->m_PeakUnit, "nA");
    EXPECT_EQ(dst->m_Concentration, 0.5);
    EXPECT_EQ(dst->m_ConcUnit, "μg/L");
    EXPECT_EQ(dst->m_Element, src->m_Element);
    EXPECT_EQ(dst->m_Number, 4);
    EXPECT_EQ(dst->m_SolutionType, 1);
    EXPECT_EQ(dst->m_Id, "20240101010101");
    EXPECT_EQ(dst->m_FrameCount, 2);
    EXPECT_EQ(dst->m_Params, src->m_Params);
    for (int k : {0, 321, 500}) {
        EXPECT_EQ(dst->m_Curve[k], 1100 + k);
        EXPECT_EQ(dst->m_Frames[0][k], 1200 + k);
        EXPECT_EQ(dst->m_Frames[1][k], 1300 + k);
        EXPECT_EQ(dst->m_Frames[2][k], 0);  // beyond the frame count
    }
    EXPECT_EQ(dst->m_PeakBoxes, (std::vector<PeakBox>{{7, 8}, {9, 10}}));
    EXPECT_TRUE(dst->m_PeakMarks.empty());
    EXPECT_EQ(dst->m_PickX, -1);
    EXPECT_EQ(dst->m_PickMode, 0);
}

}  // namespace

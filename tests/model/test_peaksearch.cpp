// Evaluation of a stored record and the automatic peak search.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/program_state.h"
#include "model/record.h"
#include "tests/model/eval_cases.h"

namespace {

std::unique_ptr<CRecord> RecordOf(const EvalCase& c)
{
    auto r = std::make_unique<CRecord>();
    FillScan(r->m_Curve, c);
    r->m_Params = ParamSet{-480, 5, 0, c.method, 0, 500, 250, 5, "-"};
    r->m_Window = MeasureWindow{c.start, c.width, 0, c.mode};
    r->m_Element = ElementSlot{1, "-", 0};
    return r;
}

class RecordEvaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Processor = CCurveProcessor();
        g_Frame = FrameState();
    }
};

TEST_F(RecordEvaluation, ModesAndMethods)
{
    for (const EvalCase& c : EvalCases()) {
        SCOPED_TRACE(c.name);
        auto r = RecordOf(c);
        // The live settings must not matter.
        g_Processor.m_Live.method = (c.method + 1) % 4;
        g_Processor.m_Live.range = 20;
        r->EvaluatePeak();
        EXPECT_EQ(r->m_MaxIndex[0], c.maxIndex);
        EXPECT_EQ(r->m_MinIndex[0], c.minIndex);
        EXPECT_DOUBLE_EQ(r->m_PeakValue, ExpectedHeight(c.max, c.min, 6.0));
        EXPECT_FALSE(std::isnan(r->m_PeakValue));
        EXPECT_EQ(r->m_PeakUnit, "μA");
        EXPECT_NEAR(r->m_PeakPotential, -480.0 - c.p, 1e-9);
        EXPECT_EQ(r->m_Window.evaluated, 0);  // the record's flag is left alone
        if (c.mode == 3) {
            EXPECT_DOUBLE_EQ(r->m_TangentSlope[0], c.slope);
            EXPECT_DOUBLE_EQ(r->m_TangentIntercept[0], c.intercept);
        }
    }
}

TEST_F(RecordEvaluation, UsesOwnParametersElementAndFrameUnit)
{
    auto r = RecordOf(EvalCases()[0]);  // max 1500 at 20, min 1050 at 40
    r->m_Params.range = 10;             // 0.6 μA
    r->m_Params.origin = 0;
    r->m_Params.scanVoltage = 1000;     // 2 mV a point
    r->m_Element.index = 1;
    g_Frame.m_bMicroAmps = 0;
    r->EvaluatePeak();
    EXPECT_EQ(r->m_MaxIndex[1], 20);
    EXPECT_EQ(r->m_MinIndex[1], 40);
    EXPECT_EQ(r->m_MaxIndex[0], 0);
    EXPECT_EQ(r->m_MinIndex[0], 0);
    const double want = ExpectedHeight(1500, 1050, 600.0);
    EXPECT_NEAR(r->m_PeakValue, want, want * 1e-12);
    EXPECT_EQ(r->m_PeakUnit, "nA");
    EXPECT_NEAR(r->m_PeakPotential, -40.0, 1e-9);
}

TEST_F(RecordEvaluation, WindowWithoutPointsKeepsResult)
{
    auto r = RecordOf(EvalCases()[0]);
    r->m_PeakValue = 2.5;
    r->m_MaxIndex[0] = 3;
    r->m_Window = MeasureWindow{501, 10, 0, 0};
    r->EvaluatePeak();
    EXPECT_EQ(r->m_PeakValue, 2.5);
    EXPECT_EQ(r->m_MaxIndex[0], 3);
}

TEST_F(RecordEvaluation, ElementIndexFromDamagedFileWritesNoArrayEntry)
{
    auto r = RecordOf(EvalCases()[0]);
    r->m_Element.index = -3;
    r->m_MaxIndex[0] = r->m_MaxIndex[1] = 77;
    r->EvaluatePeak();
    EXPECT_DOUBLE_EQ(r->m_PeakValue, ExpectedHeight(1500, 1050, 6.0));
    EXPECT_EQ(r->m_MaxIndex[0], 77);
    EXPECT_EQ(r->m_MaxIndex[1], 77);
}

// Baseline 1100 with triangles {apex, half width, rise per point}. A triangle's rising to
// falling turn is found at apex - 2, its falling to rising turn at apex + half width.
struct Tri {
    int apex, half, step;
};
std::unique_ptr<CRecord> SearchRecord(std::initializer_list<Tri> tris, int mode, int method = 0)
{
    auto r = std::make_unique<CRecord>();
    std::fill(r->m_Curve, r->m_Curve + 501, 1100);
    for (const Tri& t : tris) {
        for (int k = t.apex - t.half; k <= t.apex + t.half; ++k) {
            if (k < 0 || k > 500) continue;
            const int raw = method == 1 || method == 3 ? 500 - k : k;
            r->m_Curve[raw] = 1100 + t.step * (t.half - std::abs(k - t.apex));
        }
    }
    r->m_Params = ParamSet{-480, 5, 0, method, 0, 500, 250, 5, "-"};
    r->m_Window = MeasureWindow{0, 100, 0, mode};
    r->m_Element = ElementSlot{1, "-", 0};
    return r;
}

using Boxes = std::vector<PeakBox>;

TEST(PeakSearch, ThreeTrianglesGiveBoxesAndMarksInOrder)
{
    auto r = SearchRecord({{120, 20, 10}, {320, 20, 5}, {415, 15, 8}}, 0);
    r->m_PeakValue = 4.0;
    r->FindPeaks();
    // Turns: maxima 118, 318, 413; minima 140, 340, 430.
    EXPECT_EQ(r->m_PeakBoxes, (Boxes{{113, 145}, {313, 345}, {408, 435}}));
    // Marks: apex and the first baseline point inside each box.
    EXPECT_EQ(r->m_PeakMarks, (Boxes{{120, 140}, {320, 340}, {415, 430}}));
    EXPECT_EQ(r->m_MaxIndex[0], 415);
    EXPECT_EQ(r->m_MinIndex[0], 430);
    EXPECT_EQ(r->m_PeakValue, 4.0);  // no height is computed

    // A second search replaces the lists.
    r->FindPeaks();
    EXPECT_EQ(r->m_PeakBoxes.size(), 3u);
    EXPECT_EQ(r->m_PeakMarks.size(), 3u);
}

TEST(PeakSearch, ValleyFirstModeStartsWithPointZero)
{
    auto r = SearchRecord({{120, 20, 10}, {320, 20, 5}}, 2);
    r->FindPeaks();
    // Minima 0, 140, 340; maxima 118, 318: boxes {min - 5, max + 5}, the first clamped.
    EXPECT_EQ(r->m_PeakBoxes, (Boxes{{0, 123}, {135, 323}}));
}

TEST(PeakSearch, PairsNeedTenPointsApart)
{
    struct Row {
        int half;
        Boxes boxes;
    };
    // Turns at 198 and 200 + half: 9 points apart for half 7, 10 for half 8.
    const Row rows[] = {{7, {}}, {8, {{193, 213}}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.half);
        auto r = SearchRecord({{200, row.half, 10}}, 0);
        r->FindPeaks();
        EXPECT_EQ(r->m_PeakBoxes, row.boxes);
        EXPECT_EQ(r->m_PeakMarks.size(), row.boxes.size());
    }
}

TEST(PeakSearch, BoxClampedAtCurveStart)
{
    // Apex 4 rising from before point 0: maximum turn at 2, minimum at 30.
    auto r = SearchRecord({{4, 26, 2}}, 0);
    r->FindPeaks();
    EXPECT_EQ(r->m_PeakBoxes, (Boxes{{0, 35}}));
    EXPECT_EQ(r->m_PeakMarks, (Boxes{{4, 30}}));
}

TEST(PeakSearch, ReversedMethodCountsFromScanEnd)
{
    auto r = SearchRecord({{200, 8, 10}}, 0, 1);  // raw apex at 300
    EXPECT_EQ(r->m_Curve[300], 1180);
    r->FindPeaks();
    EXPECT_EQ(r->m_PeakBoxes, (Boxes{{193, 213}}));
}

TEST(PeakSearch, MonotoneCurvesGiveNoBox)
{
    for (int dir : {1, -1}) {
        SCOPED_TRACE(dir);
        auto r = SearchRecord({}, 0);
        for (int k = 0; k <= 500; ++k) r->m_Curve[k] = dir > 0 ? 1024 + 4 * k : 3072 - 4 * k;
        r->m_PeakBoxes = {{1, 2}};
        r->m_PeakMarks = {{1, 2}};
        r->FindPeaks();
        EXPECT_TRUE(r->m_PeakBoxes.empty());
        EXPECT_TRUE(r->m_PeakMarks.empty());
    }
}

}  // namespace

// The regression statistics without widgets: fits against the normal equations solved apart,
// the goodness figure, backgrounds and units, the coefficient text and the workbook tables.
#include <cmath>
#include <string>
#include <vector>

#include "results_fixture.h"
#include "results/export.h"
#include "results/regress_model.h"

namespace {

// What follows the standards and their units in the refusal of mixed concentration units.
const std::string kMixedUnitsMend =
    "回归需要所有标准使用同一浓度单位：请选中以上标准，用“删除当前选择的标准”删除；"
    "或重新设置标准序列（浓度及单位）后再记录这些标准。";

// c0, c1 (, c2) of the least-squares fit by the normal equations in long double.
std::vector<long double> NormalEquations(const std::vector<double>& x, const std::vector<double>& y,
                                         int degree)
{
    // The system has one unknown per power of the peak: a line (degree 1) solves for c0 and c1, a
    // parabola (degree 2) also for c2. The callers pass the fit mode plus one, so mode 0 is the
    // line.
    const int m = degree + 1;
    // Augmented matrix with the right-hand side in column m. It is zeroed so the sums below can
    // accumulate; for a line only a 2×3 corner is used.
    long double a[3][4] = {};
    for (size_t i = 0; i < x.size(); ++i) {
        // Powers 1, x, x² of one peak. a[r][c] gathers Σx^(r+c) and a[r][m] gathers Σx^r·y. x² is
        // taken in long double by casting before the product. Example: x {1,2,3}, y {2,4,6},
        // degree 1 gives [[3,6 | 12],[6,14 | 28]].
        long double p[3] = {1.0L, x[i], (long double)x[i] * x[i]};
        for (int r = 0; r < m; ++r) {
            for (int c = 0; c < m; ++c) a[r][c] += p[r] * p[c];
            a[r][m] += p[r] * y[i];
        }
    }
    // Gauss–Jordan elimination with partial pivoting. For each column, the row with the largest
    // magnitude from k down is swapped into row k, then column k is cleared from every other row,
    // above and below. The matrix ends diagonal.
    for (int k = 0; k < m; ++k) {
        int piv = k;
        for (int r = k + 1; r < m; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[piv][k])) piv = r;
        for (int c = 0; c <= m; ++c) std::swap(a[k][c], a[piv][c]);
        for (int r = 0; r < m; ++r) {
            if (r == k) continue;
            // The factor that cancels a[r][k] against the pivot row. In the example, column 0
            // pivots on 6 (swapping the rows), and 0.5 times row 0 turns row 1 into [0,-1 | -2].
            const long double f = a[r][k] / a[k][k];
            for (int c = 0; c <= m; ++c) a[r][c] -= f * a[k][c];
        }
    }
    std::vector<long double> coef;
    // With the matrix diagonal, each coefficient is its right-hand side over its diagonal entry.
    // The example ends as [[6,0 | 0],[0,-1 | -2]], giving c0 = 0 and c1 = 2, the line y = 2x.
    for (int k = 0; k < m; ++k) coef.push_back(a[k][m] / a[k][k]);
    return coef;
}

// Goodness of fit as 1 − SSres/SStot, computed in long double from the coefficients the normal
// equations gave. A third coefficient adds the x² term.
long double ReferenceFigure(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<long double>& c)
{
    long double ssres = 0, mean = 0, sstot = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        long double f = c[0] + c[1] * x[i] + (c.size() > 2 ? c[2] * x[i] * x[i] : 0.0L);
        ssres += (y[i] - f) * (y[i] - f);
        mean += y[i];
    }
    mean /= x.size();
    for (double v : y) sstot += (v - mean) * (v - mean);
    // The figure is 0 when all y are equal (SStot is 0), as in the equal-concentration cases, or
    // when the fit does worse than the mean. Otherwise it is capped just below 1, so an exact fit
    // yields 0.999999999, which the text shows as 1.0000.
    if (sstot == 0 || ssres > sstot) return 0;
    return std::min(1.0L - ssres / sstot, 0.999999999L);
}

// Relative tolerance above magnitude 1, absolute below it. For want 0 the allowance is 1e-9; for
// want 1000 it is 1e-6.
bool Near(double got, long double want, double rel = 1e-9)
{
    return std::fabs((long double)got - want) <= rel * std::max(1.0L, std::fabs(want));
}

// Both processor element slots are named, so the coefficient text and the tables can show the
// current names. The global tables are reset so each test starts from default-constructed tables.
class Regress : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_Processor.m_Element[0] = ElementSlot{1, "铜", 0};
        g_Processor.m_Element[1] = ElementSlot{1, "锌", 1};
        g_RegressionTables = RegressionTables();
    }
    // A standard (conc >= 0) or a sample (conc < 0) of element 0 with its peak and units.
    CRecord& Put(double conc, double peak, const char* peakUnit = "μA", const char* concUnit = "mg/L",
                 int element = 0)
    {
        // A negative concentration makes a sample (type 1), anything else a standard (type 0). The
        // name suffix is the current record count and the number is count + 1, so successive calls
        // get numbers 1, 2, 3 in order.
        const int type = conc < 0 ? 1 : 0;
        CRecord& r = Add(element, type, "2026121500000" + std::to_string(g_Records.size()),
                         int(g_Records.size()) + 1, conc, peak);
        r.m_PeakUnit = peakUnit;
        // Only standards get a concentration unit; samples keep whatever Add gives them.
        if (type == 0) r.m_ConcUnit = concUnit;
        return r;
    }
    // The tests call this after every change to g_Records, before Regress or the workbook tables.
    // The two lists FillLists returns are not looked at here.
    void Load(int element = 0)
    {
        model.m_nElement = element;
        std::vector<ListRow> s, p;
        model.FillLists(s, p);
    }
    CRegressModel model;
};

TEST_F(Regress, FitsAgreeWithTheNormalEquations)
{
    struct Case {
        const char* what;
        int mode;
        std::vector<double> x, y;
        const char* figureText;  // null: compare with the reference only
    };
    const Case cases[] = {
        {"noisy line", 0, {0.52, 1.07, 1.49, 2.11, 2.46, 3.02}, {1.0, 2.1, 2.9, 4.2, 4.9, 6.1}, nullptr},
        {"noisy parabola", 1, {0.3, 0.9, 1.6, 2.2, 2.9, 3.5, 4.1},
         {0.21, 1.35, 3.62, 6.41, 10.8, 15.1, 20.3}, nullptr},
        {"exact line", 0, {1, 2, 3}, {2, 4, 6}, "相似度：1.0000"},
        {"equal concentrations", 0, {1.5, 2.5, 3.7, 4.1}, {5, 5, 5, 5}, "相似度：0.0000"},
        {"equal concentrations, quadratic", 1, {1.5, 2.5, 3.7, 4.1}, {5, 5, 5, 5}, "相似度：0.0000"},
        {"unsorted line", 0, {3.02, 0.52, 2.46, 1.07, 2.11, 1.49}, {6.1, 1.0, 4.9, 2.1, 4.2, 2.9}, nullptr},
        {"unsorted parabola with equal peaks", 1, {4.1, 0.3, 2.2, 2.2, 3.5, 0.9},
         {20.3, 0.21, 6.41, 6.6, 15.1, 1.35}, nullptr},
        {"peaks of thousands", 1, {1200, 2450, 3900, 5100, 6420}, {1.1, 2.6, 4.5, 6.2, 8.3}, nullptr},
    };
    // Each case rebuilds the records from scratch. Put(y, x) makes y the concentration and x the
    // peak, so the fit gives concentration as a function of peak.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Records.clear();
        for (size_t i = 0; i < c.x.size(); ++i) Put(c.y[i], c.x[i]);
        Load();
        model.m_nFitMode = c.mode;
        std::string message;
        ASSERT_TRUE(model.Regress(message)) << message;
        const auto ref = NormalEquations(c.x, c.y, c.mode + 1);
        EXPECT_TRUE(Near(model.m_dCoef0, ref[0])) << model.m_dCoef0 << " " << (double)ref[0];
        EXPECT_TRUE(Near(model.m_dCoef1, ref[1])) << model.m_dCoef1 << " " << (double)ref[1];
        // For a line, the quadratic coefficient must stay at zero.
        EXPECT_TRUE(Near(model.m_dCoef2, c.mode == 1 ? ref[2] : 0.0L)) << model.m_dCoef2;
        EXPECT_TRUE(Near(model.m_dSimilarity, ReferenceFigure(c.x, c.y, ref)))
            << model.m_dSimilarity << " " << (double)ReferenceFigure(c.x, c.y, ref);
        // The model must keep the same ceiling as the reference figure.
        EXPECT_LE(model.m_dSimilarity, 0.999999999);
        if (c.figureText) {
            EXPECT_NE(model.CoefficientText().find(c.figureText), std::string::npos);
        }
        // The preview's standards come sorted by peak, each with its own concentration.
        ASSERT_EQ(model.m_Preview.x.size(), c.x.size());
        // Non-decreasing rather than increasing: the unsorted parabola has two peaks of 2.2.
        for (size_t i = 0; i + 1 < c.x.size(); ++i) EXPECT_LE(model.m_Preview.x[i], model.m_Preview.x[i + 1]);
        // Each preview pair must match some input pair, so sorting by peak must move each
        // concentration together with its peak.
        for (size_t i = 0; i < c.x.size(); ++i) {
            size_t k = 0;
            while (k < c.x.size() && !(c.x[k] == model.m_Preview.x[i] && c.y[k] == model.m_Preview.y[i])) ++k;
            EXPECT_LT(k, c.x.size()) << "pair " << i << " lost its partner";
        }
    }
}

// Two standards are refused without any message, not with an error text. The third standard makes
// the exact line y = 2x; the added sample must not enter the fit. The figure then hits the cap
// exactly.
TEST_F(Regress, ExactLineTextAndFewerThanThreeStandards)
{
    Put(2, 1);
    Put(4, 2);
    Load();
    std::string message;
    EXPECT_FALSE(model.Regress(message));
    EXPECT_TRUE(message.empty());
    Put(6, 3);
    Put(-1, 2.5);
    Load();
    ASSERT_TRUE(model.Regress(message));
    EXPECT_EQ(model.m_dSimilarity, 0.999999999);
    // All peaks in one unit: the text has no unit line.
    EXPECT_EQ(model.CoefficientText(),
              "元素1-铜:【一次】\n\n一次系数：2.0000\n\n截距系数：0.0000\n\n相似度：1.0000\n");
}

// The records serve only to give the element name. The coefficients are written straight into the
// model and no Regress runs, so the text is built from the fields as they stand. Values that round
// to zero at four places print 0.0000 with no minus: -1e-16, -0.00004999, -0.0 and -3e-12.
// -0.00005001 rounds to -0.0001 and keeps its sign.
TEST_F(Regress, CoefficientsRoundingToZeroShowNoSign)
{
    Put(2, 1);
    Put(4, 2);
    Put(6, 3);
    Load();
    struct Case {
        int mode;
        double c2, c1, c0;
        const char* text;
    } cases[] = {
        {0, 0, 2.0, -1e-16, "一次系数：2.0000\n\n截距系数：0.0000\n\n"},
        {0, 0, -0.00004999, -0.00005001, "一次系数：0.0000\n\n截距系数：-0.0001\n\n"},
        {1, -3e-12, -0.0, 1.5, "二次系数：0.0000\n\n一次系数：0.0000\n\n截距系数：1.5000\n\n"},
        {1, -0.25, 0.0, -7.0, "二次系数：-0.2500\n\n一次系数：0.0000\n\n截距系数：-7.0000\n\n"},
    };
    // The figure is fixed at 0.5, so every expected text ends in 0.5000.
    for (const Case& c : cases) {
        model.m_nFitMode = c.mode;
        model.m_dCoef2 = c.c2;
        model.m_dCoef1 = c.c1;
        model.m_dCoef0 = c.c0;
        model.m_dSimilarity = 0.5;
        const std::string head = c.mode == 0 ? "元素1-铜:【一次】\n\n" : "元素1-铜:【二次】\n\n";
        EXPECT_EQ(model.CoefficientText(), head + c.text + "相似度：0.5000\n") << c.c0;
    }
}

TEST_F(Regress, CoefficientTextNamesTheElementOfTheProcessor)
{
    // The records carry a stale element name. The expected label takes the name from the processor
    // slot and numbers the element as its index plus one.
    for (int element : {0, 1}) {
        g_Records.clear();
        // The records carry another name than the element's current one.
        for (auto [c, h] : {std::pair{1.0, 1.0}, {2.0, 2.5}, {4.0, 3.0}, {5.0, 4.5}})
            Put(c, h, "nA", "mg/L", element).m_Element.name = "旧名";
        Load(element);
        for (int mode : {0, 1}) {
            model.m_nFitMode = mode;
            std::string refused;
            ASSERT_TRUE(model.Regress(refused));
            std::string want = element == 0 ? "元素1-铜:" : "元素2-锌:";
            want += mode == 0 ? "【一次】\n\n" : "【二次】\n\n";
            // The quadratic line appears only in mode 1, above the linear and intercept lines.
            if (mode == 1) want += Format("二次系数：%.4f\n\n", model.m_dCoef2);
            want += Format("一次系数：%.4f\n\n截距系数：%.4f\n\n相似度：%.4f\n", model.m_dCoef1,
                           model.m_dCoef0, model.m_dSimilarity);
            EXPECT_EQ(model.CoefficientText(), want) << element << mode;
        }
        std::string message;
        // The workbook tables also carry the processor's current element name, not the records'
        // name.
        ASSERT_TRUE(model.FillWorkbookTables(kWorkbookLinear, message));
        EXPECT_EQ(g_RegressionTables.m_strElementName, element == 0 ? "铜" : "锌");
    }
}

TEST_F(Regress, BackgroundsCorrectEveryPeakAndClearingRestoresThem)
{
    Put(1.0, 2.0);
    Put(2.0, 3.5);
    Put(4.0, 5.0);
    Put(-1, 4.25);
    Put(-1, 0.75);
    Load();
    ASSERT_TRUE(model.SetStdBackground(0));     // peak 2.0
    ASSERT_TRUE(model.SetSampleBackground(1));  // peak 0.75
    EXPECT_FALSE(model.SetStdBackground(3));
    EXPECT_FALSE(model.SetSampleBackground(-1));
    EXPECT_EQ(model.StdBackgroundText(), "镉-1\n峰值：2.00000 μA\n浓度：1.0000 mg/L\n");
    EXPECT_EQ(model.SampleBackgroundText(), "镉-5\n峰值：0.75000 μA\n待测样品");

    std::string message;
    ASSERT_TRUE(model.Regress(message));
    EXPECT_EQ(model.m_Preview.x, (std::vector<double>{0.0, 1.5, 3.0}));
    ASSERT_TRUE(model.FillWorkbookTables(kWorkbookLinear, message));
    const auto& t = g_RegressionTables;
    // The standard table is a three-cell header, then three cells per standard (concentration,
    // peak, concentration), so 4, 7 and 10 are the peaks of rows one to three. Sample rows are ten
    // cells each, so 1 and 11 are the peaks of the first two samples.
    EXPECT_EQ(t.m_strStdTable[4], "0.00000");
    EXPECT_EQ(t.m_strStdTable[7], "1.50000");
    EXPECT_EQ(t.m_strStdTable[10], "3.00000");
    EXPECT_EQ(t.m_strSampleTable[1], "3.50000");
    EXPECT_EQ(t.m_strSampleTable[11], "0.00000");

    // Clearing both backgrounds brings back the raw peaks in both the preview and the tables.
    model.DeleteStdBackground();
    model.DeleteSampleBackground();
    EXPECT_EQ(model.StdBackgroundText(), kNoBackgroundText);
    EXPECT_EQ(model.SampleBackgroundText(), kNoBackgroundText);
    ASSERT_TRUE(model.Regress(message));
    EXPECT_EQ(model.m_Preview.x, (std::vector<double>{2.0, 3.5, 5.0}));
    ASSERT_TRUE(model.FillWorkbookTables(kWorkbookLinear, message));
    EXPECT_EQ(t.m_strStdTable[4], "2.00000");
    EXPECT_EQ(t.m_strSampleTable[1], "4.25000");
    EXPECT_EQ(t.m_strSampleTable[11], "0.75000");
}

// The first standard's unit (nA) is the one used, so μA peaks are multiplied by 1000. The μA
// background of 0.1 becomes 100 nA and is subtracted: 500, 1000, 1500, 2000 become 400, 900, 1400,
// 1900. The sample's 1.25 μA becomes 1250 nA, with no sample background set.
TEST_F(Regress, PeaksOfOtherUnitsAreConvertedToTheFirstStandards)
{
    Put(1.0, 500, "nA");
    Put(2.0, 1.0, "μA");
    Put(3.0, 1500, "nA");
    Put(4.0, 2.0, "μA");
    Put(-1, 1.25, "μA");
    Load();
    // A background in μA under nA standards.
    model.m_StdBackground.m_dPeak = 0.1;
    model.m_StdBackground.m_strPeakUnit = "μA";
    model.m_bStdBackground = 1;
    std::string message;
    ASSERT_TRUE(model.Regress(message)) << message;
    EXPECT_EQ(model.m_Preview.x, (std::vector<double>{400, 900, 1400, 1900}));
    EXPECT_EQ(model.m_Preview.xTitle, "单位：nA");
    // Because units were mixed, the text gains a peak-unit line.
    EXPECT_NE(model.CoefficientText().find("\n峰值单位：nA\n"), std::string::npos);
    ASSERT_TRUE(model.FillWorkbookTables(kWorkbookLinear, message));
    EXPECT_EQ(g_RegressionTables.m_strStdTable[1], "峰峰值(nA)");
    EXPECT_EQ(g_RegressionTables.m_strSampleTable[1], "1250.00000");

    double out = 0;
    // nA to μA divides by 1000. The pair mA to μA is refused.
    EXPECT_TRUE(ConvertPeak(1234.5, "nA", "μA", out));
    EXPECT_EQ(out, 1.2345);
    EXPECT_FALSE(ConvertPeak(1.0, "mA", "μA", out));
    // Only the background in another unit: still converted, still said.
    g_Records.clear();
    for (auto [c, h] : {std::pair{1.0, 500.0}, {2.0, 1000.0}, {3.0, 1500.0}}) Put(c, h, "nA");
    Load();
    ASSERT_TRUE(model.Regress(message)) << message;
    EXPECT_NE(model.CoefficientText().find("\n峰值单位：nA\n"), std::string::npos);
    model.DeleteStdBackground();
    ASSERT_TRUE(model.Regress(message)) << message;
    EXPECT_EQ(model.CoefficientText().find("峰值单位"), std::string::npos);
}

// Each case adds one sample. Stale coefficients and preview points are set before Regress, and
// every refusal must clear them.
TEST_F(Regress, FitsThatCannotBeMadeAreRefused)
{
    struct Case {
        const char* what;
        std::vector<double> conc, peak;
        std::vector<const char*> concUnits;
        int mode;
        std::string message;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"mixed concentration units", {1, 2, 3}, {1, 2, 3}, {"mg/L", "mg/L", "μg/L"}, 0,
         "标准的浓度单位不同（3 镉-3 为 μg/L，其余 2 个为 mg/L），不能完成计算。" + kMixedUnitsMend},
        {"one corrected peak", {1, 2, 3, 4}, {2, 2, 2, 2}, {}, 0, kRankDeficientText},
        {"two peaks for a parabola", {1, 2, 3, 4}, {1, 2, 1, 2}, {}, 1, kRankDeficientText},
        {"a damaged peak", {1, 2, 3}, {1, nan, 3}, {}, 0, kNonFiniteText},
        {"a damaged concentration", {1, INFINITY, 3}, {1, 2, 3}, {}, 1, kNonFiniteText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Records.clear();
        for (size_t i = 0; i < c.conc.size(); ++i)
            Put(c.conc[i], c.peak[i], "μA", c.concUnits.empty() ? "mg/L" : c.concUnits[i]);
        Put(-1, 1.5);
        Load();
        // A good fit first: its coefficients must not stay behind.
        model.m_dCoef1 = 7;
        model.m_Preview.x = {1, 2};
        model.m_nFitMode = c.mode;
        std::string message;
        EXPECT_FALSE(model.Regress(message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(model.m_dCoef1, 0);
        EXPECT_TRUE(model.m_Preview.x.empty() && model.m_Preview.gx.empty());
        // In the parabola case with two distinct peaks, a line could still be fitted, so only the
        // quadratic workbook is checked there.
        for (RegressWorkbook w : {kWorkbookLinear, kWorkbookQuadratic, kWorkbookCompare}) {
            if (c.mode == 1 && w != kWorkbookQuadratic && c.message == kRankDeficientText) continue;
            std::string refused;
            // The nearest-standard workbook fits nothing: equal peaks do not stop it.
            const bool done = w == kWorkbookCompare && c.message == kRankDeficientText;
            EXPECT_EQ(model.FillWorkbookTables(w, refused), done) << w;
            EXPECT_EQ(refused, done ? "" : c.message) << w;
        }
    }
}

// The refusal of mixed concentration units names the standards to delete or record again,
// by their number and name in the standards list, with each unit; every button says the same.
TEST_F(Regress, MixedConcentrationUnitsNameTheStandardsAndTheirUnits)
{
    // A standard's number in the record, which the expected name (镉-N) follows, and its
    // concentration unit. An empty unit is shown as （无单位）.
    struct Std {
        int number;
        const char* unit;
    };
    struct Case {
        const char* what;
        std::vector<Std> standards;
        std::string message;
    };
    // The message gives each odd standard by its list position and its name. In a tie between
    // units, the unit of the latest standard counts as the one in use: 11 and 14 are mg/L, so 12
    // and 13 are named. At most five standards are named, then the count follows 等.
    const Case cases[] = {
        {"the first recorded before the unit was typed",
         {{1, ""}, {2, "mg/L"}, {3, "mg/L"}},
         "标准的浓度单位不同（1 镉-1 为（无单位），其余 2 个为 mg/L），不能完成计算。" + kMixedUnitsMend},
        {"the unit typed after the series was recorded",
         {{1, "mg/L"}, {2, "mg/L"}, {3, ""}},
         "标准的浓度单位不同（3 镉-3 为（无单位），其余 2 个为 mg/L），不能完成计算。" + kMixedUnitsMend},
        {"two units, as many of each: the later standards' unit is the one in use",
         {{11, "mg/L"}, {12, "μg/L"}, {13, "μg/L"}, {14, "mg/L"}},
         "标准的浓度单位不同（2 镉-12、3 镉-13 为 μg/L，其余 2 个为 mg/L），不能完成计算。" + kMixedUnitsMend},
        {"several standards in three units",
         {{1, "mg/L"}, {2, ""}, {3, "mg/L"}, {4, "μg/L"}, {5, "mg/L"}, {6, ""}},
         "标准的浓度单位不同（2 镉-2、6 镉-6 为（无单位），4 镉-4 为 μg/L，其余 3 个为 mg/L），不能完成计算。" + kMixedUnitsMend},
        {"a long run cut short",
         {{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}, {7, "mg/L"}, {8, "mg/L"}, {9, "mg/L"},
          {10, "mg/L"}, {11, "mg/L"}, {12, "mg/L"}, {13, "mg/L"}},
         "标准的浓度单位不同（1 镉-1、2 镉-2、3 镉-3、4 镉-4、5 镉-5 等 6 个为（无单位），其余 7 个为 mg/L），"
         "不能完成计算。" + kMixedUnitsMend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Records.clear();
        // Records of the other element and a sample between them: the list numbers count
        // only this element's standards, and the other element's unit is not named.
        Add(1, 0, "20261215009990", 1, 1.0, 1.0).m_ConcUnit = "g/L";
        for (size_t i = 0; i < c.standards.size(); ++i) {
            const Std& s = c.standards[i];
            // Concentrations and peaks run 1, 2, 3…, so only the units differ. The names are
            // distinct through 1000 + i.
            Add(0, 0, "2026121500" + std::to_string(1000 + i), s.number, double(i + 1), double(i + 1)).m_ConcUnit =
                s.unit;
            // A sample placed after the first standard must not shift the positions of the later
            // standards.
            if (i == 0) Add(0, 1, "20261215008880", 9, -1, 1.5);
        }
        Load();
        std::string message;
        EXPECT_FALSE(model.Regress(message));
        EXPECT_EQ(message, c.message);
        for (RegressWorkbook w : {kWorkbookLinear, kWorkbookQuadratic, kWorkbookCompare}) {
            std::string refused;
            // All three workbook buttons, the comparison one included, refuse with the same text.
            EXPECT_FALSE(model.FillWorkbookTables(w, refused)) << w;
            EXPECT_EQ(refused, c.message) << w;
        }
    }
}

TEST_F(Regress, WorkbookButtonsRefuseWhereTheSheetCannotFit)
{
    // LINEST needs two standards for a line and three for a parabola; the comparison with
    // the nearest standard needs one.
    struct Case {
        int standards;
        RegressWorkbook which;
        bool done;
    };
    const Case cases[] = {
        {0, kWorkbookLinear, false},    {0, kWorkbookCompare, false},   {1, kWorkbookLinear, false},
        {1, kWorkbookCompare, true},    {2, kWorkbookLinear, true},     {2, kWorkbookCompare, true},
        {2, kWorkbookQuadratic, false}, {3, kWorkbookQuadratic, true},
    };
    for (const Case& c : cases) {
        g_Records.clear();
        g_RegressionTables = RegressionTables();
        // Nine sample rows serve as a marker: a refusal must leave the count at nine, while
        // success writes 1 for the one sample.
        g_RegressionTables.m_nSampleRows = 9;
        // Peaks 0.5, 2.1, 3.9 for i = 0, 1, 2 are distinct and not on a line, so three standards
        // fit a parabola.
        for (int i = 0; i < c.standards; ++i) Put(1.0 + i, 0.5 + 1.5 * i + 0.1 * i * i);
        Put(-1, 1.0);
        Load();
        std::string message;
        EXPECT_EQ(model.FillWorkbookTables(c.which, message), c.done) << c.standards << " " << c.which;
        EXPECT_EQ(message, c.done ? "" : kTooFewStandardsText);
        // The standard row count is written whether or not the workbook is refused.
        EXPECT_EQ(g_RegressionTables.m_nStdRows, c.standards);
        // Refused: the sample count stays as it was.
        EXPECT_EQ(g_RegressionTables.m_nSampleRows, c.done ? 1 : 9);
    }
}

TEST_F(Regress, WorkbookTablesOfTheThreeButtons)
{
    Put(1.0, 1.0);
    Put(3.0, 3.0);
    Put(2.0, 2.0);
    // Standards keep record order in the sheet, not sorted order: rows 2, 3, 4 hold 1.0, 3.0, 2.0.
    // So 2.5 is equally near row 3 (3.0) and row 4 (2.0), and the tie goes to row 3.
    Put(-1, 2.5);     // as far from 3.0 as from 2.0: the earlier standard (row 3) stays
    Put(-1, 0.9);     // nearest 1.0, row 2
    Put(-1, 70000);   // every distance beyond 65535: the first standard
    Load();
    std::string message;
    struct Case {
        RegressWorkbook which;
        int firstRow;
        std::vector<std::string> formulas;
    };
    // Sample formulas start on row 26 for the line and row 27 for the parabola; the parabola's
    // three coefficients use B22 to B24. The comparison formula scales the sample peak by the
    // nearest standard's concentration over its peak.
    const Case cases[] = {
        {kWorkbookLinear, 26, {"=B22*B26+B23", "=B22*B27+B23", "=B22*B28+B23"}},
        {kWorkbookQuadratic, 27, {"=B22*B27*B27+B23*B27+B24", "=B22*B28*B28+B23*B28+B24",
                                  "=B22*B29*B29+B23*B29+B24"}},
        {kWorkbookCompare, 26, {"=A3*B26/B3", "=A2*B27/B2", "=A2*B28/B2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.which));
        ASSERT_TRUE(model.FillWorkbookTables(c.which, message)) << message;
        const auto& t = g_RegressionTables;
        EXPECT_EQ(t.m_nStdRows, 3);
        EXPECT_EQ(t.m_nSampleRows, 3);
        EXPECT_EQ(std::vector<std::string>(t.m_strStdTable.begin(), t.m_strStdTable.begin() + 12),
                  (std::vector<std::string>{"浓度(mg/L)", "峰峰值(μA)", "浓度(mg/L)", "1.0000", "1.00000",
                                            "1.0000", "3.0000", "3.00000", "3.0000", "2.0000", "2.00000",
                                            "2.0000"}));
        ASSERT_GE(t.m_strSampleTable.size(), 27u);
        const char* peaks[] = {"2.50000", "0.90000", "70000.00000"};
        for (int k = 0; k < 3; ++k) {
            // Start of the k-th sample's ten-cell row. Its sheet row is firstRow + k.
            const std::string* e = &t.m_strSampleTable[size_t(10 * k)];
            const int r = c.firstRow + k;
            EXPECT_EQ(e[0], "镉-" + std::to_string(4 + k));
            EXPECT_EQ(e[1], peaks[k]);
            EXPECT_EQ(e[2], c.formulas[size_t(k)]);
            EXPECT_EQ(e[3] + e[4] + e[5], "111");
            EXPECT_EQ(e[6], Format("=C%d*D%d*E%d/F%d", r, r, r, r));
        }
        // Each button has its own template inside the fixture's directory.
        EXPECT_EQ(CRegressModel::TemplatePath(c.which),
                  dir + (c.which == kWorkbookLinear      ? "/模版1.xlt"
                         : c.which == kWorkbookQuadratic ? "/模版2.xlt"
                                                         : "/模版3.xlt"));
    }
}

TEST_F(Regress, NearestStandardIsOneWithAPeak)
{
    // Corrected peaks as the sheet holds them ("%.5f"): 0 for the background standard and
    // for one that rounds to 0; a sample is never divided by either.
    struct Case {
        const char* what;
        std::vector<double> peaks;     // standards, concentrations 1, 2, 3, ...
        int background;                // standard set as background, -1 none
        std::vector<double> samples;
        std::vector<std::string> formulas;  // empty: refused
    };
    // Standards sit on rows 2 onward. In the first case the background standard's corrected peak
    // is 0, so 0.1 and 0.45 both go to row 3 (1.0), and 1.5 ties between 1.0 and 2.0, going to the
    // earlier row 3. In the third case both ±0.000004 print as zero, so every sample goes to row
    // 4.
    const Case cases[] = {
        {"blank standard as background", {0.2, 1.2, 2.2}, 0, {0.1, 0.45, 1.5},
         {"=A3*B26/B3", "=A3*B27/B3", "=A3*B28/B3"}},
        {"tie between the two nearest with a peak: the earlier", {0.0, 1.0, 3.0}, -1, {0.1, 2.0},
         {"=A3*B26/B3", "=A3*B27/B3"}},
        {"a peak that rounds to 0", {0.000004, -0.000004, 5.0}, -1, {0.0, 1.0},
         {"=A4*B26/B4", "=A4*B27/B4"}},
        {"every distance beyond 65535: the first with a peak", {0.0, 2.0, 3.0}, -1, {70000.0},
         {"=A3*B26/B3"}},
        {"one standard, no fit needed", {0.5}, -1, {0.2}, {"=A2*B26/B2"}},
        {"every standard at 0", {0.0, 0.000001}, -1, {0.3}, {}},
        {"the only standard is the background", {0.7}, 0, {0.3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Records.clear();
        for (size_t i = 0; i < c.peaks.size(); ++i) Put(1.0 + double(i), c.peaks[i]);
        for (double h : c.samples) Put(-1, h);
        Load();
        // The background carries over across Load, so it is cleared before each case sets its own.
        model.DeleteStdBackground();
        if (c.background >= 0) {
            ASSERT_TRUE(model.SetStdBackground(c.background));
        }
        g_RegressionTables = RegressionTables();
        // Nine sample rows and empty tables mark a refusal that writes nothing.
        g_RegressionTables.m_nSampleRows = 9;
        std::string message;
        const bool done = model.FillWorkbookTables(kWorkbookCompare, message);
        if (c.formulas.empty()) {
            EXPECT_FALSE(done);
            EXPECT_EQ(message, kZeroStandardsText);
            EXPECT_EQ(g_RegressionTables.m_nSampleRows, 9);  // nothing filled
            EXPECT_TRUE(g_RegressionTables.m_strSampleTable.empty());
            continue;
        }
        ASSERT_TRUE(done) << message;
        for (size_t k = 0; k < c.formulas.size(); ++k)
            EXPECT_EQ(g_RegressionTables.m_strSampleTable[10 * k + 2], c.formulas[k]) << k;
    }
}

TEST_F(Regress, WorkbookRefusalsLookAtTheWrittenValues)
{
    // Distinct peaks that the sheet holds as one value ("1.00000"): LINEST would fail.
    struct Case {
        std::vector<double> conc, peak;
        RegressWorkbook which;
        bool done;
    };
    // Refusals judge the peaks at five decimals. 1.000001 to 1.000003 all print as 1.00000: one
    // value, so both fits are refused while the comparison goes ahead. 1.0/1.000004/2.0/2.000004
    // give two values, too few for a parabola. Changing ±0.000004 to ±0.00001 gives four distinct
    // values. In the last case 1.00001 stands apart from 1.00000, so a line can be fitted.
    const Case cases[] = {
        {{1, 2, 3}, {1.000001, 1.000002, 1.000003}, kWorkbookLinear, false},
        {{1, 2, 3}, {1.000001, 1.000002, 1.000003}, kWorkbookQuadratic, false},
        {{1, 2, 3}, {1.000001, 1.000002, 1.000003}, kWorkbookCompare, true},
        {{1, 2, 3, 4}, {1.0, 1.000004, 2.0, 2.000004}, kWorkbookQuadratic, false},
        {{1, 2, 3, 4}, {1.0, 1.00001, 2.0, 2.00001}, kWorkbookQuadratic, true},
        {{1, 2, 3}, {1.000001, 1.00001, 1.000003}, kWorkbookLinear, true},
    };
    for (const Case& c : cases) {
        g_Records.clear();
        for (size_t i = 0; i < c.conc.size(); ++i) Put(c.conc[i], c.peak[i]);
        Load();
        std::string message;
        EXPECT_EQ(model.FillWorkbookTables(c.which, message), c.done) << c.which << " " << c.peak[1];
        EXPECT_EQ(message, c.done ? "" : kRankDeficientText);
    }
}

TEST_F(Regress, PreviewCurveSpansThePeaksWithBoundedPoints)
{
    struct Case {
        double x0, x1;
        size_t points;
    };
    // The expected counts match a step of 0.001 below the limit: a 0.5 span gives 501 points.
    // Spans of 2.5 and 6003 both expect 2000.
    const Case cases[] = {{1.0, 1.5, 501}, {0.0, 1.999, 2000}, {0.0, 1.9995, 2000}, {0.0, 2.5, 2000},
                          {-3.0, 6000.0, 2000}};
    for (const Case& c : cases) {
        const auto g = PreviewGrid(c.x0, c.x1);
        ASSERT_EQ(g.size(), c.points) << c.x1;
        EXPECT_EQ(g.front(), c.x0);
        EXPECT_NEAR(g.back(), c.x1, 0.001);
        EXPECT_LE(g.back(), c.x1);
        for (size_t i = 1; i < g.size(); ++i) EXPECT_GT(g[i], g[i - 1]);
        // At the point cap, with a span above 2.0, the last point must land exactly on x1, not
        // merely within 0.001 of it.
        if (c.points == kMaxPreviewPoints && (c.x1 - c.x0) > 2.0) {
            EXPECT_EQ(g.back(), c.x1);
        }
    }
    // The fitted curve over the span of the corrected peaks.
    for (auto [c, h] : {std::pair{1.0, 120.0}, {2.5, 3100.0}, {4.0, 5000.0}}) Put(c, h);
    Load();
    model.m_nFitMode = 1;
    std::string message;
    ASSERT_TRUE(model.Regress(message));
    const RegressPreview& p = model.m_Preview;
    ASSERT_EQ(p.gx.size(), size_t(kMaxPreviewPoints));
    EXPECT_EQ(p.gx.front(), 120.0);
    EXPECT_EQ(p.gx.back(), 5000.0);
    for (size_t i = 0; i < p.gx.size(); i += 499)
        EXPECT_NEAR(p.gy[i], model.m_dCoef0 + model.m_dCoef1 * p.gx[i] + model.m_dCoef2 * p.gx[i] * p.gx[i], 1e-9);
    EXPECT_EQ(p.yTitle, "单位：mg/L");
    EXPECT_EQ(p.xTitle, "单位：μA");
}

TEST_F(Regress, ListsAndDeletingAStandard)
{
    Put(2.5, 1.25);
    Put(-1, 0.5);
    Put(5.0, 2.5);
    // This standard belongs to element 1 and must not appear in element 0's lists.
    Put(7.5, 3.75, "μA", "mg/L", 1);
    model.m_nElement = 0;
    std::vector<ListRow> s, p;
    model.FillLists(s, p);
    ASSERT_EQ(s.size(), 2u);
    ASSERT_EQ(p.size(), 1u);
    // The list number 2 is the position among this element's standards. The name carries record
    // number 3. The last text is the record name built from a count of 2 at the third Put.
    EXPECT_EQ(s[1].texts, (std::vector<std::string>{"2", "镉-3", "5.0000 mg/L", "2.50000 μA", "-512.00 mV",
                                                     "20261215000002"}));
    EXPECT_EQ(s[1].back, kRegressStdBack);
    EXPECT_EQ(p[0].texts[2], "待测样品");
    EXPECT_EQ(p[0].back, kRegressSampleBack);
    EXPECT_EQ(s[0].colouredColumns, 5);

    // Answers are used in order: the first confirmation is declined, so nothing is deleted; the
    // second is accepted.
    ASSERT_TRUE(model.SetStdBackground(0));
    prompts.answers = {false, true};
    EXPECT_FALSE(model.DeleteStandard(0));
    EXPECT_EQ(model.m_Standards.size(), 2u);
    EXPECT_TRUE(model.DeleteStandard(0));
    EXPECT_EQ(prompts.confirmations.back(), kDeleteStandardConfirm);
    ASSERT_EQ(model.m_Standards.size(), 1u);
    // The remaining standard is renumbered to 1 in the list but keeps its name.
    EXPECT_EQ(model.StandardTexts(0)[0], "1");
    EXPECT_EQ(model.StandardTexts(0)[1], "镉-3");
    // The background is a copy and stays set.
    EXPECT_EQ(model.m_bStdBackground, 1);
    EXPECT_EQ(model.m_StdBackground.m_strName, "镉-1");
    // Only one standard remains, so index 1 is refused. Deleting from the model leaves g_Records
    // at four records.
    EXPECT_FALSE(model.DeleteStandard(1));
    EXPECT_EQ(g_Records.size(), 4u);
}

}  // namespace

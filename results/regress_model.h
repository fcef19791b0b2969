#pragma once
// The regression statistics without widgets: the standards and samples of one element copied
// out of g_Records, the two backgrounds, the linear and quadratic least-squares fits with
// their goodness figure and text, the preview's points, and the cell tables of the three
// workbooks. The dialog (results/ui/regress_dialog.*) only shows what this gives.
#include <string>
#include <vector>

#include "results/compare_stats.h"
#include "results/result_rows.h"

// One measurement as the statistics copy it; never written back to its record.
inline constexpr const char* kRegressColumns = "ID,20;名称,80;浓度,100;峰峰,100;出峰电位,85;唯一号,10";
inline constexpr const char* kNoBackgroundText = "没有设置本底";
inline constexpr const char* kTooFewStandardsText = "标准太少，不能完成计算";
inline constexpr const char* kDeleteStandardConfirm =
    "删除标准序列项。\n如需恢复！\n重新选择元素加载列表！\n确定：继续操作。\n取消：退出操作。";
inline constexpr const char* kRankDeficientText = "标准的峰值不足以确定回归曲线，不能完成计算";
inline constexpr const char* kZeroStandardsText = "标准的峰值（扣除本底后）都为0，不能完成计算";
inline constexpr const char* kNonFiniteText = "标准或本底中有无效数值，不能完成计算";
inline constexpr COLORREF kRegressStdBack = 0xEEF6AF;
inline constexpr COLORREF kRegressSampleBack = 0xE6F663;
inline constexpr COLORREF kRegressDialogBack = 0x985234;
// The preview draws the fitted curve with one point per 0.001 of peak, at most this many.
inline constexpr int kMaxPreviewPoints = 2000;

// The points of the preview: the standards in fit order and the fitted curve.
struct RegressPreview {
    std::vector<double> x, y;     // sorted standards (corrected peak, concentration)
    std::vector<double> gx, gy;   // fitted curve over [x.front(), x.back()]
    std::string xTitle, yTitle;   // "单位：" and the peak and concentration units
};

// Which workbook a button makes.
enum RegressWorkbook { kWorkbookLinear = 1096, kWorkbookQuadratic = 1097, kWorkbookCompare = 1098 };

// Peak in unit `to` of a value given in unit `from` ("μA" or "nA"); false when one of
// the two is another unit that differs from the other.
bool ConvertPeak(double value, const std::string& from, const std::string& to, double& out);

// Least squares of y on [1 x] (degree 1) or [1 x x²] (degree 2) by a rank-revealing QR.
// coef receives c0, c1 (, c2). False, coef empty, when the design matrix is rank-deficient
// or a value is not finite.
bool FitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int degree,
                   std::vector<double>& coef);
// 1 - SSres/SStot over the pairs, 0 when SStot is 0 or SSres > SStot, capped at 0.999999999.
double GoodnessFigure(const std::vector<double>& x, const std::vector<double>& y, double c2,
                      double c1, double c0, int fitMode);
// The exchange sort of the pairs by x, ascending; equal x are never exchanged.
void ExchangeSort(std::vector<double>& x, std::vector<double>& y);
// The preview grid: x0 : 0.001 : x1, or kMaxPreviewPoints evenly spaced points from x0 to
// x1 when that grid would be longer.
std::vector<double> PreviewGrid(double x0, double x1);

class CRegressModel {
public:
    // Copies the standards and samples of m_nElement out of g_Records (nothing when there
    // are no records) and gives the rows of the two lists.
    void FillLists(std::vector<ListRow>& standards, std::vector<ListRow>& samples);
    // A row of the standards list after a delete (no colours).
    std::vector<std::string> StandardTexts(size_t i) const;

    // mark: the list's selection mark; false (nothing done) when below 0 or past the end.
    bool SetStdBackground(int mark);
    bool SetSampleBackground(int mark);
    void DeleteStdBackground() { m_bStdBackground = 0; }
    void DeleteSampleBackground() { m_bSampleBackground = 0; }
    std::string StdBackgroundText() const;
    std::string SampleBackgroundText() const;

    // The unit every peak is converted to: the first standard's (the first sample's when
    // there is no standard).
    std::string PeakUnit() const;
    // Background-corrected peaks in PeakUnit(); false (message set) when a unit cannot be
    // converted.
    bool CorrectedStandardPeak(size_t i, double& h, std::string& message) const;
    bool CorrectedSamplePeak(size_t i, double& h, std::string& message) const;

    // After m_nFitMode is set: fewer than 3 standards do nothing (false, no message); a fit
    // that cannot be made leaves the coefficients alone and gives its message. On success
    // the coefficients, the figure and the preview are stored.
    bool Regress(std::string& message);
    std::string CoefficientText() const;

    // Fills g_RegressionTables for a button; false with the message to show when refused.
    bool FillWorkbookTables(RegressWorkbook which, std::string& message);
    // The template file of a button, below g_AppDir.
    static std::string TemplatePath(RegressWorkbook which);

    // Removes standard `mark` after the confirmation; false when nothing was removed.
    bool DeleteStandard(int mark);

    std::string ElementName() const;

    int m_nFitMode = 0;
    double m_dCoef2 = 0;
    double m_dCoef1 = 0;
    double m_dCoef0 = 0;
    double m_dSimilarity = 0;
    std::vector<StatRow> m_Standards;
    std::vector<StatRow> m_Samples;
    StatRow m_StdBackground;
    int m_bStdBackground = 0;
    StatRow m_SampleBackground;
    int m_bSampleBackground = 0;
    int m_nElement = 0;
    RegressPreview m_Preview;

private:
    // The corrected peaks of all standards and their concentrations in list order, after
    // the unit checks; false with the message when refused.
    bool StandardPairs(std::vector<double>& x, std::vector<double>& y, std::string& message) const;
};

/*
 * Fits concentration against background-corrected peak height for the standards of one element,
 * and prepares the tables that the regression workbook writers read. FillLists reads g_Records
 * into the dialog's list rows and, in the same order, into m_Standards and m_Samples, so a list
 * index is also an index into these vectors. Optional background rows are subtracted from every
 * peak after conversion to the reference peak unit. Regress checks units, sorts, fits a line or
 * parabola and stores the coefficients, the goodness figure and a preview curve.
 * FillWorkbookTables repeats the checks on the values as rounded for the sheet and then fills
 * g_RegressionTables.
 */
#include "results/regress_model.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/processor.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/prompts.h"
#include "results/export.h"

namespace {

// "为" and a unit as the refusal names it: an empty one would read as nothing at all.
std::string AsUnit(const std::string& unit) { return unit.empty() ? "为（无单位）" : "为 " + unit; }

// Names the standards whose concentration unit is not the one most of them have, by their
// list number and name, with each unit, so the operator knows which to delete or record
// again. On a tie the later standards' unit counts as the one in use: the earlier ones were
// recorded before the unit was typed. Empty when all units are the same.
std::string ConcUnitMismatch(const std::vector<StatRow>& standards)
{
    // One group for each distinct unit, holding the indexes of its standards; groups keep the
    // order in which their units first appear.
    struct Group {
        std::string unit;
        std::vector<size_t> rows;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < standards.size(); ++i) {
        const std::string& unit = standards[i].m_strConcUnit;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.unit == unit; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{unit, {}});
        g->rows.push_back(i);
    }
    if (groups.size() < 2) return {};
    size_t used = 0;
    // The used unit is the largest group, and on a tie the group whose last standard comes later.
    // Example: mg/L at rows 0 and 1, μg/L at rows 2 and 3: the counts tie, 3 > 1, so μg/L is used
    // and standards 1 and 2 are named.
    for (size_t k = 1; k < groups.size(); ++k)
        if (groups[k].rows.size() > groups[used].rows.size() ||
            (groups[k].rows.size() == groups[used].rows.size() && groups[k].rows.back() > groups[used].rows.back()))
            used = k;
    // A long run of standards is cut short: the first few say where to look.
    constexpr size_t kNamed = 5;
    std::string parts;
    for (size_t k = 0; k < groups.size(); ++k) {
        if (k == used) continue;
        const Group& g = groups[k];
        std::string names;
        for (size_t j = 0; j < g.rows.size() && j < kNamed; ++j) {
            if (j) names += "、";
            names += Format("%zu %s", g.rows[j] + 1, standards[g.rows[j]].m_strName.c_str());
        }
        // With more than five, the count follows the names; otherwise a space separates the names
        // from the unit text.
        names += g.rows.size() > kNamed ? Format(" 等 %zu 个", g.rows.size()) : std::string(" ");
        parts += names + AsUnit(g.unit) + "，";
    }
    // The used group is given by its count only.
    parts += Format("其余 %zu 个", groups[used].rows.size()) + AsUnit(groups[used].unit);
    // What the fit needs and the two ways to mend the list.
    return "标准的浓度单位不同（" + parts +
           "），不能完成计算。回归需要所有标准使用同一浓度单位：请选中以上标准，用“删除当前选择的标准”删除；"
           "或重新设置标准序列（浓度及单位）后再记录这些标准。";
}

std::string PeakUnitMismatch(const std::string& a, const std::string& b)
{
    return Format("峰值单位不同（%s 与 %s），不能完成计算", a.c_str(), b.c_str());
}

// "%.4f" of a coefficient; one that rounds to zero shows no sign.
std::string Coefficient(double v)
{
    std::string s = Format("%.4f", v);
    // A minus followed only by zeros and the point is dropped: "-0.0000" becomes "0.0000", while
    // "-0.0001" keeps its sign.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
    return s;
}

bool AllFinite(const std::vector<double>& v)
{
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

}  // namespace

bool ConvertPeak(double value, const std::string& from, const std::string& to, double& out)
{
    // Equal units, two empty ones included, pass unchanged. Only nA and μA convert into each
    // other, by a factor of 1000; any other pair fails, and the callers then report a peak unit
    // mismatch.
    if (from == to) {
        out = value;
        return true;
    }
    if (from == "nA" && to == "μA") {
        out = value / 1000.0;
        return true;
    }
    if (from == "μA" && to == "nA") {
        out = value * 1000.0;
        return true;
    }
    return false;
}

bool FitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int degree,
                   std::vector<double>& coef)
{
    coef.clear();
    const Eigen::Index n = static_cast<Eigen::Index>(x.size());
    const Eigen::Index cols = degree + 1;
    // A fit of degree d needs at least d + 1 points (two for a line, three for a parabola), equal
    // lengths and finite values; on failure coef stays empty.
    if (x.size() != y.size() || n < cols || !AllFinite(x) || !AllFinite(y)) return false;
    // Design matrix rows are 1, x and, for degree 2, x squared; b holds the y values.
    Eigen::MatrixXd a(n, cols);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double xi = x[size_t(i)];
        a(i, 0) = 1.0;
        a(i, 1) = xi;
        if (degree == 2) a(i, 2) = xi * xi;
        b(i) = y[size_t(i)];
    }
    // Column-pivoting QR solves in the least-squares sense. A rank below the column count, for
    // example all x equal, leaves the curve undetermined, so the fit fails instead of choosing
    // one.
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
    if (qr.rank() < cols) return false;
    const Eigen::VectorXd c = qr.solve(b);
    for (Eigen::Index k = 0; k < cols; ++k)
        if (!std::isfinite(c(k))) return false;
    // Coefficients are stored constant first: coef[0] intercept, coef[1] linear, coef[2]
    // quadratic.
    coef.assign(c.data(), c.data() + cols);
    return true;
}

double GoodnessFigure(const std::vector<double>& x, const std::vector<double>& y, double c2,
                      double c1, double c0, int fitMode)
{
    const size_t n = x.size();
    // With no points the figure is 0.
    if (n == 0) return 0;
    double ssres = 0, sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double fit = fitMode == 0 ? c1 * x[i] + c0 : (c2 * x[i] + c1) * x[i] + c0;
        const double d = y[i] - fit;
        ssres += d * d;
        sum += y[i];
    }
    const double mean = sum / double(n);
    double sstot = 0;
    for (size_t i = 0; i < n; ++i) sstot += (y[i] - mean) * (y[i] - mean);
    // R² = 1 − SSres/SStot, with 0 when all y are equal. Example: y = 1, 2, 3 gives SStot 2; SSres
    // 0.02 gives 0.99. A fit worse than the mean gives 0, and the result never exceeds
    // 0.999999999.
    const double r = sstot == 0 ? 0.0 : 1.0 - ssres / sstot;
    if (ssres > sstot) return 0;
    return r > 0.999999999 ? 0.999999999 : r;
}

// Sorts by ascending x, and each y moves with its x so the pairs stay together.
void ExchangeSort(std::vector<double>& x, std::vector<double>& y)
{
    const size_t n = x.size();
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i; j < n; ++j)
            if (x[i] > x[j]) {
                std::swap(x[i], x[j]);
                std::swap(y[i], y[j]);
            }
}

std::vector<double> PreviewGrid(double x0, double x1)
{
    std::vector<double> g;
    // Reversed or non-finite ends give an empty grid; a NaN also fails the comparison.
    if (!(x1 >= x0) || !std::isfinite(x0) || !std::isfinite(x1)) return g;
    // A span that is a whole number of steps keeps its last step despite rounding.
    const double steps = std::floor((x1 - x0) / 0.001 + 1e-9);
    if (steps + 1 <= kMaxPreviewPoints) {
        // Steps of 0.001. The 1e-9 keeps a span such as 0.005, whose quotient may come out just
        // under 5, at six points. min() keeps the last point at or below x1.
        for (int k = 0; k <= int(steps); ++k) g.push_back(std::min(x0 + k * 0.001, x1));
        return g;
    }
    // Longer spans get exactly kMaxPreviewPoints evenly spaced points, the last set to x1 exactly.
    g.reserve(kMaxPreviewPoints);
    const double step = (x1 - x0) / (kMaxPreviewPoints - 1);
    for (int k = 0; k < kMaxPreviewPoints - 1; ++k) g.push_back(x0 + k * step);
    g.push_back(x1);
    return g;
}

void CRegressModel::FillLists(std::vector<ListRow>& standards, std::vector<ListRow>& samples)
{
    standards.clear();
    samples.clear();
    if (g_Records.empty()) return;
    m_Standards.clear();
    m_Samples.clear();
    for (const auto& rec : g_Records) {
        const CRecord& r = *rec;
        // Only records of the selected element with solution type 0 (standard) or 1 (sample) are
        // taken. The first column numbers a row within its own list.
        if (r.m_Element.index != m_nElement) continue;
        if (r.m_SolutionType != 0 && r.m_SolutionType != 1) continue;
        const bool standard = r.m_SolutionType == 0;
        std::vector<ListRow>& rows = standard ? standards : samples;
        ListRow row;
        row.texts.push_back(Format("%d", int(rows.size()) + 1));
        row.texts.push_back(Format("%s-%d", r.m_Element.name.c_str(), r.m_Number));
        row.texts.push_back(standard ? Format("%.4f %s", r.m_Concentration, r.m_ConcUnit.c_str())
                                     : std::string(kSampleText));
        row.texts.push_back(Format("%.5f %s", r.m_PeakValue, r.m_PeakUnit.c_str()));
        row.texts.push_back(Format("%.2f mV", r.m_PeakPotential));
        row.texts.push_back(Format("%s", r.m_Id.c_str()));
        row.text = 0x000000;
        row.back = standard ? kRegressStdBack : kRegressSampleBack;
        row.colouredColumns = 5;
        rows.push_back(std::move(row));
        (standard ? m_Standards : m_Samples).push_back(MakeStatRow(r));
    }
}

std::vector<std::string> CRegressModel::StandardTexts(size_t i) const
{
    const StatRow& s = m_Standards[i];
    return {Format("%d", int(i) + 1), s.m_strName, Format("%.4f %s", s.m_dConcentration, s.m_strConcUnit.c_str()),
            Format("%.5f %s", s.m_dPeak, s.m_strPeakUnit.c_str()), Format("%.2f mV", s.m_dPotential), s.m_strId};
}

bool CRegressModel::SetStdBackground(int mark)
{
    // An index out of range keeps the previous background.
    if (mark < 0 || size_t(mark) >= m_Standards.size()) return false;
    m_bStdBackground = 1;
    // The background is a copy, so it stays in use even after its standard is deleted.
    m_StdBackground = m_Standards[size_t(mark)];
    return true;
}

bool CRegressModel::SetSampleBackground(int mark)
{
    if (mark < 0 || size_t(mark) >= m_Samples.size()) return false;
    m_bSampleBackground = 1;
    m_SampleBackground = m_Samples[size_t(mark)];
    return true;
}

std::string CRegressModel::StdBackgroundText() const
{
    if (!m_bStdBackground) return kNoBackgroundText;
    const StatRow& b = m_StdBackground;
    return Format("%s\n", b.m_strName.c_str()) + Format("峰值：%.5f %s\n", b.m_dPeak, b.m_strPeakUnit.c_str()) +
           Format("浓度：%.4f %s\n", b.m_dConcentration, b.m_strConcUnit.c_str());
}

std::string CRegressModel::SampleBackgroundText() const
{
    if (!m_bSampleBackground) return kNoBackgroundText;
    const StatRow& b = m_SampleBackground;
    return Format("%s\n", b.m_strName.c_str()) + Format("峰值：%.5f %s\n", b.m_dPeak, b.m_strPeakUnit.c_str()) +
           "待测样品";
}

std::string CRegressModel::PeakUnit() const
{
    // The reference peak unit is the first standard's, otherwise the first sample's, otherwise
    // empty.
    if (!m_Standards.empty()) return m_Standards.front().m_strPeakUnit;
    if (!m_Samples.empty()) return m_Samples.front().m_strPeakUnit;
    return {};
}

bool CRegressModel::CorrectedStandardPeak(size_t i, double& h, std::string& message) const
{
    const std::string unit = PeakUnit();
    const StatRow& s = m_Standards[i];
    double peak = 0, bg = 0;
    // Both the peak and the background are converted to the reference unit before the subtraction.
    // Example: reference nA, a peak of 2 μA becomes 2000 nA, and with a 150 nA background h =
    // 1850.
    if (!ConvertPeak(s.m_dPeak, s.m_strPeakUnit, unit, peak)) {
        message = PeakUnitMismatch(unit, s.m_strPeakUnit);
        return false;
    }
    if (m_bStdBackground && !ConvertPeak(m_StdBackground.m_dPeak, m_StdBackground.m_strPeakUnit, unit, bg)) {
        message = PeakUnitMismatch(unit, m_StdBackground.m_strPeakUnit);
        return false;
    }
    h = peak - bg;
    return true;
}

bool CRegressModel::CorrectedSamplePeak(size_t i, double& h, std::string& message) const
{
    const std::string unit = PeakUnit();
    const StatRow& s = m_Samples[i];
    double peak = 0, bg = 0;
    // The sample path works like CorrectedStandardPeak but with the sample background.
    if (!ConvertPeak(s.m_dPeak, s.m_strPeakUnit, unit, peak)) {
        message = PeakUnitMismatch(unit, s.m_strPeakUnit);
        return false;
    }
    if (m_bSampleBackground &&
        !ConvertPeak(m_SampleBackground.m_dPeak, m_SampleBackground.m_strPeakUnit, unit, bg)) {
        message = PeakUnitMismatch(unit, m_SampleBackground.m_strPeakUnit);
        return false;
    }
    h = peak - bg;
    return true;
}

bool CRegressModel::StandardPairs(std::vector<double>& x, std::vector<double>& y,
                                  std::string& message) const
{
    x.clear();
    y.clear();
    // A fit across concentration units would mix numbers of different scales.
    message = ConcUnitMismatch(m_Standards);
    if (!message.empty()) return false;
    for (size_t i = 0; i < m_Standards.size(); ++i) {
        double h = 0;
        if (!CorrectedStandardPeak(i, h, message)) return false;
        x.push_back(h);
        // x is the corrected peak and y the concentration, so concentration is regressed on peak.
        y.push_back(m_Standards[i].m_dConcentration);
    }
    if (!AllFinite(x) || !AllFinite(y)) {
        message = kNonFiniteText;
        return false;
    }
    return true;
}

bool CRegressModel::Regress(std::string& message)
{
    message.clear();
    // Below three standards it returns false with an empty message and keeps the previous
    // coefficients and preview.
    if (m_Standards.size() < 3) return false;
    std::vector<double> x, y, coef;
    bool ok = StandardPairs(x, y, message);
    if (ok) {
        // Sorting makes x.front() and x.back() the smallest and largest peaks, which bound the
        // preview grid.
        ExchangeSort(x, y);
        ok = FitPolynomial(x, y, m_nFitMode == 0 ? 1 : 2, coef);
        // The pairs are already known to be finite and at least three, so a failed fit is reported
        // as a rank problem.
        if (!ok) message = kRankDeficientText;
    }
    if (!ok) {
        // Coefficients of an earlier set of standards must not stand beside this message.
        m_dCoef2 = m_dCoef1 = m_dCoef0 = m_dSimilarity = 0;
        m_Preview = RegressPreview();
        return false;
    }
    // For a line c2 is 0, so the text and the goodness figure can treat both modes alike.
    const double c0 = coef[0], c1 = coef[1], c2 = m_nFitMode == 0 ? 0.0 : coef[2];

    RegressPreview p;
    p.x = x;
    p.y = y;
    p.gx = PreviewGrid(x.front(), x.back());
    p.gy.reserve(p.gx.size());
    for (double g : p.gx) p.gy.push_back(m_nFitMode == 0 ? c0 + c1 * g : c0 + c1 * g + c2 * (g * g));
    p.yTitle = Format("单位：%s", m_Standards.front().m_strConcUnit.c_str());
    // Both titles take the first standard's units; its peak unit is the reference unit PeakUnit()
    // returns.
    p.xTitle = Format("单位：%s", m_Standards.front().m_strPeakUnit.c_str());
    m_Preview = std::move(p);

    m_dCoef2 = c2;
    m_dCoef1 = c1;
    m_dCoef0 = c0;
    m_dSimilarity = GoodnessFigure(x, y, c2, c1, c0, m_nFitMode);
    return true;
}

std::string CRegressModel::ElementName() const
{
    // Element index 1 names the second element; any other value names the first.
    return g_Processor.m_Element[m_nElement == 1 ? 1 : 0].name.str();
}

std::string CRegressModel::CoefficientText() const
{
    std::string t = Format(m_nElement == 1 ? "元素2-%s:【%s】\n\n" : "元素1-%s:【%s】\n\n",
                           ElementName().c_str(), m_nFitMode == 0 ? "一次" : "二次");
    if (m_nFitMode == 1) t += "二次系数：" + Coefficient(m_dCoef2) + "\n\n";
    t += "一次系数：" + Coefficient(m_dCoef1) + "\n\n";
    t += "截距系数：" + Coefficient(m_dCoef0) + "\n\n";
    t += Format("相似度：%.4f\n", m_dSimilarity);
    // Peaks of other units were converted: say which one the coefficients take.
    const std::string unit = PeakUnit();
    // Only the standards and their background count toward the unit line; samples converted from
    // another unit do not add it.
    bool converted = m_bStdBackground && m_StdBackground.m_strPeakUnit != unit;
    for (const StatRow& s : m_Standards) converted = converted || s.m_strPeakUnit != unit;
    if (converted) t += Format("峰值单位：%s\n", unit.c_str());
    return t;
}

std::string CRegressModel::TemplatePath(RegressWorkbook which)
{
    // kWorkbookLinear gives 模版1, kWorkbookQuadratic 模版2, and any other value 模版3.
    const char* name = which == kWorkbookLinear      ? "/模版1.xlt"
                       : which == kWorkbookQuadratic ? "/模版2.xlt"
                                                     : "/模版3.xlt";
    return g_AppDir + name;
}

bool CRegressModel::FillWorkbookTables(RegressWorkbook which, std::string& message)
{
    RegressionTables& t = g_RegressionTables;
    const size_t n = m_Standards.size();
    t.m_nStdRows = int(n);
    if (n == 0) {
        message = kTooFewStandardsText;
        return false;
    }
    std::vector<double> x, y, coef;
    // No fixed minimum of three here; the minimum depends on the workbook, as checked below.
    if (!StandardPairs(x, y, message)) return false;
    std::vector<double> hs(m_Samples.size());
    for (size_t k = 0; k < m_Samples.size(); ++k) {
        if (!CorrectedSamplePeak(k, hs[k], message)) return false;
        // A finite peak minus a finite background can still overflow, so each sample is checked
        // after correction.
        if (!std::isfinite(hs[k])) {
            message = kNonFiniteText;
            return false;
        }
    }
    // The sheet computes from the texts written, not from the values behind them.
    std::vector<std::string> peakText(n), concText(n), sampleText(m_Samples.size());
    std::vector<double> xw(n), yw(n), hw(m_Samples.size());
    for (size_t i = 0; i < n; ++i) {
        // Peaks are written with "%.5f" and concentrations with "%.4f", then read back, so the
        // checks below see the sheet's own numbers; a peak of 0.000004 is written as "0.00000" and
        // counts as 0.
        peakText[i] = Format("%.5f", x[i]);
        concText[i] = Format("%.4f", y[i]);
        xw[i] = std::strtod(peakText[i].c_str(), nullptr);
        yw[i] = std::strtod(concText[i].c_str(), nullptr);
    }
    for (size_t k = 0; k < hs.size(); ++k) {
        sampleText[k] = Format("%.5f", hs[k]);
        hw[k] = std::strtod(sampleText[k].c_str(), nullptr);
    }
    if (which == kWorkbookCompare) {
        // Each sample is divided by a standard's peak: one of them must not be 0.
        if (std::none_of(xw.begin(), xw.end(), [](double v) { return v != 0; })) {
            message = kZeroStandardsText;
            return false;
        }
    } else {
        // LINEST gives error values instead of coefficients when the standards cannot
        // determine the line (or parabola) that the sheet's formulas ask for.
        const int degree = which == kWorkbookQuadratic ? 2 : 1;
        // A line needs two standards and a parabola three.
        if (n < size_t(degree) + 1) {
            message = kTooFewStandardsText;
            return false;
        }
        // Sorted copies are fitted only to confirm that LINEST can solve them; the coefficients
        // found are not used.
        std::vector<double> sx = xw, sy = yw;
        ExchangeSort(sx, sy);
        if (!FitPolynomial(sx, sy, degree, coef)) {
            message = kRankDeficientText;
            return false;
        }
    }

    const StatRow& first = m_Standards.front();
    // Three titles, then for each standard its concentration, peak and concentration again, in the
    // layout RegressionTables describes.
    t.m_strStdTable.assign(3 + 3 * n, std::string());
    t.m_strStdTable[0] = Format("浓度(%s)", first.m_strConcUnit.c_str());
    t.m_strStdTable[1] = Format("峰峰值(%s)", first.m_strPeakUnit.c_str());
    t.m_strStdTable[2] = Format("浓度(%s)", first.m_strConcUnit.c_str());
    for (size_t i = 0; i < n; ++i) {
        t.m_strStdTable[3 + 3 * i] = concText[i];
        t.m_strStdTable[4 + 3 * i] = peakText[i];
        t.m_strStdTable[5 + 3 * i] = concText[i];
    }

    t.m_nSampleRows = int(m_Samples.size());
    t.m_strSampleTable.clear();
    t.m_strSampleTable.reserve(10 * m_Samples.size());
    for (size_t k = 0; k < m_Samples.size(); ++k) {
        // Samples start at sheet row 26, or 27 for the quadratic layout, and the formulas take the
        // coefficients from B22, B23 and, for the parabola, B24. The first linear sample gives
        // "=B22*B26+B23".
        const int r = int(k) + (which == kWorkbookQuadratic ? 27 : 26);
        std::string conc;
        if (which == kWorkbookLinear) {
            conc = Format("=B22*B%d+B23", r);
        } else if (which == kWorkbookQuadratic) {
            conc = Format("=B22*B%d*B%d+B23*B%d+B24", r, r, r);
        } else {
            // Nearest standard by corrected peak among those with a peak; on a tie the
            // earlier one stays.
            double best = 65535.0;
            size_t nearest = n;
            for (size_t i = 0; i < n; ++i) {
                if (xw[i] == 0) continue;
                const double d = std::fabs(hw[k] - xw[i]);
                if (d < best || nearest == n) {
                    if (d < best) best = d;
                    nearest = i;
                }
            }
            const int s = 2 + int(nearest);
            conc = Format("=A%d*B%d/B%d", s, r, s);
        }
        // Built as one row: GCC 12 warns falsely (-Wrestrict) on assigning short literals.
        const std::vector<std::string> row = {m_Samples[k].m_strName, sampleText[k], conc, "1", "1", "1",
                                              Format("=C%d*D%d*E%d/F%d", r, r, r, r), {}, {}, {}};
        t.m_strSampleTable.insert(t.m_strSampleTable.end(), row.begin(), row.end());
    }
    t.m_strElementName = ElementName();
    return true;
}

bool CRegressModel::DeleteStandard(int mark)
{
    if (mark < 0 || size_t(mark) >= m_Standards.size()) return false;
    // The question is stored in g_ConfirmText before it is asked. Declining leaves the standards
    // unchanged; after a deletion the later indexes move down by one.
    g_ConfirmText = kDeleteStandardConfirm;
    if (!Prompts().Confirm(g_ConfirmText.str())) return false;
    m_Standards.erase(m_Standards.begin() + mark);
    return true;
}

/*
 * Computes comparison-method and standard-addition results from one element's records and keeps
 * them for the whole run in g_CompareResults and g_AddResults. CollectStatSources walks g_Records
 * once and gives each model its standard and sample lists, together with their display rows.
 * CompareModel and AddStdModel then take a standard and a sample by list position, check the
 * values, append one result and refresh their label text. The result rows, texts and export cells
 * are always rebuilt from the two globals, so a dialog refills its list from them after any
 * change. Both exports pass one cell per field to the workbook writer through ExportRows.
 */
#include "results/compare_stats.h"

#include <algorithm>
#include <cmath>

#include "model/processor.h"
#include "model/record.h"
#include "platform/prompts.h"
#include "results/export.h"
#include "results/value_entry.h"

// Shared by every CompareModel; entries leave only through DeleteResult or DeleteAll.
std::vector<CompareResult> g_CompareResults;
std::vector<AddResult> g_AddResults;

const char* const kAddHelpText =
    "标准溶液表中的数据：浓度(Cs)-加入待测溶液的标准溶液浓度\n"
    "                   峰高(Hs)-加入待测溶液后测得的峰高（加入标准后）。\n"
    "样品溶液表中的数据：浓度(Cx)-待测样品浓度，求解值。\n"
    "                   峰高（Hx）-待测样品峰高（加入标准前)\n"
    "计算公式：Cx=Hx*Cs*Vs/[Hs(Vx+Vs)-Hx*Vx]";

namespace {

// Nano-amperes per unit; 0 for a text that is not a current unit.
double NanoAmps(const std::string& unit)
{
    // Both spellings of micro count as 1000 nA. Any other text, an empty one included, gives 0,
    // which PeakInUnit reads as "leave the value unchanged".
    if (unit == "μA" || unit == "uA") return 1000.0;
    if (unit == "nA") return 1.0;
    return 0.0;
}

// position is the zero-based index within the record's own list and is shown one-based. A standard
// shows its concentration; a sample shows the sample text instead.
StatListRow SourceRow(const CRecord& r, int position)
{
    StatListRow row;
    row.texts.push_back(Format("%d", position + 1));
    row.texts.push_back(Format("%s-%d", r.m_Element.name.c_str(), r.m_Number));
    row.texts.push_back(r.m_SolutionType == 0 ? Format("%.4f %s", r.m_Concentration, r.m_ConcUnit.c_str())
                                              : std::string(kSampleText));
    row.texts.push_back(Format("%.5f %s", r.m_PeakValue, r.m_PeakUnit.c_str()));
    row.texts.push_back(Format("%.2f mV", r.m_PeakPotential));
    row.texts.push_back(Format("%s", r.m_Id.c_str()));
    // Only the first five cells are coloured, so the sixth cell, the id, keeps the list's own
    // colours.
    row.back.assign(5, r.m_SolutionType == 0 ? kStatStandardBack : kStatSampleBack);
    return row;
}

std::string PeakText(double v, const std::string& unit) { return Format("%.5f %s", v, unit.c_str()); }
std::string ConcText(double v, const std::string& unit) { return Format("%.4f %s", v, unit.c_str()); }
std::string VolumeText(double v) { return Format("%.4f ml", v); }

// Hands the rows to the writer cell by cell, as both dialogs export: a field stays one
// cell whatever its text (a name with a blank included).
int ExportRows(const std::vector<std::vector<std::string>>& rows, const char* templ, bool addition,
               const std::function<void(bool)>& waitCursor)
{
    // The cell grid is as wide as the widest row, and a shorter row leaves its trailing cells
    // unset.
    size_t cols = 0;
    for (const auto& r : rows) cols = std::max(cols, r.size());
    // Returning -1 here skips ReportExport, so nothing is announced when there is nothing to
    // export.
    if (rows.empty() || cols == 0) return -1;
    CExcelExport excel;
    excel.SetTemplate(g_AppDir + templ);
    excel.AllocCells(int(rows.size()), int(cols));
    // A failed allocation also gives -1 without a report.
    if (!excel.Cells()) return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j) excel.Cells()[i][j] = rows[i][j];
    // The wait cursor brackets only the workbook write itself.
    if (waitCursor) waitCursor(true);
    const int result = addition ? excel.ExportAdditionSheet() : excel.ExportTableToExcel();
    if (waitCursor) waitCursor(false);
    ReportExport(result);
    return result;
}

// One text of the rows: fields separated by blanks, each line ended as the dialog's text.
std::string JoinRows(const std::vector<std::vector<std::string>>& rows, const char* lineEnd)
{
    std::string text;
    for (const auto& r : rows) {
        // A blank goes before every field except the first. For example, {"a","b"} with " \n"
        // gives "a b \n".
        for (size_t j = 0; j < r.size(); ++j) text += (j ? " " : "") + r[j];
        text += lineEnd;
    }
    return text;
}

bool Finite(const StatRow& s, bool standard)
{
    // A sample's concentration is never used in a computation, so only a standard's is checked.
    return std::isfinite(s.m_dPeak) && (!standard || std::isfinite(s.m_dConcentration));
}

}  // namespace

StatRow MakeStatRow(const CRecord& r)
{
    StatRow s;
    s.m_strName = Format("%s-%d", r.m_Element.name.c_str(), r.m_Number);
    s.m_dPotential = r.m_PeakPotential;
    s.m_dPeak = r.m_PeakValue;
    s.m_strPeakUnit = r.m_PeakUnit.str();
    s.m_dConcentration = r.m_Concentration;
    s.m_strConcUnit = r.m_ConcUnit.str();
    s.m_strId = r.m_Id.str();
    return s;
}

std::string ElementRadioText(int element)
{
    // Any value other than 1 falls back to the first element.
    const int e = element == 1 ? 1 : 0;
    return Format("元素%d-【%s】", e + 1, g_Processor.m_Element[e].name.c_str());
}

bool SecondElementEnabled() { return g_Processor.m_Element[1].enabled == 1; }

double PeakInUnit(double value, const std::string& from, const std::string& to)
{
    // For example, 2.5 in "μA" given to "nA" is 2.5 * 1000 / 1 = 2500. Equal units, or an unknown
    // one, return the value untouched.
    const double f = NanoAmps(from), t = NanoAmps(to);
    if (f == 0 || t == 0 || f == t) return value;
    return value * f / t;
}

StatSources CollectStatSources(int element)
{
    StatSources out;
    for (const auto& rec : g_Records) {
        const CRecord& r = *rec;
        // Records of other elements are skipped. Solution types other than 0 and 1 land in neither
        // list.
        if (r.m_Element.index != element) continue;
        if (r.m_SolutionType == 0) {
            // The current list size is the new row's position, so each list numbers from 1 on its
            // own.
            out.standardRows.push_back(SourceRow(r, int(out.standardRows.size())));
            out.standards.push_back(MakeStatRow(r));
        } else if (r.m_SolutionType == 1) {
            out.sampleRows.push_back(SourceRow(r, int(out.sampleRows.size())));
            out.samples.push_back(MakeStatRow(r));
        }
    }
    return out;
}

// ---- comparison method -------------------------------------------------------------------

StatListRow CompareResultRow(const CompareResult& r, int position)
{
    StatListRow row;
    row.texts = {Format("%d", position + 1),
                 r.m_strStdName,
                 PeakText(r.m_dHs, r.m_strHsUnit),
                 ConcText(r.m_dCs, r.m_strCsUnit),
                 r.m_strSampleName,
                 PeakText(r.m_dHx, r.m_strHxUnit),
                 ConcText(r.m_dCx, r.m_strCxUnit),
                 Format("%.2f mV", r.m_dPotential)};
    // The first four cells take the standard colour and the last four the result colour.
    row.back = {kStatStandardBack, kStatStandardBack, kStatStandardBack, kStatStandardBack,
                kStatResultSampleBack, kStatResultSampleBack, kStatResultSampleBack, kStatResultSampleBack};
    return row;
}

std::string CompareDescription(const CompareResult& r)
{
    return "标准溶液[" + r.m_strStdName + "]：峰高【" + PeakText(r.m_dHs, r.m_strHsUnit) + "】；浓度【" +
           ConcText(r.m_dCs, r.m_strCsUnit) + "】\n" + "样品溶液[" + r.m_strSampleName + "]：峰高【" +
           PeakText(r.m_dHx, r.m_strHxUnit) + "】；浓度【" + ConcText(r.m_dCx, r.m_strCxUnit) + "】\n";
}

std::vector<std::vector<std::string>> CompareExportRows()
{
    std::vector<std::vector<std::string>> rows;
    for (const CompareResult& r : g_CompareResults)
        rows.push_back({r.m_strStdName, Format("%.5f", r.m_dHs), Format("(%s)", r.m_strHsUnit.c_str()),
                        Format("%.4f", r.m_dCs), Format("(%s)", r.m_strCsUnit.c_str()), r.m_strSampleName,
                        Format("%.5f", r.m_dHx), Format("(%s)", r.m_strHxUnit.c_str()), Format("%.4f", r.m_dCx),
                        Format("(%s)", r.m_strCxUnit.c_str()), Format("%.2f(mV)", r.m_dPotential)});
    return rows;
}

// Lines end with a blank before the newline, unlike AddExportText.
std::string CompareExportText() { return JoinRows(CompareExportRows(), " \n"); }

void CompareModel::FillSourceLists()
{
    // Both lists are copies of the rebuilt sources, so a list row index maps one-to-one onto
    // m_Standards or m_Samples.
    m_Sources = CollectStatSources(m_nElement);
    m_Standards = m_Sources.standards;
    m_Samples = m_Sources.samples;
}

bool CompareModel::Append(const StatRow& s, const StatRow& x)
{
    // A sample read in another current unit than the standard is brought to the
    // standard's unit first; the rows keep showing each peak as measured.
    const double hx = PeakInUnit(x.m_dPeak, x.m_strPeakUnit, s.m_strPeakUnit);
    // Cx = Hx·Cs/Hs, in the standard's concentration unit. For example, Hs 2 μA, Cs 1.0, Hx 500 nA
    // gives hx 0.5 and cx 0.25. Append does not check Hs itself; both callers refuse a zero peak
    // first.
    const double cx = (hx * s.m_dConcentration) / s.m_dPeak;
    CompareResult r{s.m_strName, s.m_dPeak, s.m_strPeakUnit, s.m_dConcentration, s.m_strConcUnit, x.m_strName,
                    x.m_dPeak, x.m_strPeakUnit, cx, s.m_strConcUnit, x.m_dPotential};
    g_CompareResults.push_back(r);
    // After CompareAll the label shows the last sample's result.
    m_strDescription = CompareDescription(r);
    return true;
}

bool CompareModel::Compare(int s, int x)
{
    // An out-of-range index, such as -1 with nothing selected, returns false without any message.
    if (s < 0 || x < 0 || s >= int(m_Standards.size()) || x >= int(m_Samples.size())) return false;
    if (!Finite(m_Standards[size_t(s)], true) || !Finite(m_Samples[size_t(x)], false)) {
        Prompts().ShowMessage(kNonFiniteStatText);
        return false;
    }
    if (m_Standards[size_t(s)].m_dPeak == 0) {
        Prompts().ShowMessage(kZeroStandardPeakText);
        return false;
    }
    return Append(m_Standards[size_t(s)], m_Samples[size_t(x)]);
}

int CompareModel::CompareAll(int s)
{
    if (m_Samples.empty() || s < 0 || s >= int(m_Standards.size())) return 0;
    // Every value is checked before anything is appended, so either all samples get a result or
    // none does.
    bool finite = Finite(m_Standards[size_t(s)], true);
    for (const StatRow& x : m_Samples) finite = finite && Finite(x, false);
    if (!finite) {
        Prompts().ShowMessage(kNonFiniteStatText);
        return 0;
    }
    if (m_Standards[size_t(s)].m_dPeak == 0) {
        Prompts().ShowMessage(kZeroStandardPeakText);
        return 0;
    }
    // Append always returns true, so the count returned equals m_Samples.size().
    for (const StatRow& x : m_Samples) Append(m_Standards[size_t(s)], x);
    return int(m_Samples.size());
}

bool CompareModel::DeleteResult(int r)
{
    if (r < 0 || r >= int(g_CompareResults.size())) return false;
    // r is the row's position in g_CompareResults, the same as in the rebuilt results list.
    g_CompareResults.erase(g_CompareResults.begin() + r);
    return true;
}

bool CompareModel::DeleteAll()
{
    // A cancelled confirmation leaves the results untouched.
    if (!Prompts().Confirm(kDeleteAllResultsConfirm)) return false;
    g_CompareResults.clear();
    return true;
}

// The template is looked up under g_AppDir; false selects the plain table export.
int CompareModel::Export() { return ExportRows(CompareExportRows(), "/比较法默认.xlt", false, m_WaitCursor); }

// ---- standard addition -------------------------------------------------------------------

StatListRow AddResultRow(const AddResult& r, int position)
{
    StatListRow row;
    row.texts = {Format("%d", position + 1),
                 r.m_strStdName,
                 PeakText(r.m_dHs, r.m_strHsUnit),
                 ConcText(r.m_dCs, r.m_strCsUnit),
                 VolumeText(r.m_dVs),
                 r.m_strSampleName,
                 PeakText(r.m_dHx, r.m_strHxUnit),
                 ConcText(r.m_dCx, r.m_strCxUnit),
                 VolumeText(r.m_dVx),
                 Format("%.2f mV", r.m_dPotential)};
    // Five cells take the standard colour, then resize pads up to ten cells with the result
    // colour.
    row.back.assign(5, kStatStandardBack);
    row.back.resize(10, kStatResultSampleBack);
    return row;
}

std::string AddSentence(const AddResult& r)
{
    return "标准溶液[" + r.m_strStdName + "]：加入标准后峰高(Hs)【" + PeakText(r.m_dHs, r.m_strHsUnit) +
           "】；\n加入的标准溶液浓度(CS)【" + ConcText(r.m_dCs, r.m_strCsUnit) + "】；加入的标准溶液体积(Vs)【" +
           VolumeText(r.m_dVs) + "】\n" + "样品溶液[" + r.m_strSampleName + "]：加入标准前待测样品的峰高(Hx)【" +
           PeakText(r.m_dHx, r.m_strHxUnit) + "】；\n加入标准前待测样品的浓度(Cx)求解值【" +
           ConcText(r.m_dCx, r.m_strCxUnit) + "】；\n" + "样品取样体积(Vx)" + "【" + VolumeText(r.m_dVx) + "】\n";
}

std::vector<std::vector<std::string>> AddExportRows()
{
    std::vector<std::vector<std::string>> rows;
    for (const AddResult& r : g_AddResults)
        rows.push_back({r.m_strStdName, Format("%.5f", r.m_dHs), Format("(%s)", r.m_strHsUnit.c_str()),
                        Format("%.4f", r.m_dCs), Format("(%s)", r.m_strCsUnit.c_str()), Format("%.4f", r.m_dVs), "ml",
                        r.m_strSampleName, Format("%.5f", r.m_dHx), Format("(%s)", r.m_strHxUnit.c_str()),
                        Format("%.4f", r.m_dCx), Format("(%s)", r.m_strCxUnit.c_str()), Format("%.4f", r.m_dVx), "ml",
                        Format("%.2f(mV)", r.m_dPotential)});
    return rows;
}

std::string AddExportText() { return JoinRows(AddExportRows(), "\n"); }

// The label shows the formula help until the first result replaces it.
AddStdModel::AddStdModel() : m_strSentence(kAddHelpText) {}

void AddStdModel::FillLists()
{
    m_Sources = CollectStatSources(m_nElement);
    m_Standards = m_Sources.standards;
    m_Samples = m_Sources.samples;
}

bool AddStdModel::ExchangeVolumes(const std::string& vs, const std::string& vx)
{
    std::string message;
    double v = 0;
    // Each volume must parse within 0..kMaxEnteredValue.
    if (!ParseDoubleField(vs, 0, kMaxEnteredValue, v, message)) {
        ShowFieldMessage(message);
        return false;
    }
    // Vs is stored before Vx is parsed, so a refused Vx still leaves the new Vs in m_dVs.
    m_dVs = v;
    if (!ParseDoubleField(vx, 0, kMaxEnteredValue, v, message)) {
        ShowFieldMessage(message);
        return false;
    }
    m_dVx = v;
    return true;
}

bool AddStdModel::Compute(int s, int x, const std::string& vs, const std::string& vx)
{
    // A refused volume stops here: the computation never runs on a value not typed.
    if (!ExchangeVolumes(vs, vx)) return false;
    // The volumes are stored even when the selection then turns out to be invalid.
    if (s < 0 || x < 0 || s >= int(m_Standards.size()) || x >= int(m_Samples.size())) return false;
    const StatRow& S = m_Standards[size_t(s)];
    const StatRow& X = m_Samples[size_t(x)];
    if (!Finite(S, true) || !Finite(X, false)) {
        Prompts().ShowMessage(kNonFiniteStatText);
        return false;
    }
    const double hs = S.m_dPeak, cs = S.m_dConcentration;
    const double hx = PeakInUnit(X.m_dPeak, X.m_strPeakUnit, S.m_strPeakUnit);
    const double vsv = m_dVs, vxv = m_dVx;
    // Cx = Hx·Cs·Vs / [Hs(Vs+Vx) − Hx·Vx]. For example, Hs 3, Cs 2, Vs 1, Vx 10 and Hx 1 give
    // denominator 11·3 − 10 = 23 and cx = 2/23 ≈ 0.0870.
    const double denominator = (vsv + vxv) * hs - hx * vxv;
    // The negated test also refuses a NaN denominator, along with zero and negative ones.
    if (!(denominator > 0)) {
        Prompts().ShowMessage(kBadAdditionText);
        return false;
    }
    const double cx = hx * cs * vsv / denominator;
    // The stored Hx is the peak as measured, in its own unit, while cx used the value converted to
    // the standard's unit.
    AddResult r{S.m_strName, S.m_dPeak, S.m_strPeakUnit, S.m_dConcentration, S.m_strConcUnit, vsv,
                X.m_strName, X.m_dPeak, X.m_strPeakUnit, cx, S.m_strConcUnit, vxv, X.m_dPotential};
    g_AddResults.push_back(r);
    m_strSentence = AddSentence(r);
    return true;
}

bool AddStdModel::DeleteResult(int r)
{
    if (r < 0 || r >= int(g_AddResults.size())) return false;
    g_AddResults.erase(g_AddResults.begin() + r);
    return true;
}

bool AddStdModel::DeleteAll()
{
    if (!Prompts().Confirm(kDeleteAllResultsConfirm)) return false;
    g_AddResults.clear();
    return true;
}

// true selects the addition-sheet layout of the writer.
int AddStdModel::Export() { return ExportRows(AddExportRows(), "/加入法默认.xlt", true, m_WaitCursor); }

void AddStdModel::RefreshSentence()
{
    // After DeleteAll empties the results, the label keeps the last sentence it showed.
    if (!g_AddResults.empty()) m_strSentence = AddSentence(g_AddResults.back());
}

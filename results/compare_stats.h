#pragma once
// The comparison and standard-addition statistics without widgets: the source lists of one
// element, the computations, the results kept for the whole run, the rows and texts the
// dialogs show and their export. The dialogs of results/ui/ only show what these give.
#include <functional>
#include <string>
#include <vector>

#include "results/result_rows.h"

class CRecord;

// One measurement as the statistics copy it out of g_Records (never written back).
struct StatRow {
    std::string m_strName;     // "%s-%d" of element name and solution number
    double m_dPotential = 0;   // mV
    double m_dPeak = 0;
    std::string m_strPeakUnit;
    double m_dConcentration = 0;  // -1 for a sample
    std::string m_strConcUnit;
    std::string m_strId;
};
StatRow MakeStatRow(const CRecord& r);

struct CompareResult {
    std::string m_strStdName;
    double m_dHs = 0;
    std::string m_strHsUnit;
    double m_dCs = 0;
    std::string m_strCsUnit;
    std::string m_strSampleName;
    double m_dHx = 0;
    std::string m_strHxUnit;
    double m_dCx = 0;
    std::string m_strCxUnit;
    double m_dPotential = 0;
};

struct AddResult {
    std::string m_strStdName;
    double m_dHs = 0;
    std::string m_strHsUnit;
    double m_dCs = 0;
    std::string m_strCsUnit;
    double m_dVs = 0;
    std::string m_strSampleName;
    double m_dHx = 0;
    std::string m_strHxUnit;
    double m_dCx = 0;
    std::string m_strCxUnit;
    double m_dVx = 0;
    double m_dPotential = 0;
};

// Results of the run, in the order computed; never saved.
extern std::vector<CompareResult> g_CompareResults;
extern std::vector<AddResult> g_AddResults;

// A row of a statistics list: its texts, black text, and the backgrounds of the first
// back.size() cells (the others keep the list's colours).
struct StatListRow {
    std::vector<std::string> texts;
    std::vector<COLORREF> back;
    bool operator==(const StatListRow&) const = default;
};

inline constexpr COLORREF kStatStandardBack = 0xEEF6AF;
inline constexpr COLORREF kStatSampleBack = 0xE6F663;
inline constexpr COLORREF kStatResultSampleBack = 0xEDBFE4;
inline constexpr COLORREF kStatTitleText = 0x00FFFF;
inline constexpr COLORREF kStatTitleBack = 0xFF0000;
inline constexpr COLORREF kStatDialogBack = 0x985234;

inline constexpr const char* kStatSourceColumns = "ID,20;名称,80;浓度,100;峰峰,100;出峰电位,85;唯一号,10";
inline constexpr const char* kCompareResultColumns =
    "ID,20;标准名称,100;标准峰高,100;标准浓度,100;样品名称,100;样品峰高,100;样品浓度,100;出峰电位,100";
inline constexpr const char* kAddResultColumns =
    "ID,20;标准名称,80;标准峰高(Hs),100;标准浓度(Cs),100;加入标体积(Vs),110;样品名称,80;"
    "样品峰高(Hx),100;样品浓度(Cx),100;样品取样体积(Vx),120;出峰电位,100";
inline constexpr const char* kStandardTitle = "标\n准\n溶\n液\n列\n表";
inline constexpr const char* kSampleTitle = "样\n品\n溶\n液\n列\n表";
inline constexpr const char* kCompareHint = "选取标准列表中的数据作为标准。\n选取样品列表中的数据作为样品。";
extern const char* const kAddHelpText;
inline constexpr const char* kDeleteAllResultsConfirm = "将要删除所有数据！\n确定：继续操作！\n退出：退出操作！";
inline constexpr const char* kZeroStandardPeakText = "标准溶液的峰高为0，不能计算。";
inline constexpr const char* kNonFiniteStatText = "标准或样品中有无效数值，不能完成计算";
inline constexpr const char* kBadAdditionText = "Hs·(Vx+Vs)−Hx·Vx 不大于0，不能计算。\n请检查体积和峰高。";

// Texts of the element radios: "元素1-【name】"; the second only when element 2 is on.
std::string ElementRadioText(int element);
bool SecondElementEnabled();

// A peak value in unit from, given in unit to ("μA" or "nA"); unchanged when the units are
// equal or one of them is not a current unit.
double PeakInUnit(double value, const std::string& from, const std::string& to);

// The standards and samples of one element in g_Records order, with their list rows.
struct StatSources {
    std::vector<StatRow> standards;
    std::vector<StatRow> samples;
    std::vector<StatListRow> standardRows;
    std::vector<StatListRow> sampleRows;
};
StatSources CollectStatSources(int element);

// ---- comparison method -------------------------------------------------------------------

StatListRow CompareResultRow(const CompareResult& r, int position);
std::string CompareDescription(const CompareResult& r);
// The exported rows, one cell per field: standard, Hs, "(unit)", Cs, "(unit)", sample, Hx,
// "(unit)", Cx, "(unit)", potential with "(mV)"; and the same as one text of lines.
std::vector<std::vector<std::string>> CompareExportRows();
std::string CompareExportText();

class CompareModel {
public:
    int m_nElement = 0;
    std::vector<StatRow> m_Standards;
    std::vector<StatRow> m_Samples;
    std::string m_strDescription = kCompareHint;  // text of the description label
    std::function<void(bool busy)> m_WaitCursor;  // shown while the workbook is written

    void FillSourceLists();
    StatSources m_Sources;  // the rows of the two source lists
    // Standard s with sample x (list rows); false (nothing appended) without a selection,
    // when a peak or the concentration is not a number, or when the standard's peak is 0.
    bool Compare(int s, int x);
    // Every sample with standard s; the number of results appended.
    int CompareAll(int s);
    bool DeleteResult(int r);
    // After the confirmation; true when the results were emptied.
    bool DeleteAll();
    // -1 when there is nothing to export, else the writer's result (already reported).
    int Export();

private:
    bool Append(const StatRow& s, const StatRow& x);
};

// ---- standard addition -------------------------------------------------------------------

StatListRow AddResultRow(const AddResult& r, int position);
std::string AddSentence(const AddResult& r);
// As CompareExportRows, with Vs and "ml" after Cs and Vx and "ml" after Cx.
std::vector<std::vector<std::string>> AddExportRows();
std::string AddExportText();

class AddStdModel {
public:
    int m_nElement = 0;
    double m_dVs = 0;
    double m_dVx = 0;
    std::vector<StatRow> m_Standards;
    std::vector<StatRow> m_Samples;
    std::string m_strSentence;  // text of the lower help label
    std::function<void(bool busy)> m_WaitCursor;

    AddStdModel();
    void FillLists();
    StatSources m_Sources;
    // Takes the two volume texts into m_dVs and m_dVx; false with the field's message shown.
    bool ExchangeVolumes(const std::string& vs, const std::string& vx);
    // Standard s with sample x at the volumes typed; false when nothing was appended.
    bool Compute(int s, int x, const std::string& vs, const std::string& vx);
    bool DeleteResult(int r);
    bool DeleteAll();
    int Export();
    // After the results list was rebuilt: the label shows the last result's sentence (kept
    // when there is none).
    void RefreshSentence();
};

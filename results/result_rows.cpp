/*
 * Builds the text rows and colours of the result pane's lists, either from a stored record or from
 * the scan g_Processor holds, and maps between list numbers, solution types and element indices.
 * The stored-result lists are numbered type × 2 + element, so each list's type and element come
 * back by division and remainder. Format supplies the printf-style texts.
 */
#include "results/result_rows.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "model/processor.h"
#include "model/record.h"

std::string Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    // The first pass only measures; the va_list copy is needed because this pass consumes ap. An
    // empty result or an encoding error (n ≤ 0) yields an empty string.
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // The extra byte holds the terminator vsnprintf writes, and is cut off afterwards.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

int ListControlId(int list)
{
    static constexpr int ids[kResultListCount] = {1054, 1055, 1051, 1052, 1062, 1063};
    return list >= 0 && list < kResultListCount ? ids[list] : 0;
}

int ResultListOf(int solutionType, int elementIndex)
{
    if (solutionType < 0 || solutionType > 1 || elementIndex < 0 || elementIndex > 1) return -1;
    // For example, a sample (1) of element 2 (index 1) gives 1 × 2 + 1 = 3, kListSample2.
    return solutionType * 2 + elementIndex;
}

int ResultListOf(const CRecord& r) { return ResultListOf(r.m_SolutionType, r.m_Element.index); }

int ListSolutionType(int list) { return list >= 0 && list < 4 ? list / 2 : -1; }

int ListElementIndex(int list)
{
    if (list >= 0 && list < 4) return list % 2;
    if (list == kListScan1) return 0;
    if (list == kListScan2) return 1;
    return -1;
}

COLORREF ListBackground(int list)
{
    switch (list) {
    case kListStandard1: return kStandard1Back;
    case kListStandard2: return kStandard2Back;
    case kListSample1: return kSample1Back;
    case kListSample2: return kSample2Back;
    // The scan lists and any other value fall back to white.
    default: return 0xFFFFFF;
    }
}

ListRow ResultRow(const CRecord& r, int position)
{
    ListRow row;
    row.texts.reserve(kResultColumnCount);
    row.texts.push_back(Format("%d", position + 1));
    row.texts.push_back(Format("%s-%d", r.m_Element.name.c_str(), r.m_Number));
    // Only standards (type 0) show a concentration; every other type shows the sample text.
    row.texts.push_back(r.m_SolutionType == 0
                            ? Format("%.4f %s", r.m_Concentration, r.m_ConcUnit.c_str())
                            : std::string(kSampleText));
    row.texts.push_back(Format("%.5f %s", r.m_PeakValue, r.m_PeakUnit.c_str()));
    row.texts.push_back(Format("%.2f mV", r.m_PeakPotential));
    row.texts.push_back(r.m_Id.str());
    row.text = 0;
    row.back = ListBackground(ResultListOf(r));
    // Five coloured columns leave the unique-number column in the list's default colours.
    row.colouredColumns = 5;
    return row;
}

ListRow ScanRow(int position, int& list)
{
    const CCurveProcessor& p = g_Processor;
    const int c = p.m_Current.index;
    if (c != 0 && c != 1) {
        list = -1;
        return {};
    }
    list = c == 0 ? kListScan1 : kListScan2;
    const bool standard = p.m_SolutionType == 0;
    ListRow row;
    row.texts.push_back(Format("%d", position + 1));
    row.texts.push_back(Format("%s-%d", p.m_Current.name.c_str(), p.m_SolutionNumber));
    if (standard) {
        // The concentration the stored standard will take.
        const int pos = std::clamp(p.m_SeriesPos[c], 0, 19);
        row.texts.push_back(Format("%.4f %s", p.m_Series[c][pos], p.m_SeriesUnit[c].c_str()));
    } else {
        row.texts.push_back(kSampleText);
    }
    row.texts.push_back(Format("%.5f %s", p.m_PeakValue[c], p.m_PeakUnit[c].c_str()));
    row.texts.push_back(Format("%.2f mV", p.m_PeakPotential[c]));
    // The row is built from g_Processor, not from a record, so its unique-number column holds "0".
    row.texts.push_back("0");
    row.text = 0;
    // The background is that of the stored-result list the scan's type and element map to.
    row.back = ListBackground(ResultListOf(standard ? 0 : 1, c));
    row.colouredColumns = 5;
    return row;
}

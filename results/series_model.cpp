/*
 * Turns the two standard series kept in g_Processor into list rows, headings and visibility, and
 * writes the dialog's clicks, value edits and unit entry back into g_Processor. Every function
 * that takes a series index first checks it with ValidSeries, so an index other than 0 or 1 gives
 * an empty result, -1 or false and changes nothing.
 */
#include "results/series_model.h"

#include <cmath>

#include "model/processor.h"

namespace {

bool ValidSeries(int k) { return k == 0 || k == 1; }

}  // namespace

std::string SeriesValueText(double v)
{
    // NaN also shows as "0", because a NaN never compares equal to 0.0.
    if (v == 0.0 || std::isnan(v)) return "0";
    return Format("%.4f", v);
}

int SeriesMarkRow(int k) { return ValidSeries(k) ? g_Processor.m_SeriesPos[k] : -1; }

std::vector<ListRow> SeriesRows(int k)
{
    std::vector<ListRow> rows;
    if (!ValidSeries(k)) return rows;
    const int mark = SeriesMarkRow(k);
    for (int i = 0; i < kSeriesLength; ++i) {
        ListRow row;
        // Only the row at the current position gets the mark and the mark colours; every other row
        // is black on white.
        const bool current = i == mark;
        row.texts = {current ? kSeriesMark : "", Format("%d", i + 1),
                     SeriesValueText(g_Processor.m_Series[k][i])};
        row.text = current ? kSeriesMarkText : 0x000000;
        row.back = current ? kSeriesMarkBack : 0xFFFFFF;
        row.colouredColumns = 3;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string SeriesLabel(int k)
{
    if (!ValidSeries(k)) return {};
    return Format("标准溶液%d- %s", k + 1, g_Processor.m_Element[k].name.c_str());
}

bool SeriesShown(int k) { return ValidSeries(k) && g_Processor.m_Element[k].enabled != 0; }

bool SelectSeriesPosition(int k, int row)
{
    if (!ValidSeries(k) || row < 0 || row >= kSeriesLength) return false;
    g_Processor.m_SeriesPos[k] = row;
    return true;
}

bool EditSeriesValue(int k, int row, const std::function<bool(double&)>& askConcentration)
{
    if (!ValidSeries(k) || row < 0 || row >= kSeriesLength || !askConcentration) return false;
    double v = 0;
    // The value is stored and SaveStandardSeries runs only when the callback returns true, so a
    // cancel leaves the series and its saved copy as they were.
    if (!askConcentration(v)) return false;
    g_Processor.m_Series[k][row] = v;
    g_Processor.SaveStandardSeries();
    return true;
}

void SetSeriesUnit(const std::string& unit)
{
    g_Processor.m_SeriesUnit[1] = unit;
    g_Processor.m_SeriesUnit[0] = unit;
}

#include <cstdio>
#include <string>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/tables.h"

namespace {

std::string PeakLine(double value, const Text& unit)
{
    const char* fmt = "峰峰值：%.4f(%s)";
    const int n = std::snprintf(nullptr, 0, fmt, value, unit.c_str());
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), fmt, value, unit.c_str());
    s.resize(static_cast<size_t>(n));
    return s;
}

}  // namespace

void CCurveProcessor::EvaluateRangeTest()
{
    if (m_TestCode != 101 || g_DebugDialogOpen != 1) return;
    const double v = m_RangeTestValue;
    // Range 1 opens a new pass; its value is the reference of the ranges after it.
    if (m_Live.range == 1) g_RangeTestReadings.clear();
    g_RangeTestReadings.push_back(v);
    // Listed as measured, near the expectation or not: a calibration check that rounds a
    // deviation into the tolerance would pass an instrument that is out of calibration.
    const std::string line = PeakLine(v, m_RangeTestUnit);
    if (g_ModelHooks.addRangeLine) g_ModelHooks.addRangeLine(line);
}

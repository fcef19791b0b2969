/*
 * Maps the eight setting rows onto ParamSet fields, formats and steps their values, and carries
 * arrow clicks through to the instrument. A click steps g_Processor.m_Live in place, hands the new
 * text to onShowValue, redraws the curves and sends the row's group through g_pControl. Nothing is
 * stepped unless m_Idle is 1, and RefreshAllSettings shows every row but sends them only while
 * idle.
 */
#include "instrument/settings.h"

#include <cstdio>

#include "instrument/control.h"
#include "instrument/hooks.h"
#include "model/tables.h"

// Indexed like SettingField. A plain click moves by step and a Ctrl click by ctrlStep: the origin
// row moves by 32, or by 320 with Ctrl, within -3904..3904.
const SettingRowRange kSettingRows[8] = {
    {"量程：", 1, 23, 1, 1},
    {"原点电位：", -3904, 3904, 32, 320},
    {"补偿数据：", -127, 127, 1, 1},
    {"扫描电压：", 50, 1000, 50, 50},
    {"扫描速率：", 50, 1000, 50, 50},
    {"间隔时间：", 2, 20, 1, 1},
    {"测试方法：", 0, 3, 1, 1},
    {"工作模式：", 0, 2, 1, 1},
};

int* SettingField(ParamSet& p, int row)
{
    switch (row) {
    case 0: return &p.range;
    case 1: return &p.origin;
    case 2: return &p.compensation;
    case 3: return &p.scanVoltage;
    case 4: return &p.scanRate;
    case 5: return &p.interval;
    case 6: return &p.method;
    case 7: return &p.workMode;
    default: return nullptr;
    }
}

std::string SettingValueText(const ParamSet& params, int row)
{
    // A local copy, so that const params can go through the non-const SettingField.
    ParamSet p = params;
    const int* v = SettingField(p, row);
    if (!v) return "";
    char buf[64];
    switch (row) {
    case 1:
    case 3: std::snprintf(buf, sizeof buf, "%d (mV)", *v); break;
    case 4: std::snprintf(buf, sizeof buf, "%d (mV/s)", *v); break;
    case 5: std::snprintf(buf, sizeof buf, "%d (s)", *v); break;
    case 6: return MethodName(*v);
    case 7: return WorkModeName(*v);
    default: std::snprintf(buf, sizeof buf, "%d", *v); break;
    }
    // Every row that gets here has filled buf; rows 6 and 7 and rows outside 0..7 have already
    // returned.
    return buf;
}

bool StepSettingValue(ParamSet& params, int row, bool up, bool ctrl)
{
    int* v = SettingField(params, row);
    if (!v) return false;
    const SettingRowRange& s = kSettingRows[row];
    const int step = ctrl ? s.ctrlStep : s.step;
    // Done in long long, so that adding a step to an extreme stored value cannot overflow int.
    long long n = static_cast<long long>(*v) + (up ? step : -step);
    // Wraps to the other end: the range row at 1 stepped down gives 0, which becomes 23. The
    // origin at 3900 stepped up gives 3932, which becomes -3904.
    if (!up && n < s.min) n = s.max;
    if (up && n > s.max) n = s.min;
    // A range value of 30 stepped down gives 29, which neither wraps nor fits, so the value is
    // left as it was.
    if (n < s.min || n > s.max) return false;  // was outside the range and stays outside
    *v = static_cast<int>(n);
    return true;
}

void CSettingsModel::ShowValue(int row)
{
    // Only rows 0..7 get a text, but the curves are redrawn for any row.
    if (row >= 0 && row <= 7 && onShowValue)
        onShowValue(row, SettingValueText(g_Processor.m_Live, row));
    if (g_InstrumentHooks.redrawCurves) g_InstrumentHooks.redrawCurves();
}

void CSettingsModel::SendRow(int row)
{
    if (g_pControl) g_pControl->SendSettingGroup(row);
}

void CSettingsModel::RefreshAllSettings()
{
    for (int row = 0; row < 8; ++row) ShowValue(row);
    // Sending is limited to idle, the same rule Step keeps.
    if (g_Processor.m_Idle == 1)
        for (int row = 0; row < 8; ++row) SendRow(row);
}

void CSettingsModel::Step(int row, bool up, bool ctrl)
{
    if (g_Processor.m_Idle != 1) return;
    if (!StepSettingValue(g_Processor.m_Live, row, up, ctrl)) return;
    ShowValue(row);
    SendRow(row);
    // The range row is also shown on the control pane's range display.
    if (row == 0 && g_pControl) g_pControl->ShowRange();
}

void CSettingsModel::OnRowDown(int row, bool ctrl) { Step(row, false, ctrl); }
void CSettingsModel::OnRowUp(int row, bool ctrl) { Step(row, true, ctrl); }

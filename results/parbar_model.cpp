/*
 * Keeps the parameter-set bar's state in g_ParBar: captions and tooltips copied from
 * g_Processor.m_Presets, at most one selection mark, and what pressing a button does. A press
 * copies a preset into the live setting, may swap in a stored element range, clamps it and passes
 * it on to the information pane, the settings dialog or the instrument. FirstInitialUpdate does
 * its work once, before any press, and can select the current element's preset itself.
 * RefreshButtons rebuilds captions and clears every mark.
 */
#include "results/parbar_model.h"

#include "instrument/control.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/tables.h"
#include "results/result_form_model.h"
#include "results/result_rows.h"

ParBarModel g_ParBar;

std::string ParamSetTooltip(const ParamSet& s)
{
    return Format("名称：%s\n量程：%d \n原点电位：%d  mV\n扫描电压：%d mV\n扫描速率：%d mV\n"
                  "测试方法：%s\n工作模式：%s\n静汞时间：%d秒",
                  s.name.c_str(), s.range, s.origin, s.scanVoltage, s.scanRate,
                  MethodName(s.method), WorkModeName(s.workMode), s.interval);
}

bool ParBarModel::FirstInitialUpdate()
{
    if (m_Ready) return false;
    RefreshButtons();
    m_Ready = true;
    CCurveProcessor& p = g_Processor;
    // Only in automatic series mode, and only for element index 0 or 1 with an assigned slot, is
    // that preset made live at once.
    if (p.m_AutoSeries == 1) {
        const int e = p.m_Current.index;
        if (e == 0 || e == 1) {
            const int slot = AssignedPresetSlot(e);
            if (slot >= 0) SelectParamSet(slot);
        }
    }
    for (int e = 0; e < 2; ++e) {
        const int slot = AssignedPresetSlot(e);
        if (slot < 0) continue;
        const int range = p.m_Presets[slot].range;
        // A preset range outside 1..23 is stored as 1; for example, range 30 gives
        // m_ElementRange[e] = 1.
        p.m_ElementRange[e] = range >= 1 && range <= 23 ? range : 1;
    }
    return true;
}

void ParBarModel::RefreshButtons()
{
    const auto& presets = g_Processor.m_Presets;
    for (int k = 0; k < kParButtons; ++k) m_Selected[k] = 0;
    for (int k = 0; k < kParButtons; ++k) {
        // Buttons past the number of presets get an empty caption and tooltip.
        const bool have = k < static_cast<int>(presets.size());
        m_Captions[k] = have ? presets[k].name.str() : std::string();
        m_Tips[k] = have ? ParamSetTooltip(presets[k]) : std::string();
    }
    Changed();
}

int ParBarModel::SelectedIndex() const
{
    for (int k = 0; k < kParButtons; ++k)
        if (m_Selected[k]) return k;
    return -1;
}

void ParBarModel::SelectParamSet(int k)
{
    CCurveProcessor& p = g_Processor;
    if (!Valid(k) || k >= static_cast<int>(p.m_Presets.size())) return;
    // While m_State is 1 or 2 the press changes nothing, not even the marks.
    if (p.m_State == 1 || p.m_State == 2) return;
    for (int i = 0; i < kParButtons; ++i) m_Selected[i] = 0;
    m_Selected[k] = 1;
    Changed();
    p.m_Live = p.m_Presets[k];
    // A pending restore replaces the preset's range with the current element's stored range (index
    // 1 uses slot 1, any other slot 0), and the flag is cleared so only this press uses it.
    if (g_Frame.m_bRestoreElementRange == 1) {
        p.m_Live.range = p.m_ElementRange[p.m_Current.index == 1 ? 1 : 0];
        g_Frame.m_bRestoreElementRange = 0;
    }
    // A set read from a damaged file may hold values the frames cannot take.
    ClampParamSet(p.m_Live);
    ApplyLiveSettings();
}

void ParBarModel::ApplyLiveSettings()
{
    if (showInfoParameters) showInfoParameters();
    // An open settings dialog refreshes itself from the live setting instead of a download; the
    // range is shown in either case when a control exists.
    if (g_InstrumentHooks.settingsOpen && g_InstrumentHooks.settingsOpen()) {
        if (g_InstrumentHooks.settingsRefreshAll) g_InstrumentHooks.settingsRefreshAll();
    } else if (g_pControl) {
        g_pControl->DownloadSettings();
    }
    if (g_pControl) g_pControl->ShowRange();
}

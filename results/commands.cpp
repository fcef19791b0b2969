/*
 * Runs the result window's menu and list commands against the global processor, frame and result
 * form, and tells the menus their text, check marks and enabled state. Commands that need input
 * ask through the g_ResultDialogs callbacks; a missing callback or a cancelled dialog makes the
 * command return false with nothing changed. Values that come back out of range are dropped
 * silently.
 */
#include "results/commands.h"

#include <cstdio>

#include "instrument/control.h"
#include "instrument/hooks.h"
#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/prompts.h"
#include "results/result_form_model.h"
#include "results/result_rows.h"
#include "results/value_entry.h"

ResultDialogs g_ResultDialogs;

namespace {

// Processor states 1 and 2 count as busy, and every list command is disabled while busy.
bool Busy() { return g_Processor.m_State == 1 || g_Processor.m_State == 2; }

void RedrawCurves()
{
    if (g_InstrumentHooks.redrawCurves) g_InstrumentHooks.redrawCurves();
}

}  // namespace

void NormalizeNewMeasureNames(NewMeasureNames& n)
{
    // assign(1, '-'): g++ 12 misreads assigning the short literal here (-Wrestrict).
    if (n.name1.empty()) n.name1.assign(1, '-');
    // The second name gets a placeholder only when the second element is enabled (secondElement ==
    // 1).
    if (n.name2.empty() && n.secondElement == 1) n.name2.assign(1, '-');
}

void ClearAllRecords()
{
    // The current record pointer and the displayed index are cleared before the records go, so
    // neither refers to a removed record.
    g_CurrentRecord = nullptr;
    g_Frame.m_nDisplayedIndex = -1;
    g_Records.clear();
    g_Processor.SaveWorkFile();
    g_ResultForm.ClearAllLists();
}

bool RunNewMeasurement()
{
    g_ConfirmText = kNewMeasureConfirm;
    if (!Prompts().Confirm(g_ConfirmText.str())) return false;
    NewMeasureNames names;
    // The confirmation and the names dialog both come before anything is changed or removed.
    if (!g_ResultDialogs.askNewMeasureNames || !g_ResultDialogs.askNewMeasureNames(names)) return false;
    // A damaged tmp.vr that is still waiting for its copy is kept aside before it goes.
    const std::string work = g_AppDir + "/tmp.vr";
    if (file_status::ReadyToReplace(work)) std::remove(work.c_str());
    CCurveProcessor& p = g_Processor;
    p.m_Element[0] = ElementSlot{1, names.name1, 0};
    // The second element's first field is 1 only when secondElement is 1, otherwise 0.
    p.m_Element[1] = ElementSlot{names.secondElement == 1 ? 1 : 0, names.name2, 1};
    ClearAllRecords();
    p.m_State = 0;
    p.m_Current = p.m_Element[0];
    // Both element presets go back to -1, which the preset menu shows as the empty slot.
    p.m_ElementPreset[1] = -1;
    p.m_ElementPreset[0] = -1;
    g_ResultForm.m_nElementRadio = p.m_Current.index;
    g_ResultForm.ApplyElementSwitch();
    g_ResultForm.SelectElementPreset();
    RedrawCurves();
    return true;
}

int SavePresetSlotCommand(int n)
{
    // Slots outside 1..10 are refused with 0 and nothing is saved; the element radio is refreshed
    // when the save returned 1, or always for slot 10.
    if (n < 1 || n > 10) return 0;
    const int saved = g_Processor.SavePresetSlot(n);
    if (saved == 1 || n == 10) g_ResultForm.OnElementRadio();
    return saved;
}

void AssignElementPreset(int set)
{
    // Sets -1..9 are accepted, -1 being the empty slot; the element comes from the menu's element,
    // which must be 0 or 1.
    if (set < -1 || set > 9) return;
    const int e = g_Frame.m_nPresetMenuElement;
    if (e != 0 && e != 1) return;
    g_Processor.m_ElementPreset[e] = set;
    g_ResultForm.ApplyElementSwitch();
    // The preset is selected again only when the changed element is the current one.
    if (g_Processor.m_Current.index == e) g_ResultForm.SelectElementPreset();
}

std::string PresetMenuItemText(int set)
{
    if (set == -1) return "空档（参数将不会自动切换)";
    const auto& presets = g_Processor.m_Presets;
    // A set outside the preset list yields the prefix with an empty name.
    const std::string name = set >= 0 && set < static_cast<int>(presets.size()) ? presets[set].name.str() : "";
    std::string text("参数设置为->");
    text += name;
    return text;
}

bool PresetMenuItemChecked(int set)
{
    const int e = g_Frame.m_nPresetMenuElement;
    return (e == 0 || e == 1) && set == g_Processor.m_ElementPreset[e];
}

bool RunRecordCountCommand()
{
    int count = g_Processor.m_RecordTarget;
    if (!g_ResultDialogs.askRecordCount || !g_ResultDialogs.askRecordCount(count)) return false;
    // A count outside kMinRecordCount..kMaxRecordCount leaves the target unchanged.
    if (count < kMinRecordCount || count > kMaxRecordCount) return false;
    g_Processor.m_RecordTarget = count;
    return true;
}

std::string RecordCountMenuText() { return Format("设置记录叠加次数-（%d）", g_Processor.m_RecordTarget); }

bool RunDerivativeCommand()
{
    int first = g_Processor.m_Derivative[0];
    int second = g_Processor.m_Derivative[1];
    if (!g_ResultDialogs.askDerivative || !g_ResultDialogs.askDerivative(first, second)) return false;
    // Both orders are checked before either is stored, so no half update happens; command 19 goes
    // to the control only after storing.
    if (first < 0 || first > kMaxDerivative || second < 0 || second > kMaxDerivative) return false;
    g_Processor.m_Derivative[1] = second;
    g_Processor.m_Derivative[0] = first;
    if (g_pControl) g_pControl->SendCommand(19);
    return true;
}

void OnResultListCommand(int id)
{
    const int list = g_ClickedList;
    // Only lists 0..3 take commands; any other clicked list is ignored.
    if (list < 0 || list > 3) return;
    ResultFormModel& f = g_ResultForm;
    switch (id) {
    case kCmdDeleteSelected: f.DeleteSelectedResults(list); break;
    case kCmdCopyResult: f.CopySelectedResult(list); break;
    case kCmdEditConcentration:
        if (list == kListStandard1 || list == kListStandard2) f.EditConcentration(list);
        break;
    case kCmdEditPeak:
        // Editing a peak needs Shift held while choosing the command; otherwise only the
        // no-permission message is shown.
        if (g_ResultDialogs.shiftHeld && g_ResultDialogs.shiftHeld())
            f.EditPeakValue(list);
        else
            Prompts().ShowMessage(kNoPermissionText);
        break;
    case kCmdEditNumber: f.EditNumber(list); break;
    case kCmdDeleteLatest:
        if (list == kListSample1 || list == kListSample2) f.DeleteLatestSample(list);
        break;
    default: break;
    }
}

bool ResultListCommandEnabled(int id)
{
    if (Busy()) return false;
    switch (id) {
    case kCmdDeleteSelected:
    case kCmdCopyResult:
    case kCmdEditPeak:
    case kCmdEditNumber: return true;
    // Concentration editing is offered only for lists 0 and 1, and deleting the latest sample only
    // for lists 2 and 3 while the solution type is 1.
    case kCmdEditConcentration: return g_ClickedList == 0 || g_ClickedList == 1;
    case kCmdDeleteLatest:
        return (g_ClickedList == 2 || g_ClickedList == 3) && g_Processor.m_SolutionType == 1;
    default: return false;
    }
}

/*
 * Menu and hot-key handlers for the evaluation commands, working on the shared g_Processor,
 * g_Frame, g_DisplayRecord and the mode globals. Every window is reached only through the
 * g_EvalWindows hooks, so each handler falls back to a no-op or a false answer when a hook is
 * missing. Several handlers repeat the state checks of EvalCommandEnabled and return without
 * change in those states. Presets are copied from the fixed kPresets table into
 * g_Processor.m_Presets and made live, and then the result pane and the dual-peak selector are
 * brought in line with the new element slots. EvalCommandEnabled, EvalCommandCheckable and
 * EvalCommandChecked read the same state back for menu updates.
 */
#include "results/eval_commands.h"

#include "instrument/control.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/prompts.h"
#include "results/result_form_model.h"
#include "results/result_rows.h"
#include "shell/display.h"
#include "shell/shell_hooks.h"

// The hook table that every handler here calls through; each std::function is tested for emptiness
// before it is called.
EvalWindows g_EvalWindows;

namespace {

// The confirmation box with one text, its answer ignored.
void Notice(const char* text)
{
    g_ConfirmText = text;
    (void)Prompts().Confirm(g_ConfirmText.str());
}

// States 1 and 2 block the dual-peak and preset commands, the same states in which
// EvalCommandEnabled greys them.
bool Busy() { return g_Processor.m_State == 1 || g_Processor.m_State == 2; }

bool AskMode(int target, int& mode)
{
    // The target is stored before the dialog opens because the askMode hook edits the mode for
    // g_Frame.m_nModeDialogTarget: 0 or 1 for an element window, 2 for the peak search.
    g_Frame.m_nModeDialogTarget = target;
    // False when no dialog hook is installed or the dialog is cancelled; mode then keeps the
    // caller's -1.
    if (!g_EvalWindows.askMode || !g_EvalWindows.askMode(mode)) return false;
    // A dialog closed without a choice is no choice.
    return mode >= 0 && mode <= 3;
}

// Reads as false while the widget layer has not installed the query.
bool DualPeakBarShown() { return g_EvalWindows.dualPeakBarShown && g_EvalWindows.dualPeakBarShown(); }

// The result pane back on the current element: radio, controls, element switch, range
// restore and the element's parameter set.
void RefreshResultPane()
{
    g_ResultForm.SetElementRadio(g_Processor.m_Current.index);
    g_Frame.m_bRestoreElementRange = 1;
    g_ResultForm.SelectElementPreset();
}

// Each mode change switches back to element 0. The pane refresh waits until g_ResultPaneReady is
// 1, and the live view is not redrawn in state 3.
void SetDualPeakMode(int flag)
{
    CCurveProcessor& p = g_Processor;
    p.m_Current = p.m_Element[0];
    g_DualPeakMode = flag;
    if (g_ResultPaneReady == 1) RefreshResultPane();
    if (p.m_State != 3) p.RedrawLiveView();
}

// One row per preset command: the parameter set for slot, the two element slots (element 1 always
// enabled, element 2 by enabled2) and the dual-peak flag applied after the switch.
struct PresetRow {
    int id;
    int slot;
    const char* set;
    int origin, range, method, workMode, scanVoltage;
    const char* name1;
    int enabled2;
    const char* name2;
    int dual;  // 1 on, 0 off
};

// Compensation 0, scan rate 250 mV/s and interval 5 s in every set.
constexpr PresetRow kPresets[] = {
    {kCmdPresetCd, 0, "镉", -512, 7, 0, 0, 500, "镉", 0, "-", 0},
    {kCmdPresetPb, 1, "铅", -320, 10, 0, 2, 500, "铅", 0, "-", 0},
    {kCmdPresetMo, 2, "钼", -96, 7, 0, 0, 500, "钼", 0, "-", 0},
    {kCmdPresetW, 3, "钨", -480, 7, 0, 2, 500, "钨", 0, "-", 0},
    {kCmdPresetWMoDual, 4, "钨钼", -256, 7, 0, 2, 700, "钨", 1, "钼", 1},
    {kCmdPresetAq, 6, "蒽醌", -460, 7, 1, 2, 500, "四氢", 1, "二氢", 1},
};

// Linear search; nullptr for any id without a row, including kCmdPresetWMoTwo.
const PresetRow* FindPreset(int id)
{
    for (const PresetRow& r : kPresets)
        if (r.id == id) return &r;
    return nullptr;
}

ParamSet MakeSet(const PresetRow& r)
{
    return ParamSet{r.origin, r.range, 0, r.method, r.workMode, r.scanVoltage, 250, 5, r.set};
}

void WriteSlot(int slot, const ParamSet& set)
{
    auto& presets = g_Processor.m_Presets;
    // A slot outside m_Presets is skipped silently, so no stored set changes.
    if (slot >= 0 && slot < static_cast<int>(presets.size())) presets[size_t(slot)] = set;
}

ParamSet SlotOrEmpty(int slot)
{
    const auto& presets = g_Processor.m_Presets;
    // An out-of-range slot yields a default ParamSet, which then becomes the live set.
    return slot >= 0 && slot < static_cast<int>(presets.size()) ? presets[size_t(slot)] : ParamSet{};
}

}  // namespace

void OnPeakSearchCommand()
{
    // Runs only in state 3, and on the displayed record rather than on the processor's live data.
    if (g_Processor.m_State != 3) return;
    int mode = -1;
    if (!AskMode(2, mode)) return;
    CRecord& r = g_DisplayRecord;
    r.m_Window.mode = mode;
    // Clears the earlier pick, so no peak box is chosen until the user clicks one.
    r.m_PickX = -1;
    r.m_PickMode = 0;
    r.FindPeaks();
    g_PeakPickMode = 1;
    // With peaks, the view is drawn before the notice so the boxes show while it is open. Without
    // peaks, pick mode is cleared before the redraw so the view returns to plain analysis.
    if (!r.m_PeakBoxes.empty()) {
        DrawRecordToView();
        Notice(kPeaksShownText);
    } else {
        Notice(kNoPeakText);
        g_PeakPickMode = 0;
        DrawRecordToView();
    }
}

void OnUnitCommand(int microAmps)
{
    // Both copies are set so the check marks in EvalCommandChecked and the processor's unit agree:
    // 1 means µA, 0 means nA.
    g_Frame.m_bMicroAmps = microAmps;
    g_Processor.m_UnitPref = microAmps;
}

void OnDefaultModeCommand(int e)
{
    if (e != 0 && e != 1) return;
    CCurveProcessor& p = g_Processor;
    // While m_TestCode is 101 the default mode cannot be changed.
    if (p.m_TestCode == 101) return;
    int mode = -1;
    if (!AskMode(e, mode)) return;
    p.m_Window[e].mode = mode;
    // Only a window that is already evaluated is evaluated again with the new mode and redrawn.
    if (p.m_Window[e].evaluated == 1) {
        p.EvaluateCurrentPeak();
        p.RedrawLiveView();
    }
}

std::string DefaultModeMenuText(int e)
{
    // Any element other than 1 shows element 0's mode.
    const int mode = g_Processor.m_Window[e == 1 ? 1 : 0].mode;
    return Format(e == 1 ? "设置元素-2的“默认”测量模式：%s" : "设置元素-1的“默认”测量模式：%s",
                  ModeName(mode));
}

void OnDualPeakCommand()
{
    if (Busy()) return;
    // The toggle follows whether the selector window exists, not g_DualPeakMode.
    if (DualPeakBarShown()) {
        if (g_EvalWindows.destroyDualPeakBar) g_EvalWindows.destroyDualPeakBar();
        SetDualPeakMode(0);
        return;
    }
    SetDualPeakMode(1);
    // A leftover selector is destroyed first, so the new one replaces it.
    if (g_EvalWindows.destroyDualPeakBar) g_EvalWindows.destroyDualPeakBar();
    if (g_EvalWindows.createDualPeakBar) g_EvalWindows.createDualPeakBar();
}

void OnShowAllCommand()
{
    // Only 0 and 1 flip; any other value is kept, but the curves are redrawn anyway.
    if (g_ShowAllCurves == 0)
        g_ShowAllCurves = 1;
    else if (g_ShowAllCurves == 1)
        g_ShowAllCurves = 0;
    RedrawCurves();
}

void OnSelfTestCommand()
{
    int& code = g_Processor.m_TestCode;
    // Flips only between 0 and 107. Any other code, such as 101, leaves both the mode and the
    // button picture unchanged.
    if (code == 107) {
        code = 0;
        if (g_EvalWindows.setSelfTestImage) g_EvalWindows.setSelfTestImage(182);
    } else if (code == 0) {
        code = 107;
        if (g_EvalWindows.setSelfTestImage) g_EvalWindows.setSelfTestImage(181);
    }
}

void OnDebugCommand()
{
    // The Ctrl state is recorded on every call, even when the dialog already exists and is not
    // opened again.
    g_Processor.m_DebugCtrlHeld = g_EvalWindows.ctrlHeld && g_EvalWindows.ctrlHeld() ? 1 : 0;
    if (g_EvalWindows.debugDialogShown && g_EvalWindows.debugDialogShown()) return;
    if (g_ShellHooks.openDebugDialog) g_ShellHooks.openDebugDialog();
}

void OnElementPresetCommand(int id)
{
    CCurveProcessor& p = g_Processor;
    if (Busy()) return;
    const PresetRow* row = FindPreset(id);
    // kCmdPresetWMoTwo has no row, so FindPreset gives nullptr for it, and this flag carries it
    // past the check below.
    const bool two = id == kCmdPresetWMoTwo;
    if (!row && !two) return;

    // Step 2-5. The two-set command gives each element the set of its own name: element 1
    // "钨" takes slot 3, element 2 "钼" slot 2, and element 1's set goes live.
    int slot1 = 0;
    int dual = 0;
    if (two) {
        // Both the Mo and the W sets are rewritten, so each element finds its own set in slot 2 or
        // slot 3.
        WriteSlot(2, MakeSet(*FindPreset(kCmdPresetMo)));
        WriteSlot(3, MakeSet(*FindPreset(kCmdPresetW)));
        slot1 = 3;
        p.m_Element[0] = ElementSlot{1, "钨", 0};
        p.m_Element[1] = ElementSlot{1, "钼", 1};
    } else {
        WriteSlot(row->slot, MakeSet(*row));
        slot1 = row->slot;
        p.m_Element[0] = ElementSlot{1, row->name1, 0};
        p.m_Element[1] = ElementSlot{row->enabled2, row->name2, 1};
        dual = row->dual;
    }
    // The first element's slot becomes the live set; an out-of-range slot gives an empty set.
    p.m_Live = SlotOrEmpty(slot1);
    p.m_Current = p.m_Element[0];
    g_Frame.m_nPresetMenuElement = 0;
    p.m_ElementPreset[0] = slot1;
    // After the two-set command the preset menu is left on element 2, whose set is slot 2.
    if (two) {
        g_Frame.m_nPresetMenuElement = 1;
        p.m_ElementPreset[1] = 2;
    }

    // Step 6-7.
    g_ResultForm.SetElementRadio(p.m_Current.index);
    g_ResultForm.SelectElementPreset();
    p.RedrawLiveView();

    // Step 8-9: the dual-peak mode and its selector.
    g_DualPeakMode = dual;
    // If the selector already matches the wanted mode, nothing more happens. Otherwise the
    // selector is destroyed or created and the pane is refreshed as in SetDualPeakMode. For
    // example, kCmdPresetCd (dual 0) while the selector shows destroys it, while kCmdPresetWMoDual
    // (dual 1) with no selector creates one.
    const bool shown = DualPeakBarShown();
    if (dual == 0 && !shown) return;
    if (dual == 1 && shown) return;
    if (dual == 0 && g_EvalWindows.destroyDualPeakBar) g_EvalWindows.destroyDualPeakBar();
    g_DualPeakMode = dual;
    p.m_Current = p.m_Element[0];
    if (g_ResultPaneReady == 1) RefreshResultPane();
    if (p.m_State != 3) p.RedrawLiveView();
    if (dual == 1 && g_EvalWindows.createDualPeakBar) g_EvalWindows.createDualPeakBar();
}

void OnHotKeyModeCommand(int& hotKeyMode)
{
    // Any value other than 1 counts as off, so the command turns hot keys on.
    if (hotKeyMode != 1) {
        const HotKeyReach reach =
            g_EvalWindows.registerHotKeys ? g_EvalWindows.registerHotKeys() : HotKeyReach::VaroWindows;
        hotKeyMode = 1;
        std::string text = kHotKeysOnText;
        if (reach != HotKeyReach::Desktop) text += kHotKeysVaroOnlyLine;
        Prompts().ShowMessage(text);
    } else {
        hotKeyMode = 0;
        if (g_EvalWindows.unregisterHotKeys) g_EvalWindows.unregisterHotKeys();
        Prompts().ShowMessage(kHotKeysOffText);
    }
}

void OnHotKey(int id)
{
    CControl* c = g_pControl;
    // Keys pressed while g_pControl is null are ignored.
    if (!c) return;
    const int s = g_Processor.m_State;
    // Run acts in states 0 or 3, record in 0, 1 or 3, and stop in 1 or 2; a key pressed in any
    // other state does nothing.
    if (id == kHotKeyRun && (s == 0 || s == 3))
        c->OnRun();
    else if (id == kHotKeyRecord && (s == 0 || s == 1 || s == 3))
        c->OnRecord();
    else if (id == kHotKeyStop && (s == 1 || s == 2))
        c->OnStop();
}

bool EvalCommandEnabled(int id)
{
    const int s = g_Processor.m_State;
    switch (id) {
    case kCmdPeakSearch: return s == 3;
    case kCmdDualPeak:
    case kCmdSelfTest: return s != 1 && s != 2;
    // OnDebugCommand itself does not check the state.
    case kCmdDebug: return s == 0 || s == 3;
    case kCmdPresetCd:
    case kCmdPresetPb:
    case kCmdPresetMo:
    case kCmdPresetWMoDual:
    case kCmdPresetWMoTwo:
    case kCmdPresetW: return s != 1 && s != 2;
    default: return true;  // units, modes, show all, hot keys, and 32825 (no rule of its own)
    }
}

bool EvalCommandCheckable(int id)
{
    switch (id) {
    case kCmdUnitMicro:
    case kCmdUnitNano:
    case kCmdDualPeak:
    case kCmdShowAll:
    case kCmdSelfTest:
    case kCmdHotKeys: return true;
    default: return false;
    }
}

bool EvalCommandChecked(int id, int hotKeyMode)
{
    switch (id) {
    case kCmdUnitMicro: return g_Frame.m_bMicroAmps == 1;
    case kCmdUnitNano: return g_Frame.m_bMicroAmps == 0;
    case kCmdDualPeak: return g_DualPeakMode == 1;
    case kCmdShowAll: return g_ShowAllCurves == 1;
    // Checked only while code 107 is set; 101 or any other code shows unchecked.
    case kCmdSelfTest: return g_Processor.m_TestCode == 107;
    case kCmdHotKeys: return hotKeyMode == 1;
    default: return false;
    }
}

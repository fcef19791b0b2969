/*
 * Connects the result form and the parameter bar, both global models, to the hook slots that the
 * instrument, shell, data-file and model layers call, so those layers reach the pane only through
 * these lambdas. Each call overwrites every slot it sets.
 */
#include "results/install.h"

#include "instrument/hooks.h"
#include "model/datafiles.h"
#include "model/program_state.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "shell/shell_hooks.h"

void InstallResultHooks()
{
    InstrumentHooks& h = g_InstrumentHooks;
    h.appendScanResult = [] { g_ResultForm.AppendScanResult(); };
    h.clearScanLists = [] { g_ResultForm.ClearScanLists(); };
    h.appendLastResult = [] { g_ResultForm.AppendLastResult(); };
    h.selectElementPreset = [] { g_ResultForm.SelectElementPreset(); };
    h.applyElementSwitch = [](int radio) { g_ResultForm.SetElementRadio(radio); };
    h.numberPlus = [] { g_ResultForm.OnNumberPlus(); };
    h.enableElementRadios = [](bool enabled) { g_ResultForm.EnableElementRadios(enabled); };

    g_ShellHooks.applyElementSwitch = [] { g_ResultForm.ApplyElementSwitch(); };
    g_ShellHooks.refillResultLists = [] { g_ResultForm.RefillResultLists(); };

    // Reloading from the processor comes first, so the element switch and the refilled lists work
    // on the freshly loaded state.
    g_DataFileHooks.refreshResultPane = [] {
        g_ResultForm.LoadFromProcessor();
        g_ResultForm.ApplyElementSwitch();
        g_ResultForm.RefillResultLists();
    };
    g_ModelHooks.refreshParBar = [] { g_ParBar.RefreshButtons(); };
}

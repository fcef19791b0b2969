#pragma once
// The end-to-end tests start every case from empty result panes with the results' own hooks.
#include "model/datafiles.h"
#include "model/program_state.h"
#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "shell/shell_hooks.h"

inline void ResetResultPanes()
{
    g_ResultForm = ResultFormModel();
    g_ParBar.Reset();
    g_ResultPaneReady = 0;
    g_ShellHooks = ShellHooks();
    g_DataFileHooks = DataFileHooks();
    g_ModelHooks = ModelHooks();
    InstallResultHooks();
}

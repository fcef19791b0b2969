#pragma once
// Wiring of the result pane, the standard series and the parameter-set bar into the other
// layers' hooks.

// The hooks that need no widget (engine, data files, model, shell calls into the pane's
// state). Tests call this alone.
void InstallResultHooks();
// Everything: the hooks above, the pane factories of the main frame and the dialogs. The
// program calls it before the main frame is created (declared again in results/ui).
void InstallResults();

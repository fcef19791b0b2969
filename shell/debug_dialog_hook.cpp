#include "shell/debug_dialog_hook.h"

#include "shell/mainframe.h"
#include "shell/shell_hooks.h"
#ifdef VARO_HAVE_INSTRUMENT_UI
#include "instrument/ui/debug_dialog.h"
#endif

void InstallDebugDialogHook()
{
#ifdef VARO_HAVE_INSTRUMENT_UI
    g_ShellHooks.openDebugDialog = [] {
        CMainFrame* frame = g_pMainFrame;
        if (!frame) return;
        // An open dialog stays as it is; the pointer goes null when its window is closed.
        frame->m_pDebugDialog = OpenDebugDialog(frame->LeftPane(0));
    };
#endif
}

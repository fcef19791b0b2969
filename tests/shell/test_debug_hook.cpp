// Command 32817's opener: the debug dialog beside the frame's curve view, held by the frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include "instrument/control.h"
#include "instrument/ui/debug_dialog.h"
#include "instrument/ui/control_pane.h"
#include "model/program_state.h"
#include "platform/manual_timers.h"
#include "platform/prompts.h"
#include "shell/debug_dialog_hook.h"
#include "shell/mainframe.h"
#include "shell/shell_hooks.h"
#include "tests/support/model_world.h"

TEST(DebugDialogHook, OpensBesideTheCurveViewOnceAndTheFrameLetsGoWhenItCloses)
{
    // Timers and prompts are process-wide, so the manual and scripted ones stay installed until
    // they are cleared at the end of the test.
    ManualTimerService timers;
    SetTimers(&timers);
    ScriptedPrompts prompts;
    SetPrompts(&prompts);
    ResetModelWorld();
    // Hooks are cleared before the debug hook is installed, so a hook left by another test cannot
    // answer here.
    g_ShellHooks = ShellHooks();
    InstallDebugDialogHook();
    ASSERT_TRUE(g_ShellHooks.openDebugDialog);
    {
        CMainFrame frame;
        ASSERT_TRUE(frame.OnCreateClient());
        frame.resize(1400, 900);
        frame.show();
        QApplication::processEvents();

        g_ShellHooks.openDebugDialog();
        QPointer<QWidget> d = frame.m_pDebugDialog;
        ASSERT_FALSE(d.isNull());
        EXPECT_EQ(d->parentWidget(), &frame);
        QWidget* view = frame.LeftPane(0);
        // The dialog's corner is 4 pixels past the view's right edge and 1 above its top. For
        // example, a view at global (10,50) and 300 wide gives (314,49).
        EXPECT_EQ(d->pos(), view->mapToGlobal(QPoint(view->width() + 4, -1)));
        EXPECT_EQ(g_DebugDialogOpen, 1);
        g_ShellHooks.openDebugDialog();  // open: stays as it is
        EXPECT_EQ(frame.m_pDebugDialog, d);

        static_cast<CDebugDialog*>(d.data())->Button(kDbgCancel)->click();
        // Deferred deletions are flushed so the closed dialog is actually destroyed before the
        // frame's pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(frame.m_pDebugDialog.isNull());
        EXPECT_EQ(g_DebugDialogOpen, 0);
        g_ShellHooks.openDebugDialog();  // closed: a new one opens
        EXPECT_FALSE(frame.m_pDebugDialog.isNull());
        EXPECT_EQ(g_DebugDialogOpen, 1);
    }
    EXPECT_EQ(g_DebugDialogOpen, 0);  // went with the frame
    // The globals are restored in the reverse order of setup.
    ReleaseTheControl();
    g_ShellHooks = ShellHooks();
    SetPrompts(nullptr);
    SetTimers(nullptr);
}

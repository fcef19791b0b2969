// The panes, dialogs and frame commands of the results, installed into the shell's hooks.
#include <QApplication>
#include <QAction>
#include <QCursor>
#include <QMenu>

#include "instrument/hooks.h"
#include "model/datafiles.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "results/commands.h"
#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "results/ui/datafile_ui.h"
#include "results/ui/dialogs.h"
#include "results/ui/eval_commands_ui.h"
#include "results/ui/parbar.h"
#include "results/ui/regress_dialog.h"
#include "results/ui/result_form.h"
#include "results/ui/series_dialog.h"
#include "results/ui/statistics_dialogs.h"
#include "shell/display.h"
#include "shell/info_pane.h"
#include "shell/mainframe.h"
#include "shell/shell_hooks.h"

namespace {

// True for processor states 1 and 2; the new-measurement and save-preset commands are disabled
// then.
bool Busy() { return g_Processor.m_State == 1 || g_Processor.m_State == 2; }

// The toolbar's "保存参数": the ten slots in a popup at the cursor.
void ShowSavePresetMenu()
{
    // The menu lives on the stack; exec blocks until an item is chosen or the menu closes.
    QMenu menu(QStringLiteral("保存参数"));
    for (int n = 1; n <= 10; ++n) {
        QAction* a = menu.addAction(QStringLiteral("保存到实验参数-%1").arg(n));
        QObject::connect(a, &QAction::triggered, [n] { SavePresetSlotCommand(n); });
    }
    menu.exec(QCursor::pos());
}

void RegisterFrameCommands(CMainFrame& f)
{
    f.SetCommand(32771, [] { RunNewMeasurement(); }, [] { return !Busy(); });
    f.SetCommand(32774, ShowSavePresetMenu, [] { return !Busy(); });
    // Slot n uses id 32775 + n - 1, so slots 1 to 10 take ids 32775 to 32784. No enabled function
    // is given here.
    for (int n = 1; n <= 10; ++n) f.SetCommand(32775 + n - 1, [n] { SavePresetSlotCommand(n); });
    f.SetCommand(32785, [] { RunRecordCountCommand(); });
    f.SetCommandText(32785, RecordCountMenuText);
    // The derivative command is enabled only in processor states 0 and 3.
    f.SetCommand(32818, [] { RunDerivativeCommand(); },
                 [] { return g_Processor.m_State == 0 || g_Processor.m_State == 3; });
    for (int set = -1; set < 10; ++set) {
        // Set -1 takes id 32815 and sets 0 to 9 take 32786 to 32795. Each item gets check and text
        // functions but an empty enabled function.
        const int id = set == -1 ? 32815 : 32786 + set;
        f.SetCommand(id, [set] { AssignElementPreset(set); }, {}, [set] { return PresetMenuItemChecked(set); });
        f.SetCommandText(id, [set] { return PresetMenuItemText(set); });
    }
    for (int id : {int(kCmdDeleteSelected), int(kCmdCopyResult), int(kCmdEditConcentration),
                   int(kCmdEditPeak), int(kCmdEditNumber), int(kCmdDeleteLatest)})
        f.SetCommand(id, [id] { OnResultListCommand(id); }, [id] { return ResultListCommandEnabled(id); });
}

}  // namespace

void InstallResults()
{
    InstallResultHooks();

    g_ShellHooks.makeParBar = [](QWidget* parent) -> QWidget* { return new CParBar(parent); };
    g_ShellHooks.makeResultForm = [](QWidget* parent) -> QWidget* { return new CResultForm(parent); };
    g_ShellHooks.frameCreated.push_back(RegisterFrameCommands);
    InstallRegressCommand();
    InstallDataFileCommands();
    InstallStatistics();
    InstallEvaluationCommands();
    // When the parameter bar widget exists, its own update runs. Without it, only the model's
    // first update runs.
    g_ShellHooks.parBarInitialUpdate = [] {
        if (g_pParBar) g_pParBar->OnInitialUpdate();
        else g_ParBar.FirstInitialUpdate();
    };
    // Without the result form widget, the model's update runs only while g_ResultPaneReady is 0.
    g_ShellHooks.resultFormInitialUpdate = [] {
        if (g_pResultForm) g_pResultForm->OnInitialUpdate();
        else if (g_ResultPaneReady == 0) g_ResultForm.InitialUpdate();
    };
    // These series hooks do nothing when OpenSeriesDialog returns no dialog.
    g_ShellHooks.showSeriesLabels = [] {
        if (CStandardSeriesDialog* d = OpenSeriesDialog()) d->ShowSeriesLabels();
    };
    g_InstrumentHooks.markSeriesPositions = [] {
        if (CStandardSeriesDialog* d = OpenSeriesDialog()) d->MarkCurrentPositions();
    };
    // After a data-file change, the lists and the labels are both refilled.
    g_DataFileHooks.refreshSeriesDialog = [] {
        if (CStandardSeriesDialog* d = OpenSeriesDialog()) {
            d->FillSeriesLists();
            d->ShowSeriesLabels();
        }
    };

    g_ModelHooks.askPresetName = [](Text& name) {
        std::string s;
        // The dialog's std::string is copied into the model's Text only after "确定"; on cancel,
        // name is untouched.
        if (!AskPresetName(s)) return false;
        name = s;
        return true;
    };
    g_ResultForm.dialogs.askConcentration = AskConcentrationValue;
    g_ResultForm.dialogs.askPeakValue = AskPeakValue;
    g_ResultForm.dialogs.askNumber = AskNumberValue;
    g_ResultDialogs.askNewMeasureNames = [](NewMeasureNames& names) {
        CNewMeasureDialog dlg(DialogOwner());
        if (dlg.exec() != QDialog::Accepted) return false;
        // The names and the second-element flag come from the dialog's members, so an empty first
        // name arrives as "-".
        names = {dlg.m_strName1, dlg.m_strName2, dlg.m_bSecondElement};
        return true;
    };
    g_ResultDialogs.askRecordCount = AskRecordCount;
    g_ResultDialogs.askDerivative = AskDerivative;
    // Reads the keyboard state at the time of the call, not the state from an event.
    g_ResultDialogs.shiftHeld = [] {
        return (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
    };
    // Does nothing while there is no info pane.
    g_ParBar.showInfoParameters = [] {
        if (CInfo* info = InfoPane()) info->ShowParameters();
    };
}

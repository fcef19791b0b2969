/*
 * Wires the evaluation and mode commands onto the main frame when it is created, and fills
 * g_EvalWindows with the widget operations those commands call. RegisterEvaluationCommands runs
 * from the frame-created hook. It installs the callbacks, gives each command its handler and its
 * enabled and checked functions, sets the self-test picture, makes the hot keys and adds Ctrl+P.
 * The file-level g_HotKeys and g_ActivePane are QPointers, so they read null once their widget is
 * gone.
 */
#include "results/ui/eval_commands_ui.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>

#include "model/processor.h"
#include "model/program_state.h"
#include "results/eval_commands.h"
#include "results/ui/dialogs.h"
#include "shell/curve_view.h"
#include "shell/dual_peak_bar.h"
#include "shell/fonts.h"
#include "shell/hotkeys.h"
#include "shell/mainframe.h"
#include "shell/mode_dialog.h"
#include "shell/print_view.h"
#include "shell/shell_hooks.h"

namespace {

QPointer<CHotKeys> g_HotKeys;
QPointer<QWidget> g_ActivePane;

// Toolbar pictures 181 (self-test run pending) and 182 (normal run).
QIcon SelfTestIcon(int bitmap)
{
    // Any bitmap number other than 181 draws the grey picture.
    const bool on = bitmap == 181;
    QPixmap pm(16, 15);
    pm.fill(on ? QColor(255, 0, 0) : QColor(192, 192, 192));
    QPainter p(&pm);
    QFont f = g_FontLabel;
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(on ? QColor(255, 255, 255) : QColor(0, 0, 128));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("检"));
    return QIcon(pm);
}

void InstallWindows()
{
    g_EvalWindows.askMode = [](int& mode) {
        CModeDialog dlg(DialogOwner());
        if (dlg.DoModal() != QDialog::Accepted) return false;
        mode = dlg.m_nMode;
        return true;
    };
    g_EvalWindows.dualPeakBarShown = [] { return g_pMainFrame && g_pMainFrame->m_pDualPeakBar; };
    g_EvalWindows.destroyDualPeakBar = [] {
        if (!g_pMainFrame) return;
        QWidget* bar = g_pMainFrame->m_pDualPeakBar;
        // The member is cleared before the delete, so nothing reached during the bar's destruction
        // finds the old pointer.
        g_pMainFrame->m_pDualPeakBar = nullptr;
        delete bar;
    };
    g_EvalWindows.createDualPeakBar = [] {
        if (!g_pMainFrame) return;
        // Any bar still present is deleted first; with none, data() is null and the delete does
        // nothing.
        delete g_pMainFrame->m_pDualPeakBar.data();
        auto* bar = new CDualPeakBar(g_pMainFrame);
        g_pMainFrame->m_pDualPeakBar = bar;
        bar->Create();
    };
    g_EvalWindows.debugDialogShown = [] {
        return g_pMainFrame && g_pMainFrame->m_pDebugDialog && g_pMainFrame->m_pDebugDialog->isVisible();
    };
    g_EvalWindows.ctrlHeld = [] {
        return (QApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
    g_EvalWindows.setSelfTestImage = [](int bitmap) {
        if (QAction* a = g_pMainFrame ? g_pMainFrame->Command(kCmdSelfTest) : nullptr)
            a->setIcon(SelfTestIcon(bitmap));
    };
    g_EvalWindows.registerHotKeys = [] {
        // Without a hot-key object, or when Register fails, the reach falls back to VaroWindows.
        if (!g_HotKeys) return HotKeyReach::VaroWindows;
        return g_HotKeys->Register() ? HotKeyReach::Desktop : HotKeyReach::VaroWindows;
    };
    g_EvalWindows.unregisterHotKeys = [] {
        if (g_HotKeys) g_HotKeys->Unregister();
    };
}

void RegisterEvaluationCommands(CMainFrame& f)
{
    InstallWindows();
    for (int id : {int(kCmdPeakSearch), int(kCmdUnitMicro), int(kCmdUnitNano), int(kCmdModeElement1),
                   int(kCmdModeElement2), int(kCmdDualPeak), int(kCmdShowAll), int(kCmdSelfTest),
                   int(kCmdDebug), int(kCmdPresetCd), int(kCmdPresetPb), int(kCmdPresetMo),
                   int(kCmdPresetWMoDual), int(kCmdPresetWMoTwo), int(kCmdPresetW), int(kCmdPresetAq),
                   int(kCmdHotKeys)}) {
        std::function<void()> handler;
        switch (id) {
        case kCmdPeakSearch: handler = OnPeakSearchCommand; break;
        case kCmdUnitMicro: handler = [] { OnUnitCommand(1); }; break;
        case kCmdUnitNano: handler = [] { OnUnitCommand(0); }; break;
        case kCmdModeElement1: handler = [] { OnDefaultModeCommand(0); }; break;
        case kCmdModeElement2: handler = [] { OnDefaultModeCommand(1); }; break;
        case kCmdDualPeak: handler = OnDualPeakCommand; break;
        case kCmdShowAll: handler = OnShowAllCommand; break;
        case kCmdSelfTest: handler = OnSelfTestCommand; break;
        case kCmdDebug: handler = OnDebugCommand; break;
        // The frame is captured by reference, so the handler reads m_bHotKeyMode at the time of
        // the command, not at registration.
        case kCmdHotKeys: handler = [&f] { OnHotKeyModeCommand(f.m_bHotKeyMode); }; break;
        // Every id not named in the switch is a preset command and goes to OnElementPresetCommand
        // with its own id.
        default: handler = [id] { OnElementPresetCommand(id); }; break;
        }
        std::function<bool()> checked;
        // Only checkable commands get a check function; the others pass an empty one.
        if (EvalCommandCheckable(id)) checked = [id, &f] { return EvalCommandChecked(id, f.m_bHotKeyMode); };
        f.SetCommand(id, std::move(handler), [id] { return EvalCommandEnabled(id); }, std::move(checked));
    }
    f.SetCommandText(kCmdModeElement1, [] { return DefaultModeMenuText(0); });
    f.SetCommandText(kCmdModeElement2, [] { return DefaultModeMenuText(1); });
    if (QAction* a = f.Command(kCmdSelfTest))
        a->setIcon(SelfTestIcon(g_Processor.m_TestCode == 107 ? 181 : 182));

    // Any earlier hot-key object is deleted before the new one is made, so a later frame creation
    // does not leave two.
    delete g_HotKeys.data();
    g_HotKeys = new CHotKeys(OnHotKey, &f);

    // Ctrl+P prints the curve pane while the curve view is the active view; a click makes
    // it so, as it does for the other panes.
    if (CVaroView* view = f.View()) view->setFocusPolicy(Qt::ClickFocus);
    g_ActivePane = nullptr;
    QObject::connect(qApp, &QApplication::focusChanged, &f, [&f](QWidget*, QWidget* now) {
        if (!now) return;
        // Focus changes g_ActivePane only when it lands in one of the six panes or inside one.
        // Focus moving to any other widget keeps the last pane.
        for (int r = 0; r < 3; ++r)
            for (QWidget* pane : {f.LeftPane(r), f.RightPane(r)})
                if (pane && (pane == now || pane->isAncestorOf(now))) g_ActivePane = pane;
    });
    auto* print = new QShortcut(QKeySequence::Print, &f);
    QObject::connect(print, &QShortcut::activated, &f, [&f] {
        // Ctrl+P does nothing unless the curve view was the pane focused last.
        if (g_ActivePane && g_ActivePane == f.View()) PrintCurveView(&f);
    });
}

}  // namespace

// Null until a pane has been focused, and null again once that pane is destroyed.
QWidget* ActivePane() { return g_ActivePane; }

void InstallEvaluationCommands() { g_ShellHooks.frameCreated.push_back(RegisterEvaluationCommands); }

#pragma once
// Calls from the shell into panes that later layers provide (result pane, parameter-set
// bar, control pane, standard-series dialog). Each stays a no-op, or an empty pane, until
// its layer installs it (before the main frame is created).
#include <functional>
#include <vector>

class QWidget;
class CMainFrame;

struct ShellHooks {
    // Pane factories for the right column; null gives an empty pane.
    std::function<QWidget*(QWidget* parent)> makeControlPane;  // CControl
    std::function<QWidget*(QWidget* parent)> makeParBar;       // CParBar
    std::function<QWidget*(QWidget* parent)> makeResultForm;   // CResultForm
    // Initial updates of those panes, called in pane order after the frame exists.
    std::function<void()> controlInitialUpdate;
    std::function<void()> parBarInitialUpdate;
    std::function<void()> resultFormInitialUpdate;

    // CResultForm::ApplyElementSwitch (called only while g_ResultPaneReady is 1).
    std::function<void()> applyElementSwitch;
    // CResultForm::RefillResultLists.
    std::function<void()> refillResultLists;
    // CStandardSeriesDialog::ShowSeriesLabels when that dialog has a window.
    std::function<void()> showSeriesLabels;

    // Start-up: the instrument search (modal); leaves g_Port.
    std::function<void()> searchInstrument;

    // Command 32817 once its rule lets the debug dialog open: creates and shows the modeless
    // debug and calibration dialog (a no-op until the instrument layer installs it).
    std::function<void()> openDebugDialog;

    // Called once the frame and its panes exist, before their first updates: the place to
    // give the frame's commands their handlers (CMainFrame::SetCommand).
    std::vector<std::function<void(CMainFrame&)>> frameCreated;
};
extern ShellHooks g_ShellHooks;

// 1 once the result pane is set up.
extern int g_ResultPaneReady;

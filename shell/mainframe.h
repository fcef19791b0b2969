#pragma once
// The main window: menu, toolbar and the six fixed panes in three splitters. The flags that
// the model and the engine read live in g_Frame (model/program_state.h); this frame keeps
// the widgets, the command table and the tables the regression dialog fills for export.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CMultiSplitter;
class CVaroView;
class CInfo;
class CControl;
class QAction;
class QToolBar;

// Command ids of menu 128, toolbar 128 and the application.
enum CommandId {
    ID_APP_ABOUT = 57664,
    ID_CONTEXT_HELP = 57669,
    ID_HELP_FINDER = 57667,
    ID_NEW_MEASURE = 32771,
    ID_SAVE_DATA = 32772,
    ID_OPEN_DATA = 32773,
    ID_SAVE_PARAMS = 32774,
    ID_RECORD_COUNT = 32785,
    ID_PEAK_SEARCH = 32796,
    ID_UNIT_UA = 32798,
    ID_UNIT_NA = 32799,
    ID_LINEAR_MODEL = 32800,
    ID_COMPARE_MODEL = 32801,
    ID_MODE_ELEMENT1 = 32802,
    ID_MODE_ELEMENT2 = 32803,
    ID_ADD_MODEL = 32805,
    ID_DUAL_PEAK = 32806,
    ID_SHOW_ALL = 32807,
    ID_SELF_TEST = 32816,
    ID_DEBUG = 32817,
    ID_DERIVATIVE = 32818,
    ID_PRESET_CD = 32819,
    ID_PRESET_PB = 32820,
    ID_PRESET_MO = 32821,
    ID_PRESET_WMO_DUAL = 32822,
    ID_PRESET_WMO_TWO = 32823,
    ID_PRESET_W = 32824,
    ID_PRESET_AQ = 32825,
    ID_HOTKEYS = 32826,
    ID_RECOVER = 32829,
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the splitters and the six panes (OnCreateClient); false when one fails.
    bool OnCreateClient();
    // The panes' first updates, in pane order.
    void InitialUpdatePanes();

    // F6 / Shift+F6: the focus goes to the next (previous) of the six panes.
    void ActivateNextPane(bool forward);
    // Pane (row, 0) of the left or right splitter.
    QWidget* LeftPane(int row) const;
    QWidget* RightPane(int row) const;
    CVaroView* View() const { return m_pView; }
    CInfo* Info() const { return m_pInfo; }

    // A command of the menus and the toolbar; later layers give it a handler and an update
    // rule (enabled, checked). Commands without a handler stay disabled.
    QAction* Command(int id) const;
    void SetCommand(int id, std::function<void()> handler, std::function<bool()> enabled = {},
                    std::function<bool()> checked = {});
    // Menu text of a command by its update rule (e.g. a count in the text).
    void SetCommandText(int id, std::function<std::string()> text);
    // Runs the update rules of every command (menus before they open, toolbar on a timer).
    void UpdateCommands();
    // What a menu item, toolbar button or key of the command does: its handler, when its
    // update rule enables it at this moment.
    void RunCommand(int id);

    CMultiSplitter* m_wndMainSplitter = nullptr;
    CMultiSplitter* m_wndRightSplitter = nullptr;
    CMultiSplitter* m_wndLeftSplitter = nullptr;
    int m_bHotKeyMode = 0;
    std::string m_strElementName;
    std::vector<std::string> m_strStdTable;
    int m_nStdRows = 0;
    std::vector<std::string> m_strSampleTable;
    int m_nSampleRows = 0;
    int m_bPanesCreated = 0;
    // Modeless dialogs that several panes share (their layers create them).
    QPointer<QWidget> m_pSettingsDialog;
    QPointer<QWidget> m_pDualPeakBar;
    QPointer<QWidget> m_pStandardSeriesDialog;
    QPointer<QWidget> m_pDebugDialog;
    QToolBar* m_wndToolBar = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildMenus();
    void BuildToolBar();
    QAction* AddCommand(int id, const QString& text);

    struct CommandRule {
        QAction* action = nullptr;
        std::function<void()> handler;
        std::function<bool()> enabled;
        std::function<bool()> checked;
        std::function<std::string()> text;
    };
    std::map<int, CommandRule> m_Commands;
    CVaroView* m_pView = nullptr;
    CInfo* m_pInfo = nullptr;
    std::unique_ptr<CControl> m_pOwnControl;  // when no control pane widget is installed
    int m_UpdateTimer = -1;
};

extern CMainFrame* g_pMainFrame;

// Ctrl+Z, Alt+Backspace, Ctrl+X, Shift+Delete, Ctrl+C, Ctrl+Insert, Ctrl+V, Shift+Insert:
// the edit keys the main window takes and drops.
bool IsFrameEditKey(int key, Qt::KeyboardModifiers mods);
// The window title: application title, then the document title.
QString MainWindowTitle(const QString& document = QStringLiteral("无标题"));
// The question asked before closing while the instrument scans or records; true to close.
bool ConfirmCloseWhileScanning();

/*
 * Builds the main window: three menus, a toolbar, and six panes in a horizontal splitter that
 * holds two vertical ones. Every menu item and button is a QAction that starts disabled and is
 * kept in m_Commands by id. Other layers attach a handler and enabled, checked and text rules
 * through SetCommand and SetCommandText. UpdateCommands applies these rules when a menu opens,
 * after each command runs and on a timer, and every trigger goes through RunCommand, which checks
 * the rule again. OnCreateClient must run before InitialUpdatePanes, because the latter
 * dereferences the view and info panes it creates.
 */
#include "shell/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QWindow>

#include "desktop/window_hints.h"
#include "instrument/control.h"
#ifdef VARO_HAVE_INSTRUMENT_UI
#include "instrument/ui/control_pane.h"
#endif
#include "model/processor.h"
#include "model/program_state.h"
#include "model/tables.h"
#include "platform/timer.h"
#include "shell/about_dialog.h"
#include "shell/confirm_dialog.h"
#include "shell/curve_pane.h"
#include "shell/curve_view.h"
#include "shell/dialog_frames.h"
#include "shell/display.h"
#include "shell/icons.h"
#include "shell/info_pane.h"
#include "shell/multi_splitter.h"
#include "shell/shell_hooks.h"
#include "shell/terminate.h"

// Set by the constructor, and cleared by the destructor only while it still points to that frame.
CMainFrame* g_pMainFrame = nullptr;

// Dropping the keypad flag lets the keypad's Insert and Delete count as the main ones:
// Shift+Insert from the keypad arrives as Shift plus keypad, becomes Shift and matches.
// Ctrl+Shift+C still fails the Ctrl+C entry.
bool IsFrameEditKey(int key, Qt::KeyboardModifiers mods)
{
    // The modifiers must match exactly, as in an accelerator table.
    mods &= ~Qt::KeypadModifier;
    struct Key {
        int key;
        Qt::KeyboardModifiers mods;
    };
    static const Key keys[] = {
        {Qt::Key_Z, Qt::ControlModifier},   {Qt::Key_Backspace, Qt::AltModifier},
        {Qt::Key_X, Qt::ControlModifier},   {Qt::Key_Delete, Qt::ShiftModifier},
        {Qt::Key_C, Qt::ControlModifier},   {Qt::Key_Insert, Qt::ControlModifier},
        {Qt::Key_V, Qt::ControlModifier},   {Qt::Key_Insert, Qt::ShiftModifier},
    };
    for (const Key& k : keys)
        if (k.key == key && k.mods == mods) return true;
    return false;
}

namespace {

// The frame's edit keys have no command behind them: they are taken before any pane (or an
// edit box in one) sees them, so they do nothing anywhere in the main window.
class FrameEditKeySink : public QObject {
public:
    explicit FrameEditKeySink(CMainFrame* frame) : QObject(frame), m_frame(frame) {}

protected:
    // It is installed on the application, so it sees events for child widgets before they do. Only
    // widgets whose top-level window is this frame are affected, so a dialog with its own window
    // keeps its edit keys. For a matching key, both the ShortcutOverride and the KeyPress are
    // accepted and filtered out, so neither a shortcut nor the focused widget acts on it.
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || w->window() != m_frame) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (!IsFrameEditKey(k->key(), k->modifiers())) return false;
        e->accept();
        return true;
    }

private:
    CMainFrame* m_frame;
};

// A window manager that restores the size the main window was first shown with (openbox)
// gives it the whole available area's: with its frame around it the caption and the close box
// would lie above the screen. For a moment after the window left the maximised state, a frame that sticks out
// of the area is fitted inside it; from then on the operator places the window, also beyond
// the screen's edge.
class RestoredFrameFit : public QObject {
public:
    explicit RestoredFrameFit(QWidget* window) : QObject(window), m_window(window) {}

protected:
    // It watches only its own window and never consumes an event. Going from maximised to a plain
    // state arms the deadline and the fit count and fits at once. Each Move or Resize after that
    // tries again, so a frame or a size that arrives in a later event gets its own chance.
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (obj != m_window) return false;
        switch (e->type()) {
        case QEvent::WindowStateChange:
            if ((static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMaximized) &&
                Restored(m_window->windowState())) {
                m_wait.setRemainingTime(kWaitMs);
                m_fitsLeft = kFits;
                Fit();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize: Fit(); break;
        default: break;
        }
        return false;
    }

private:
    // How long the restored frame is waited for, and how often it is fitted meanwhile: the
    // window manager may name its frame and restore the size in either order.
    static constexpr int kWaitMs = 2000;
    static constexpr int kFits = 3;

    static bool Restored(Qt::WindowStates s)
    {
        return !(s & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    }

    // It gives up once the deadline passes or the fits are spent, and also while the window is not
    // restored or has no native window or screen. A frame already inside the available area costs
    // no fit. After three real corrections, the operator's placement is left alone even if it
    // sticks out.
    void Fit()
    {
        QWindow* window = m_window->windowHandle();
        QScreen* screen = m_window->screen();
        if (m_wait.hasExpired() || m_fitsLeft <= 0 || !Restored(m_window->windowState()) || !window || !screen)
            return;
        QMargins frame;
        // The window manager's own frame size is preferred, and Qt's frameMargins is used when
        // that cannot be had.
        if (!WindowManagerFrame(*m_window, frame)) frame = window->frameMargins();
        // outer is the client geometry grown by the frame margins, and it is tested against the
        // screen area without task bars and docks.
        const QRect outer = m_window->geometry().marginsAdded(frame);
        const QRect avail = screen->availableGeometry();
        if (avail.contains(outer)) return;
        --m_fitsLeft;
        // Place and size in one request: a move asked apart from the resize was lost now and
        // then under openbox.
        m_window->setGeometry(FitFrameInside(outer, frame, m_window->minimumSize(), avail).marginsRemoved(frame));
    }

    QWidget* m_window;
    QDeadlineTimer m_wait;  // expired: no restored frame awaited
    int m_fitsLeft = 0;
};

}  // namespace

QString MainWindowTitle(const QString& document) { return QStringLiteral("Varo - ") + document; }

// Closing is allowed without asking when termination was already requested, or when the processor
// state is anything but 1 or 2. Only in those two states is the question, handed over through
// g_ConfirmText, asked, and its answer decides.
bool ConfirmCloseWhileScanning()
{
    if (TerminateRequested()) return true;
    const int s = g_Processor.m_State;
    if (s != 1 && s != 2) return true;
    g_ConfirmText =
        "系统正在扫描或记录波形！\n如果你确定要强行退出系统？\n\n确定：继续操作。\n取消：退出操作。";
    return RunConfirmDialog();
}

// The export tables start as 6000 and 20000 empty strings, with their row counts at 0. The unit
// preference is copied from g_Processor as it stands at this moment.
CMainFrame::CMainFrame()
    : m_strStdTable(6000), m_strSampleTable(20000)
{
    m_bHotKeyMode = 0;
    g_FramePenColor = 0x00191919;
    m_bPanesCreated = 0;
    g_pMainFrame = this;
    g_Frame.m_bMicroAmps = g_Processor.m_UnitPref;
    g_Frame.m_nDisplayedIndex = -1;
    g_Frame.m_bMovingWindow = 0;
    g_Frame.m_bResizingWindow = 0;
    g_Frame.m_bRestoreElementRange = 0;

    setObjectName(QStringLiteral("CMainFrame"));
    setWindowTitle(MainWindowTitle());
    setWindowIcon(VaroIcon());
    BuildMenus();
    BuildToolBar();
    // The key sink goes on qApp rather than the frame so it catches keys meant for child widgets
    // and edit boxes. Both filters are children of the frame and are deleted with it.
    qApp->installEventFilter(new FrameEditKeySink(this));
    installEventFilter(new RestoredFrameFit(this));
    // Toolbar buttons have no aboutToShow, so this timer is what keeps their enabled and checked
    // states current.
    m_UpdateTimer = Timers().Start(200, [this] { UpdateCommands(); });
}

// The timer is stopped first because its callback captures this. g_pMainFrame is cleared only if
// no other frame has replaced it.
CMainFrame::~CMainFrame()
{
    Timers().Stop(m_UpdateTimer);
    RegisterDisplayPanes(nullptr, nullptr);
    if (g_pMainFrame == this) g_pMainFrame = nullptr;
}

// The trigger goes through RunCommand by id rather than straight to a handler, so a handler set or
// replaced later is used without reconnecting.
QAction* CMainFrame::AddCommand(int id, const QString& text)
{
    auto* a = new QAction(text, this);
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    m_Commands[id].action = a;
    return a;
}

void CMainFrame::RunCommand(int id)
{
    // The menus and the toolbar show the rules as of their last update; a run may have
    // started since. A command its rule disables now does nothing.
    auto it = m_Commands.find(id);
    if (it != m_Commands.end()) {
        const CommandRule& r = it->second;
        if (r.handler && (!r.enabled || r.enabled())) {
            // SetCommand for the same id, called from inside the handler, assigns over r.handler
            // and would destroy the closure that is still running. The local copy keeps that
            // closure alive.
            auto handler = r.handler;  // the handler may give the command a new one
            handler();
        }
    }
    // It runs even when nothing ran, so a rule that has turned false shows at once.
    UpdateCommands();
}

QAction* CMainFrame::Command(int id) const
{
    auto it = m_Commands.find(id);
    return it == m_Commands.end() ? nullptr : it->second.action;
}

// When the id has no action, a text-less one is made, so Command finds it even if no menu or
// toolbar built it. A checked rule makes the action checkable, and nothing here makes it
// uncheckable again.
void CMainFrame::SetCommand(int id, std::function<void()> handler, std::function<bool()> enabled,
                            std::function<bool()> checked)
{
    CommandRule& r = m_Commands[id];
    if (!r.action) AddCommand(id, QString());
    r.handler = std::move(handler);
    r.enabled = std::move(enabled);
    r.checked = std::move(checked);
    if (r.checked) r.action->setCheckable(true);
    UpdateCommands();
}

void CMainFrame::SetCommandText(int id, std::function<std::string()> text)
{
    CommandRule& r = m_Commands[id];
    if (!r.action) AddCommand(id, QString());
    r.text = std::move(text);
    UpdateCommands();
}

void CMainFrame::UpdateCommands()
{
    for (auto& [id, r] : m_Commands) {
        if (!r.action) continue;
        if (r.text) r.action->setText(QString::fromStdString(r.text()));
        const bool on = r.handler && (!r.enabled || r.enabled());
        r.action->setEnabled(on);
        if (r.checked) r.action->setChecked(r.checked());
    }
}

// Only About gets a handler here, so every other item stays disabled until a later layer calls
// SetCommand for its id.
void CMainFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(AddCommand(ID_HELP_FINDER, QStringLiteral("帮助主题(&H)")));
    help->addSeparator();
    help->addAction(AddCommand(ID_APP_ABOUT, QStringLiteral("关于 Varo(&A)...")));
    help->addAction(AddCommand(ID_DEBUG, QStringLiteral("调试检验")));
    help->addAction(AddCommand(ID_DERIVATIVE, QStringLiteral("设置导数参数")));
    help->addAction(AddCommand(ID_RECOVER, QStringLiteral("数据安全恢复")));

    QMenu* params = bar->addMenu(QStringLiteral("参数设置"));
    params->addAction(AddCommand(ID_MODE_ELEMENT1, QStringLiteral("设置元素-1的测量模式")));
    params->addAction(AddCommand(ID_MODE_ELEMENT2, QStringLiteral("设置元素-2的测量模式")));
    params->addSeparator();
    params->addAction(AddCommand(ID_RECORD_COUNT, QStringLiteral("设置记录叠加次数")));
    QMenu* units = params->addMenu(QStringLiteral("单位统一标准化"));
    units->addAction(AddCommand(ID_UNIT_UA, QStringLiteral("μA")));
    units->addAction(AddCommand(ID_UNIT_NA, QStringLiteral("nA")));
    params->addAction(AddCommand(ID_SHOW_ALL, QStringLiteral("是否显示所有测量波形")));
    params->addSeparator();
    params->addAction(AddCommand(ID_HOTKEYS, QStringLiteral("开启快捷测量键模式")));

    QMenu* presets = bar->addMenu(QStringLiteral("常用元素测量"));
    presets->addAction(AddCommand(ID_PRESET_CD, QStringLiteral("镉元素")));
    presets->addAction(AddCommand(ID_PRESET_PB, QStringLiteral("铅元素")));
    presets->addAction(AddCommand(ID_PRESET_MO, QStringLiteral("钼元素")));
    presets->addAction(AddCommand(ID_PRESET_W, QStringLiteral("钨元素")));
    presets->addAction(AddCommand(ID_PRESET_WMO_DUAL, QStringLiteral("钨钼-双峰连测")));
    presets->addAction(AddCommand(ID_PRESET_WMO_TWO, QStringLiteral("钨钼-双元素不同参数测量")));
    presets->addAction(AddCommand(ID_PRESET_AQ, QStringLiteral("双氧水中的蒽醌测定")));

    // The units submenu is included, since it opens separately from its parent menu.
    for (QMenu* m : {help, params, units, presets})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });

    SetCommand(ID_APP_ABOUT, [this] {
        CAboutDialog dlg(this);
        dlg.exec();
    });
}

// An existing action is reused, so About in the toolbar and in the help menu share one QAction and
// one rule. Other ids get a new action whose text is the tooltip.
void CMainFrame::BuildToolBar()
{
    m_wndToolBar = addToolBar(QStringLiteral("Varo"));
    m_wndToolBar->setObjectName(QStringLiteral("toolbar128"));
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setIconSize(QSize(16, 15));
    auto button = [this](int id, const QString& tip) {
        QAction* a = Command(id);
        if (!a) a = AddCommand(id, tip);
        a->setIcon(ToolbarIcon(id));
        a->setToolTip(tip);
        a->setStatusTip(tip);
        m_wndToolBar->addAction(a);
    };
    button(ID_APP_ABOUT, QStringLiteral("关于 Varo"));
    button(ID_CONTEXT_HELP, QStringLiteral("帮助"));
    m_wndToolBar->addSeparator();
    button(ID_SELF_TEST, QStringLiteral("自检运行模式"));
    m_wndToolBar->addSeparator();
    button(ID_NEW_MEASURE, QStringLiteral("新建测量"));
    m_wndToolBar->addSeparator();
    button(ID_SAVE_DATA, QStringLiteral("保存数据"));
    button(ID_OPEN_DATA, QStringLiteral("打开数据"));
    m_wndToolBar->addSeparator();
    button(ID_SAVE_PARAMS, QStringLiteral("保存参数"));
    m_wndToolBar->addSeparator();
    button(ID_PEAK_SEARCH, QStringLiteral("自动寻峰"));
    m_wndToolBar->addSeparator();
    button(ID_LINEAR_MODEL, QStringLiteral("线性测量模型"));
    m_wndToolBar->addSeparator();
    button(ID_COMPARE_MODEL, QStringLiteral("比较法模型"));
    m_wndToolBar->addSeparator();
    button(ID_ADD_MODEL, QStringLiteral("加入法模型"));
    m_wndToolBar->addSeparator();
    button(ID_DUAL_PEAK, QStringLiteral("一次扫描双峰连测模式"));
}

// The left column holds, from top to bottom, the curve view, the info pane and an empty help
// placeholder. The right column holds the control pane, the parameter bar and the result pane,
// each taken from a g_ShellHooks factory when one is set. For the control pane, the built-in one
// comes next when compiled in, and an empty widget otherwise.
bool CMainFrame::OnCreateClient()
{
    m_wndMainSplitter = new CMultiSplitter(Qt::Horizontal, this);
    m_wndLeftSplitter = new CMultiSplitter(Qt::Vertical, m_wndMainSplitter);
    m_wndRightSplitter = new CMultiSplitter(Qt::Vertical, m_wndMainSplitter);
    m_wndMainSplitter->addWidget(m_wndLeftSplitter);
    m_wndMainSplitter->addWidget(m_wndRightSplitter);
    setCentralWidget(m_wndMainSplitter);

    m_pView = new CVaroView;
    m_pInfo = new CInfo;
    auto* help = new QWidget;
    help->setObjectName(QStringLiteral("CVaroHELP"));
    if (!m_wndLeftSplitter->CreateView(m_pView) || !m_wndLeftSplitter->CreateView(m_pInfo) ||
        !m_wndLeftSplitter->CreateView(help))
        return false;

    QWidget* control = g_ShellHooks.makeControlPane ? g_ShellHooks.makeControlPane(nullptr) : nullptr;
#ifdef VARO_HAVE_INSTRUMENT_UI
    if (!control) control = CreateControlPane(nullptr);
#endif
    if (!control) {
        // No control pane widget: an empty pane over the panel's logic, so the link and the
        // acquisition still start.
        control = new QWidget;
        control->setObjectName(QStringLiteral("CControl"));
        // A CControl is owned by the frame only when no g_pControl exists.
        if (!g_pControl) m_pOwnControl = std::make_unique<CControl>();
    }
    QWidget* parBar = g_ShellHooks.makeParBar ? g_ShellHooks.makeParBar(nullptr) : nullptr;
    if (!parBar) {
        parBar = new QWidget;
        parBar->setObjectName(QStringLiteral("CParBar"));
    }
    QWidget* result = g_ShellHooks.makeResultForm ? g_ShellHooks.makeResultForm(nullptr) : nullptr;
    if (!result) {
        result = new QWidget;
        result->setObjectName(QStringLiteral("CResultForm"));
    }
    if (!m_wndRightSplitter->CreateView(control) || !m_wndRightSplitter->CreateView(parBar) ||
        !m_wndRightSplitter->CreateView(result))
        return false;
    RegisterDisplayPanes(m_pView, m_pInfo);
    m_bPanesCreated = 1;
    // With the info pane focused, ActivateNextPane starts from index 1, so the first F6 reaches
    // the help placeholder.
    m_pInfo->setFocusPolicy(Qt::StrongFocus);
    m_pInfo->setFocus();

    m_wndMainSplitter->SetBarSizes(4, 4);
    m_wndLeftSplitter->SetBarSizes(4, 4);
    m_wndRightSplitter->SetBarSizes(4, 4);
    // The left column is 580 px wide and the right one takes the rest. In a 700 px high left
    // column, the view gets 540, the info pane 120, and the help pane the 32 left after two 4 px
    // bars. On the right, the control pane gets 50 and the parameter bar 35.
    m_wndMainSplitter->SetIdealSizes({580});
    m_wndLeftSplitter->SetIdealSizes({540, 120});
    m_wndRightSplitter->SetIdealSizes({50, 35});
    return true;
}

// A control hook replaces the CControl update. The parameter bar and the result pane are updated
// only through their hooks.
void CMainFrame::InitialUpdatePanes()
{
    // Curve view: its first paint draws the live view.
    m_pView->update();
    m_pInfo->OnInitialUpdate();
    if (g_ShellHooks.controlInitialUpdate)
        g_ShellHooks.controlInitialUpdate();
    else if (g_pControl)
        g_pControl->OnInitialUpdate();
    if (g_ShellHooks.parBarInitialUpdate) g_ShellHooks.parBarInitialUpdate();
    if (g_ShellHooks.resultFormInitialUpdate) g_ShellHooks.resultFormInitialUpdate();
}

// The panes are ordered left column top to bottom, then right column. Forward adds 1 and backward
// adds n-1, both modulo n, so with six panes, backward from index 0 lands on 5. When no pane holds
// or contains the focus, index 0 is taken in either direction.
void CMainFrame::ActivateNextPane(bool forward)
{
    std::vector<QWidget*> panes;
    for (int r = 0; r < 3; ++r)
        if (QWidget* p = LeftPane(r)) panes.push_back(p);
    for (int r = 0; r < 3; ++r)
        if (QWidget* p = RightPane(r)) panes.push_back(p);
    if (panes.empty()) return;
    const int n = int(panes.size());
    int at = -1;
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < n && at < 0; ++i)
        if (focus && (focus == panes[size_t(i)] || panes[size_t(i)]->isAncestorOf(focus))) at = i;
    const int next = at < 0 ? 0 : (at + (forward ? 1 : n - 1)) % n;
    QWidget* target = panes[size_t(next)];
    // Without this, setFocus on a NoFocus pane would do nothing and the cycle would stall there.
    if (target->focusPolicy() == Qt::NoFocus) target->setFocusPolicy(Qt::StrongFocus);
    target->setFocus(Qt::ShortcutFocusReason);
}

// It returns null before the splitter exists or when the row is outside 0..count-1, which lets
// ActivateNextPane skip absent panes.
QWidget* CMainFrame::LeftPane(int row) const
{
    return m_wndLeftSplitter && row >= 0 && row < m_wndLeftSplitter->count()
               ? m_wndLeftSplitter->widget(row)
               : nullptr;
}

QWidget* CMainFrame::RightPane(int row) const
{
    return m_wndRightSplitter && row >= 0 && row < m_wndRightSplitter->count()
               ? m_wndRightSplitter->widget(row)
               : nullptr;
}

// Declining keeps the window open. Accepting ends the event loop with code 0.
void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (!ConfirmCloseWhileScanning()) {
        e->ignore();
        return;
    }
    e->accept();
    QCoreApplication::exit(0);
}

#pragma once
// The main frame's evaluation and mode commands without widgets: automatic peak search,
// units, default measurement modes, the one-scan dual-peak mode, showing all scans, the
// self-test run mode, the debug dialog, the element presets and the hot keys. The windows
// they open or close are reached through g_EvalWindows.
#include <functional>
#include <string>

enum EvalCommandId {
    kCmdPeakSearch = 32796,
    kCmdUnitMicro = 32798,
    kCmdUnitNano = 32799,
    kCmdModeElement1 = 32802,
    kCmdModeElement2 = 32803,
    kCmdDualPeak = 32806,
    kCmdShowAll = 32807,
    kCmdSelfTest = 32816,
    kCmdDebug = 32817,
    kCmdPresetCd = 32819,
    kCmdPresetPb = 32820,
    kCmdPresetMo = 32821,
    kCmdPresetWMoDual = 32822,
    kCmdPresetWMoTwo = 32823,
    kCmdPresetW = 32824,
    kCmdPresetAq = 32825,
    kCmdHotKeys = 32826,
};

// Hot-key ids: ← run, ↓ record, → stop.
enum HotKeyId { kHotKeyRun = 1001, kHotKeyRecord = 1002, kHotKeyStop = 1003 };

// How far the hot keys reach once registered.
enum class HotKeyReach { Desktop, VaroWindows };

// The windows and keys behind the commands. Each stays a no-op (or false) until the widget
// layer installs it.
struct EvalWindows {
    // The measurement-mode dialog, modal, for g_Frame.m_nModeDialogTarget; true on OK with
    // the chosen mode.
    std::function<bool(int& mode)> askMode;
    // The dual-peak selector: whether its window exists; destroy it; replace it by a new one
    // with its window.
    std::function<bool()> dualPeakBarShown;
    std::function<void()> destroyDualPeakBar;
    std::function<void()> createDualPeakBar;
    // The debug dialog: whether its window exists; the Ctrl key down now.
    std::function<bool()> debugDialogShown;
    std::function<bool()> ctrlHeld;
    // The toolbar picture of the self-test button (bitmap 181 on, 182 off).
    std::function<void(int bitmap)> setSelfTestImage;
    // Registers ←, ↓, → without modifiers; unregisters them.
    std::function<HotKeyReach()> registerHotKeys;
    std::function<void()> unregisterHotKeys;
};
extern EvalWindows g_EvalWindows;

inline constexpr const char* kPeaksShownText =
    "测到的峰已经显示。\n请在需要测量的峰-框内;\n点击鼠标左键，选择测量框。\n然后点击鼠标右键，确定测量框。\n并改变测量结果!";
inline constexpr const char* kNoPeakText = "未检测到任何出峰电位！\n即将返回普通分析状态。";
inline constexpr const char* kHotKeysOnText =
    "已经开启快捷键模式：\n键盘（←）：运行\n键盘（↓）：记录\n键盘（→）：停止";
inline constexpr const char* kHotKeysVaroOnlyLine = "\n（当前桌面不允许全局快捷键，只在本程序窗口内有效）";
inline constexpr const char* kHotKeysOffText = "已经关闭快捷键模式。";

// 32796 on g_DisplayRecord (state 3 only).
void OnPeakSearchCommand();
// 32798 (1) and 32799 (0).
void OnUnitCommand(int microAmps);
// 32802 (element 0) and 32803 (element 1).
void OnDefaultModeCommand(int element);
std::string DefaultModeMenuText(int element);
// 32806.
void OnDualPeakCommand();
// 32807.
void OnShowAllCommand();
// 32816.
void OnSelfTestCommand();
// 32817: opens the debug dialog through g_ShellHooks.openDebugDialog.
void OnDebugCommand();
// 32819..32825.
void OnElementPresetCommand(int id);
// 32826 on the frame's m_bHotKeyMode.
void OnHotKeyModeCommand(int& hotKeyMode);
// A registered hot key was pressed.
void OnHotKey(int id);

// The update rules of the commands above: enabled, and the check mark (false for commands
// without one).
bool EvalCommandEnabled(int id);
bool EvalCommandChecked(int id, int hotKeyMode = 0);
bool EvalCommandCheckable(int id);

#pragma once
// The debug and calibration dialog's logic (dialog 104): the test groups' run and stop
// buttons, the raw-reading timers, the origin and range selections and the range test's
// result list. Headless: the widget (instrument/ui/debug_dialog) shows the state and
// forwards clicks. The frames go out through the control panel (g_pControl).
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Control ids of dialog 104.
enum DebugControl {
    kDbgOk = 1,
    kDbgCancel = 2,
    kDbgOriginRun = 1032,
    kDbgOriginStop = 1033,
    kDbgRangeRun = 1034,
    kDbgRangeStop = 1035,
    kDbgCompRun = 1044,
    kDbgCompStop = 1045,
    kDbgZeroRun = 1046,
    kDbgZeroStop = 1047,
    kDbgRateRun = 1048,
    kDbgRateStop = 1049,
    kDbgNoiseRun = 1050,
    kDbgNoiseStop = 1051,
    kDbgSelfRun = 1052,
    kDbgSelfStop = 1053,
    kDbgDerivRun = 1054,
    kDbgDerivStop = 1055,
    kDbgIoRun = 1056,
    kDbgIoStop = 1057,
    kDbgVibrator = 1058,
    kDbg500Run = 1059,
    kDbg500Stop = 1060,
    kDbgOriginCombo = 1140,
    kDbgZeroText = 1141,
    kDbgRateText = 1142,
    kDbgResultList = 1143,
    kDbgRangeCombo = 1144,
    kDbg500Text = 1145,
    kDbgHiddenLabel = 1154,
};

inline constexpr std::array<int, 10> kDebugRunButtons = {1034, 1032, 1044, 1046, 1048,
                                                         1050, 1052, 1054, 1056, 1059};
inline constexpr std::array<int, 10> kDebugStopButtons = {1035, 1033, 1045, 1047, 1049,
                                                          1051, 1053, 1055, 1057, 1060};

// Window timers of the raw-reading tests and their period.
inline constexpr int kDbgTimerZero = 1001;
inline constexpr int kDbgTimerRate = 1002;
inline constexpr int kDbgTimer500 = 1003;
inline constexpr int kDbgTimerPeriodMs = 200;

// The stop button that a running test leaves enabled; 0 for a code without one.
int DebugStopButtonOf(int testCode);
// The result list's new height after a double click (it keeps its position and width).
int RangeListHeightAfterDoubleClick(int height);
// The live origin of the origin combo's selection 0, 1, 2 (-3904, 0, 3904 mV).
int DebugOriginOf(int selection);

class CDebugModel {
public:
    CDebugModel();
    ~CDebugModel();
    CDebugModel(const CDebugModel&) = delete;
    CDebugModel& operator=(const CDebugModel&) = delete;

    // The window exists: becomes the open dialog and puts the instrument into test mode
    // (frame 55 AA 13 01 CC).
    void OnInitDialog();
    // The window goes ("确定", "退出"): its timers stop, the dialog is no longer open.
    void OnDestroy();
    bool HasWindow() const { return m_open; }

    // A run or stop button (ids of the two tables and the vibrator).
    void OnButton(int id);
    void BeginTestButtons(int testCode);
    // The test-finished hook: no test pending, run buttons on, stop buttons off.
    void EndTestButtons();
    // "量程%d-----" with the live range, then text, into the result list.
    void AddRangeLine(const std::string& text);
    // Window timer 1001, 1002 or 1003: the raw reading into its result text.
    void OnTimer(int timerId);
    void OnOriginSelect(int selection);
    void OnRangeSelect(int selection);

    bool IsEnabled(int id) const;
    // Result texts 1141, 1142 and 1145 ("测试结果" until a reading is shown).
    const std::string& ResultText(int id) const;
    const std::vector<std::string>& RangeLines() const { return m_RangeLines; }
    bool TimerRunning(int timerId) const;

    // Face: a button, a text or the list changed.
    std::function<void()> onChanged;

private:
    void StartWindowTimer(int timerId);
    void KillWindowTimer(int timerId);
    void Changed();

    std::map<int, bool> m_Enabled;
    std::map<int, std::string> m_Texts;
    std::map<int, int> m_Timers;  // window timer id -> timer service id
    std::vector<std::string> m_RangeLines;
    bool m_open = false;
};

// The open debug dialog's logic; null while no dialog window exists.
CDebugModel* OpenDebugModel();

/*
 * Keeps the debug dialog's button, text and list state and turns its clicks into test frames sent
 * through the control panel. A run button disables every run and stop button except its own stop,
 * then either sends a test code or starts a full acquisition test. Origin, zero, rate, 500 and IO
 * tests are stopped here with code 11, and their buttons come back at once. The other stops go
 * through the panel's stop handshake, and their buttons come back only when the test-finished hook
 * runs. Opening the dialog sets g_pOpenDebug and installs the hooks that send range-test results
 * and completion back to it.
 */
#include "instrument/debug.h"

#include <cstdio>

#include "instrument/control.h"
#include "instrument/frames.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/tables.h"
#include "platform/timer.h"

namespace {

// Set between OnInitDialog and OnDestroy; the hooks reach a dialog only through this pointer, so a
// closed dialog receives no calls.
CDebugModel* g_pOpenDebug = nullptr;

const char* const kResultText = "测试结果";

// Stop buttons that end a full acquisition run: the stop handshake, whose acknowledgement
// ends the test.
bool IsRunStop(int id)
{
    // The origin, zero, rate, 500 and IO stops are not among these: OnButton ends their tests
    // itself with code 11 and no handshake.
    return id == kDbgRangeStop || id == kDbgCompStop || id == kDbgNoiseStop ||
           id == kDbgSelfStop || id == kDbgDerivStop;
}

// Runs on every OnInitDialog and replaces the same three hooks; the lambdas capture nothing and
// look up the open model on each call.
void InstallDebugHooks()
{
    g_InstrumentHooks.evaluateRangeTest = [] { g_Processor.EvaluateRangeTest(); };
    g_InstrumentHooks.testFinished = [](int) {
        if (CDebugModel* d = OpenDebugModel())
            d->EndTestButtons();
        else
            // The dialog was closed during its test: later runs of the control pane must
            // not be taken for that test.
            g_Processor.m_TestCode = 0;
    };
    g_ModelHooks.addRangeLine = [](const std::string& text) {
        if (CDebugModel* d = OpenDebugModel()) d->AddRangeLine(text);
    };
}

}  // namespace

// Codes 101 to 108, 110 and 112 have a stop button; any other code, such as 109 or 100, gives 0,
// so BeginTestButtons leaves every stop button disabled.
int DebugStopButtonOf(int testCode)
{
    switch (testCode) {
    case 101: return kDbgRangeStop;
    case 102: return kDbgOriginStop;
    case 103: return kDbgCompStop;
    case 104: return kDbgZeroStop;
    case 105: return kDbgRateStop;
    case 106: return kDbgNoiseStop;
    case 107: return kDbgSelfStop;
    case 108: return kDbgDerivStop;
    case 110: return kDbg500Stop;
    case 112: return kDbgIoStop;
    default: return 0;
    }
}

// Toggles between a short and a tall list: 40 becomes 320, and 320 becomes 40 again; any height of
// 100 or more is taken as the tall state.
int RangeListHeightAfterDoubleClick(int height) { return height >= 100 ? height / 8 : height * 8; }

int DebugOriginOf(int selection)
{
    switch (selection) {
    case 0: return -3904;
    case 1: return 0;
    default: return 3904;
    }
}

CDebugModel* OpenDebugModel() { return g_pOpenDebug; }

CDebugModel::CDebugModel()
{
    // At first every run and stop button and the vibrator are enabled; the first run pressed
    // narrows this through BeginTestButtons.
    for (int id : kDebugRunButtons) m_Enabled[id] = true;
    for (int id : kDebugStopButtons) m_Enabled[id] = true;
    m_Enabled[kDbgVibrator] = true;
    for (int id : {kDbgZeroText, kDbgRateText, kDbg500Text}) m_Texts[id] = kResultText;
}

// Destruction also stops the timers and clears g_pOpenDebug, so neither a timer callback nor a
// hook is left holding this object.
CDebugModel::~CDebugModel() { OnDestroy(); }

void CDebugModel::OnInitDialog()
{
    m_open = true;
    g_pOpenDebug = this;
    g_DebugDialogOpen = 1;
    InstallDebugHooks();
    if (g_pControl) g_pControl->SendTestCommand(100);
}

void CDebugModel::OnDestroy()
{
    for (int id : {kDbgTimerZero, kDbgTimerRate, kDbgTimer500}) KillWindowTimer(id);
    // Only the model that is currently open clears the globals, so destroying another model leaves
    // the open dialog registered.
    if (g_pOpenDebug == this) {
        g_pOpenDebug = nullptr;
        g_DebugDialogOpen = 0;
    }
    m_open = false;
}

void CDebugModel::BeginTestButtons(int testCode)
{
    for (int id : kDebugRunButtons) m_Enabled[id] = false;
    for (int id : kDebugStopButtons) m_Enabled[id] = false;
    if (int stop = DebugStopButtonOf(testCode)) m_Enabled[stop] = true;
    Changed();
}

void CDebugModel::EndTestButtons()
{
    // The pending test is cleared here when the dialog is open, and in the hook's other branch
    // when it has closed.
    g_Processor.m_TestCode = 0;
    for (int id : kDebugRunButtons) m_Enabled[id] = true;
    for (int id : kDebugStopButtons) m_Enabled[id] = false;
    Changed();
}

void CDebugModel::OnButton(int id)
{
    CControl* c = g_pControl;
    auto sendTest = [c](int code) {
        if (c) c->SendTestCommand(code);
    };
    auto startTest = [c](int code) {
        if (c) c->StartTest(code);
    };
    switch (id) {
    case kDbgRangeRun:
        BeginTestButtons(101);
        startTest(101);
        // Cleared after StartTest returns, so readings that arrive later for this run build up
        // from an empty list.
        g_RangeTestReadings.clear();
        break;
    case kDbgOriginRun:
        BeginTestButtons(102);
        sendTest(102);
        break;
    case kDbgCompRun:
        BeginTestButtons(103);
        startTest(103);
        break;
    case kDbgZeroRun:
        BeginTestButtons(104);
        sendTest(104);
        StartWindowTimer(kDbgTimerZero);
        break;
    case kDbgRateRun:
        BeginTestButtons(105);
        sendTest(105);
        StartWindowTimer(kDbgTimerRate);
        break;
    case kDbgNoiseRun:
        BeginTestButtons(106);
        startTest(106);
        break;
    case kDbgSelfRun:
        BeginTestButtons(107);
        startTest(107);
        break;
    case kDbgDerivRun:
        // Forces range 4 and sends the range frame before the test starts, so the derivative test
        // always runs on that range.
        g_Processor.m_Live.range = 4;
        if (c) c->SendCommand(kCaseRange);
        BeginTestButtons(108);
        startTest(108);
        break;
    case kDbgIoRun:
        BeginTestButtons(112);
        sendTest(112);
        break;
    case kDbg500Run:
        BeginTestButtons(110);
        sendTest(110);
        StartWindowTimer(kDbgTimer500);
        break;
    case kDbgVibrator:
        sendTest(109);
        break;
    case kDbgOriginStop:
    case kDbgIoStop:
        EndTestButtons();
        // The buttons come back before code 11 is sent, and nothing waits for an answer.
        sendTest(11);
        break;
    case kDbgZeroStop:
        EndTestButtons();
        KillWindowTimer(kDbgTimerZero);
        sendTest(11);
        break;
    case kDbgRateStop:
        EndTestButtons();
        KillWindowTimer(kDbgTimerRate);
        sendTest(11);
        break;
    case kDbg500Stop:
        EndTestButtons();
        KillWindowTimer(kDbgTimer500);
        sendTest(11);
        break;
    default:
        // The buttons stay disabled until the test-finished hook calls EndTestButtons; without a
        // control panel nothing is sent and they stay disabled.
        if (IsRunStop(id) && c) c->OnStop();
        break;
    }
}

void CDebugModel::AddRangeLine(const std::string& text)
{
    char head[32];
    std::snprintf(head, sizeof head, "量程%d-----", g_Processor.m_Live.range);
    m_RangeLines.push_back(head + text);
    Changed();
}

void CDebugModel::OnTimer(int timerId)
{
    // Only the three raw-reading timers map to a text; any other id returns without a change
    // notification.
    int text = 0;
    switch (timerId) {
    case kDbgTimerZero: text = kDbgZeroText; break;
    case kDbgTimerRate: text = kDbgRateText; break;
    case kDbgTimer500: text = kDbg500Text; break;
    default: return;
    }
    m_Texts[text] = std::to_string(g_Processor.m_RawReading);
    Changed();
}

void CDebugModel::OnOriginSelect(int selection)
{
    // Any other selection, such as -1 for no selection, leaves the origin unchanged and sends
    // nothing.
    if (selection < 0 || selection > 2) return;
    g_Processor.m_Live.origin = DebugOriginOf(selection);
    g_Processor.RedrawLiveView();
    if (g_pControl) g_pControl->SendCommand(kCaseOrigin);
}

void CDebugModel::OnRangeSelect(int selection)
{
    // Selections 0 to 22 become ranges 1 to 23, the bounds ClampParamSet keeps; for example,
    // selection 3 sends range 4.
    if (selection < 0 || selection > 22) return;
    g_Processor.m_Live.range = selection + 1;
    g_Processor.RedrawLiveView();
    if (g_pControl) g_pControl->SendCommand(kCaseRange);
}

bool CDebugModel::IsEnabled(int id) const
{
    auto it = m_Enabled.find(id);
    // An id that was never set counts as disabled.
    return it != m_Enabled.end() && it->second;
}

const std::string& CDebugModel::ResultText(int id) const
{
    // Unknown ids give an empty string; it is static because the result is returned by reference.
    static const std::string none;
    auto it = m_Texts.find(id);
    return it != m_Texts.end() ? it->second : none;
}

bool CDebugModel::TimerRunning(int timerId) const { return m_Timers.count(timerId) != 0; }

void CDebugModel::StartWindowTimer(int timerId)
{
    // A window timer started again keeps its one id, as SetTimer replaces it.
    KillWindowTimer(timerId);
    // The callback captures this; OnDestroy, which the destructor also calls, stops every timer
    // before the model goes.
    m_Timers[timerId] = Timers().Start(kDbgTimerPeriodMs, [this, timerId] { OnTimer(timerId); });
}

void CDebugModel::KillWindowTimer(int timerId)
{
    auto it = m_Timers.find(timerId);
    if (it == m_Timers.end()) return;
    Timers().Stop(it->second);
    m_Timers.erase(it);
}

void CDebugModel::Changed()
{
    if (onChanged) onChanged();
}

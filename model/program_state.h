#pragma once
// Program-wide state that the model reads and later layers drive. Plain data, no widgets.
#include <functional>
#include <string>

#include "platform/text.h"

// Acquisition engine: the scan being received and the ring of the last ten scans.
extern int g_Scan[2000];
extern int g_ScanRing[10][2000];
// The end-of-scan word takes point 0's place in g_Scan (the live dot shows it there) until the
// next scan's first sample; meanwhile g_EndWordInPoint0 is 1 and g_ScanPoint0 keeps the point
// it displaced.
extern int g_EndWordInPoint0;
extern int g_ScanPoint0;
// g_Scan as its scan was received, point 0 included: what the live evaluation and its marks
// read. Valid until the next call.
const int* ReceivedScan();
extern int g_SampleCount;    // -1 at start and after each start of a run
extern int g_ScanComplete;
extern int g_SampleSeen;
extern int g_StopAfterScan;
extern int g_StopRequest;
extern int g_Cmd8Request;
extern int g_Cmd9Request;
extern int g_ContinueRequest;
extern int g_StripRequest;
extern int g_TickCount;
extern int g_StopPending;
extern int g_StartAcked;
extern int g_StopAcked;
extern int g_DisplayTimer;
extern int g_TickTimer;
extern int g_PumpTimer;
extern int g_StopRetryTimer;
extern int g_StartRetryTimer;

// The curve as evaluated (reversed for test methods 1 and 3); points 0..500 are used.
extern int g_EvalCurve[2000];

extern int g_Port;           // 1-based index into the port list, 0 none
extern int g_DualPeakMode;
extern int g_DualPeakSel;
extern int g_ShowAllCurves;  // 1 at start
extern int g_PeakPickMode;
// 1 while the debug and calibration dialog has a window (the range test lists only then).
extern int g_DebugDialogOpen;

// Flags that the main frame carries and the model and engine read.
struct FrameState {
    int m_bMicroAmps = 1;  // unit flag of the evaluations: 1 μA, otherwise nA
    int m_nModeDialogTarget = 0;
    int m_nPresetMenuElement = 0;
    int m_bRestoreElementRange = 0;
    int m_nDisplayedIndex = -1;
    int m_bMovingWindow = 0;
    int m_bResizingWindow = 0;
};
extern FrameState g_Frame;

// Calls from the model into later layers; each stays a no-op until that layer installs it.
struct ModelHooks {
    std::function<void()> redrawLiveView;
    std::function<void()> redrawLiveCurve;
    std::function<void()> drawCurveBuffered;
    std::function<void()> displayTick;      // 30 ms display timer procedure
    std::function<void()> refreshParBar;    // after a preset slot was saved
    // Asks for a preset name (modal); false when the operator cancelled.
    std::function<bool(Text& name)> askPresetName;
    // Range test: one result line for the debug dialog's list (CDebugDialog::AddRangeLine).
    std::function<void(const std::string& text)> addRangeLine;
};
extern ModelHooks g_ModelHooks;

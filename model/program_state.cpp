/*
 * Defines the program-wide state declared in the header. The timer ids start at -1, the value the
 * processor treats as no timer running.
 */
#include "model/program_state.h"

#include <algorithm>
#include <iterator>

int g_Scan[2000] = {};
int g_ScanRing[10][2000] = {};
int g_EndWordInPoint0 = 0;
int g_ScanPoint0 = 0;
int g_SampleCount = -1;
int g_ScanComplete = 0;
int g_SampleSeen = 0;
int g_StopAfterScan = 0;
int g_StopRequest = 0;
int g_Cmd8Request = 0;
int g_Cmd9Request = 0;
int g_ContinueRequest = 0;
int g_StripRequest = 0;
int g_TickCount = 0;
int g_StopPending = 0;
int g_StartAcked = 1;  // 1: no acknowledgement awaited
int g_StopAcked = 1;
int g_DisplayTimer = -1;
int g_TickTimer = -1;
int g_PumpTimer = -1;
int g_StopRetryTimer = -1;
int g_StartRetryTimer = -1;

int g_EvalCurve[2000] = {};

const int* ReceivedScan()
{
    if (g_EndWordInPoint0 != 1) return g_Scan;
    // This is one static buffer that each call overwrites, so a pointer from an earlier call sees
    // the later copy.
    static int scan[std::size(g_Scan)];
    std::copy(std::begin(g_Scan), std::end(g_Scan), scan);
    // Puts back the point that the end word displaced.
    scan[0] = g_ScanPoint0;
    return scan;
}

int g_Port = 0;
int g_DualPeakMode = 0;
int g_DualPeakSel = 0;
int g_ShowAllCurves = 1;
int g_PeakPickMode = 0;
int g_DebugDialogOpen = 0;

FrameState g_Frame;
ModelHooks g_ModelHooks;

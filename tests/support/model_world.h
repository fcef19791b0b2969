#pragma once
// Puts the model's program-wide data back to its start values between tests and benchmark runs.
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"

inline void ResetModelWorld()
{
    g_Processor = CCurveProcessor();
    g_Records.clear();
    g_CurrentRecord = nullptr;
    g_DisplayRecord = CRecord();
    g_Frame = FrameState();
    g_DualPeakMode = 0;
    g_DualPeakSel = 0;
    g_PeakPickMode = 0;
}

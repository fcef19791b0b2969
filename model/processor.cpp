/*
 * Defines the single processor and the program folder path. The constructor gives the processor
 * its starting parameters, element slots, eleven presets and measure windows, and clears the
 * request flags. StartAcquisition begins a live run with its 30 ms display timer. Drawing goes
 * through the model hooks, each doing nothing until installed.
 */
#include "model/processor.h"

#include <cstdio>

#include "model/program_state.h"
#include "platform/timer.h"

CCurveProcessor g_Processor;
std::string g_AppDir;

CCurveProcessor::CCurveProcessor()
{
    // The in-class initializers give the starting values; these are the ones that come from
    // the set-up operations.
    SetDefaultParams(m_Live);
    // Must follow SetDefaultParams, which fills m_Element; before that call the copy would take
    // the in-class values.
    m_Current = m_Element[0];
    // The presets are appended, so this runs once here; a second call would grow the list past 11
    // slots.
    BuildBuiltinPresets();
    for (MeasureWindow& w : m_Window) w = MeasureWindow{0, 100, 0, 0};

    g_TickCount = 0;
    g_ContinueRequest = 0;
    g_StopRequest = 0;
    g_Cmd8Request = 0;
    g_Cmd9Request = 0;
    g_StopPending = 0;
    g_StripRequest = 0;
}

void CCurveProcessor::SetDefaultParams(ParamSet& params)
{
    params.origin = -480;
    params.range = 5;
    params.compensation = 0;
    params.method = 0;
    params.workMode = 0;
    params.scanVoltage = 500;
    params.scanRate = 250;
    params.interval = 5;
    params.name = "-";

    m_Element[0].enabled = 1;
    m_Element[0].name = "-";
    m_Element[0].index = 0;
    m_Element[1].enabled = 0;
    m_Element[1].name = "-";
    m_Element[1].index = 1;
}

void CCurveProcessor::BuildBuiltinPresets()
{
    struct Builtin {
        const char* name;
        int origin, range, method, workMode, scanVoltage;
    };
    static const Builtin kBuiltins[6] = {
        {"镉", -512, 7, 0, 0, 500},   {"铅", -320, 10, 0, 2, 500},
        {"钼", -96, 7, 0, 0, 500},    {"钨", -480, 7, 0, 2, 500},
        {"钨钼", -256, 7, 0, 2, 800}, {"蒽醌", -960, 7, 1, 2, 800},
    };
    // Slots 6..10 get the default parameters and the names "-07".."-11" (slot 6 gives "-07").
    for (int slot = 0; slot < 11; ++slot) {
        ParamSet p;
        if (slot < 6) {
            const Builtin& b = kBuiltins[slot];
            p = ParamSet{b.origin, b.range, 0, b.method, b.workMode, b.scanVoltage, 250, 5, b.name};
        } else {
            char name[16];
            std::snprintf(name, sizeof name, "-%02d", slot + 1);
            p = ParamSet{-480, 5, 0, 0, 0, 500, 250, 5, name};
        }
        m_Presets.push_back(p);
    }
}

void CCurveProcessor::StartAcquisition()
{
    g_TickCount = 0;
    g_SampleCount = -1;
    m_State = 1;
    g_ScanComplete = 0;
    m_DisplayTick = 0;
    m_RingNext = 0;
    m_RingLast = -1;
    g_StopAfterScan = 0;

    // A timer left from an earlier run would tick twice as often.
    if (g_DisplayTimer != -1) {
        Timers().Stop(g_DisplayTimer);
        g_DisplayTimer = -1;
    }
    // The lambda looks the hook up on each tick, so a hook installed after the start still runs.
    g_DisplayTimer = Timers().Start(30, [] {
        if (g_ModelHooks.displayTick) g_ModelHooks.displayTick();
    });

    RedrawLiveView();
}

void CCurveProcessor::RedrawLiveView()
{
    if (g_ModelHooks.redrawLiveView) g_ModelHooks.redrawLiveView();
}

void CCurveProcessor::RedrawLiveCurve()
{
    if (g_ModelHooks.redrawLiveCurve) g_ModelHooks.redrawLiveCurve();
}

void CCurveProcessor::DrawCurveBuffered()
{
    if (g_ModelHooks.drawCurveBuffered) g_ModelHooks.drawCurveBuffered();
}

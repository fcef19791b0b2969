/*
 * Keeps the curve view and information pane registered by RegisterDisplayPanes and routes the
 * model's and instrument's redraw hooks to them. Each redraw skips a pane that is still null, so
 * the hooks may fire before registration or with only one pane. Record and live redraws refresh
 * parameters, object names and measurement, while curve-only redraws skip the texts.
 */
#include "shell/display.h"

#include "instrument/engine.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "shell/curve_view.h"
#include "shell/info_pane.h"

namespace {
CVaroView* g_view = nullptr;
CInfo* g_info = nullptr;
}  // namespace

void RegisterDisplayPanes(CVaroView* view, CInfo* info)
{
    g_view = view;
    g_info = info;
}

CVaroView* CurveView() { return g_view; }
CInfo* InfoPane() { return g_info; }

void RedrawLiveView()
{
    if (g_view) g_view->ShowLive();
    if (g_info) {
        g_info->ShowParameters();
        g_info->ShowObjectNames();
        g_info->ShowMeasurement();
    }
}

void RedrawLiveCurve()
{
    if (g_view) g_view->ShowLive();
    if (g_info) g_info->ShowMeasurement();
}

void DrawCurveBuffered()
{
    if (g_view) g_view->ShowLive();
}

void DrawRecordToView()
{
    if (g_view) g_view->ShowRecord();
    if (g_info) {
        g_info->ShowParameters();
        g_info->ShowObjectNames();
        g_info->ShowMeasurement();
    }
}

void RedrawCurves()
{
    // State 3 shows g_DisplayRecord; any other state goes through the processor's live redraw.
    if (g_Processor.m_State == 3)
        DrawRecordToView();
    else
        g_Processor.RedrawLiveView();
}

void InstallDisplayHooks()
{
    g_ModelHooks.redrawLiveView = RedrawLiveView;
    g_ModelHooks.redrawLiveCurve = RedrawLiveCurve;
    g_ModelHooks.drawCurveBuffered = DrawCurveBuffered;
    InstallEngine();  // the display tick: advances m_DisplayTick, then DrawCurveBuffered
    g_InstrumentHooks.drawDisplayRecord = DrawRecordToView;
    g_InstrumentHooks.redrawCurves = RedrawCurves;
}

#pragma once
// Redraw entry points of the curve pane and the information pane, installed into the
// model's and the engine's hooks. They reach the two panes that the main frame created
// (or that a test registered).
class CVaroView;
class CInfo;

void RegisterDisplayPanes(CVaroView* view, CInfo* info);
CVaroView* CurveView();
CInfo* InfoPane();

// CCurveProcessor::RedrawLiveView: curve pane, then parameters, object names, measurement.
void RedrawLiveView();
// CCurveProcessor::RedrawLiveCurve: curve pane and the measurement text.
void RedrawLiveCurve();
// CCurveProcessor::DrawCurveBuffered: the curve pane only (display timer).
void DrawCurveBuffered();
// CRecord::DrawToView on g_DisplayRecord: the record and all three texts.
void DrawRecordToView();
// CMainFrame::RedrawCurves: the stored record in state 3, the live view otherwise.
void RedrawCurves();

// Installs the functions above into g_ModelHooks and g_InstrumentHooks, and the engine's
// display tick.
void InstallDisplayHooks();

#pragma once
// The evaluation and mode commands on the main frame: their widgets (mode dialog, dual-peak
// selector, hot keys, the self-test picture) and Ctrl+P for the curve view.
void InstallEvaluationCommands();

// The pane of the frame that was focused last (MFC's active view); null before any.
class QWidget;
QWidget* ActivePane();

#pragma once
// Command 32817's opener: the instrument layer's debug and calibration dialog beside the
// frame's curve view, kept in CMainFrame::m_pDebugDialog.
void InstallDebugDialogHook();

#pragma once
// Calls from the acquisition side into the panes of later layers (result pane, curve pane,
// parameter-set bar, dialogs). The shell and the result pane install what they do; until
// then each default does only what the instrument and the stored state need.
#include <functional>

struct InstrumentHooks {
    // Result pane: one scan row for m_Current (called once per row).
    std::function<void()> appendScanResult;
    // Result pane: empties the two lists of the current measurement.
    std::function<void()> clearScanLists;
    // Result pane: the row of the last record of g_Records.
    std::function<void()> appendLastResult;
    // Result pane: selects the current element's preset and downloads the settings.
    // Default: DefaultSelectElementPreset (control.h).
    std::function<void()> selectElementPreset;
    // Result pane: sets its element radio to the index and applies the element switch.
    std::function<void(int radio)> applyElementSwitch;
    // Result pane "+": the solution number goes up by one. Default: m_SolutionNumber + 1.
    std::function<void()> numberPlus;
    // Result pane: element radios enabled (idle) or disabled.
    std::function<void(bool enabled)> enableElementRadios;
    // Standard series dialog, when its window is open: marks the current positions.
    std::function<void()> markSeriesPositions;
    // Curve pane: draws g_DisplayRecord (CRecord::DrawToView).
    std::function<void()> drawDisplayRecord;
    // Main frame: redraws the curve pane for the current state.
    std::function<void()> redrawCurves;
    // Range test evaluation at the end of each scan (does its work only for test code 101).
    std::function<void()> evaluateRangeTest;
    // Debug dialog, when its window exists: a test with this code has finished.
    std::function<void(int code)> testFinished;
    // Settings button: opens the settings window, or closes it when it is open.
    std::function<void()> toggleSettings;
    // True while the settings window is open.
    std::function<bool()> settingsOpen;
    // Settings window open: redisplays (and redraws) one row.
    std::function<void(int row)> settingsShowRow;
    // Settings window open: redisplays all rows and, while idle, sends them.
    std::function<void()> settingsRefreshAll;
    // Control pane face: button looks or the range display changed.
    std::function<void()> controlChanged;
};
extern InstrumentHooks g_InstrumentHooks;

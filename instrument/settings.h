#pragma once
// The eight instrument settings as the settings dialog steps them: one row per setting group,
// each with its range, step and display format. Headless; the dialog (instrument/ui) shows
// the texts and forwards the arrow clicks.
#include <functional>
#include <string>

#include "model/processor.h"

struct SettingRowRange {
    const char* caption;  // caption label text
    int min;
    int max;
    int step;
    int ctrlStep;  // step while Ctrl is held
};
extern const SettingRowRange kSettingRows[8];

// The field of a row (0 range .. 7 work mode); null outside 0..7.
int* SettingField(ParamSet& params, int row);
// The value text of a row: "%d", "%d (mV)", "%d (mV/s)", "%d (s)" or the method / work-mode
// name; "" outside 0..7.
std::string SettingValueText(const ParamSet& params, int row);
// One arrow step with wrap-around; false (value unchanged) when a stored value outside the
// range would stay outside it.
bool StepSettingValue(ParamSet& params, int row, bool up, bool ctrl);

class CSettingsModel {
public:
    // The value label of a row shows this text.
    std::function<void(int row, const std::string& text)> onShowValue;

    // Shows a row's value, then redraws the curves (another row only redraws).
    void ShowValue(int row);
    // Sends a row's setting group through the control panel.
    void SendRow(int row);
    // All rows shown; while idle all rows sent, 0 to 7.
    void RefreshAllSettings();
    // Arrow handlers: only while idle; the changed row is shown and sent.
    void OnRowDown(int row, bool ctrl = false);
    void OnRowUp(int row, bool ctrl = false);

private:
    void Step(int row, bool up, bool ctrl);
};

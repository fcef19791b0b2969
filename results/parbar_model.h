#pragma once
// The parameter-set bar without its widgets: ten buttons for the user sets (slots 0..9 of
// m_Presets), their captions, selection marks and tooltip texts, and what pressing one does.
#include <functional>
#include <string>

struct ParamSet;

inline constexpr int kParButtons = 10;
inline constexpr int kParButtonWidth = 70;
inline constexpr int kParButtonHeight = 35;

// Tooltip text of a set (values outside the name tables show an empty name).
std::string ParamSetTooltip(const ParamSet& set);

class ParBarModel {
public:
    // The first initial update (later calls do nothing): buttons refreshed, the ready flag
    // set, the current element's set selected in automatic series measurement, and the
    // elements' ranges taken from their assigned sets. False when it had run before.
    bool FirstInitialUpdate();
    // Clears every mark and takes captions and tooltip texts from m_Presets.
    void RefreshButtons();
    // Pressing button 1001 + k; indexes outside 0..9 and a running acquisition do nothing.
    void SelectParamSet(int k);
    // Passes the live setting on: information pane, settings dialog or instrument, range.
    void ApplyLiveSettings();

    bool Ready() const { return m_Ready; }
    int Selected(int k) const { return Valid(k) ? m_Selected[k] : 0; }
    const std::string& Caption(int k) const { return m_Captions[Valid(k) ? k : 0]; }
    const std::string& Tooltip(int k) const { return m_Tips[Valid(k) ? k : 0]; }
    // The index of the marked button, -1 when none is marked.
    int SelectedIndex() const;

    // Shows a change of marks, captions or tooltips.
    std::function<void()> onChange;
    // The information pane's parameter line (CInfo::ShowParameters).
    std::function<void()> showInfoParameters;

    // Back to the state before the first initial update (tests).
    void Reset() { *this = ParBarModel(); }

private:
    static bool Valid(int k) { return k >= 0 && k < kParButtons; }
    void Changed() { if (onChange) onChange(); }
    bool m_Ready = false;
    int m_Selected[kParButtons] = {};
    std::string m_Captions[kParButtons];
    std::string m_Tips[kParButtons];
};

extern ParBarModel g_ParBar;

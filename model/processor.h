#pragma once
// The one processing object that holds the working state of the current work.
#include <string>
#include <vector>

#include "platform/text.h"

struct ParamSet {
    int origin = 0;       // mV
    int range = 0;        // range step 1..23
    int compensation = 0; // -127..127
    int method = 0;       // 0..3
    int workMode = 0;     // 0..2
    int scanVoltage = 0;  // mV
    int scanRate = 0;     // mV/s
    int interval = 0;     // s
    Text name;
    bool operator==(const ParamSet&) const = default;
};

struct ElementSlot {
    int enabled = 0;
    Text name;
    int index = 0;
    bool operator==(const ElementSlot&) const = default;
};

struct MeasureWindow {
    int start = 0;
    int width = 0;
    int evaluated = 0;
    int mode = 0;
    bool operator==(const MeasureWindow&) const = default;
};

struct PeakBox {
    int first = 0;
    int second = 0;
    bool operator==(const PeakBox&) const = default;
};

class CCurveProcessor {
public:
    CCurveProcessor();
    virtual ~CCurveProcessor() = default;

    void SetDefaultParams(ParamSet& params);
    void BuildBuiltinPresets();
    void StartAcquisition();

    // Live evaluation of the scan just received.
    void EvaluateCurrentPeak();
    // Range test, at every end of scan: while the test code is 101 and the debug dialog is
    // open, keeps the scan's peak value and lists it for the live range.
    void EvaluateRangeTest();

    // Drawing entry points; the shell installs what they do (model hooks).
    void RedrawLiveView();
    void RedrawLiveCurve();
    void DrawCurveBuffered();

    // State files. Writers return false when the file could not be written; the old file
    // then stays as it was.
    int SavePresetSlot(int n);
    void LoadPresets();
    bool SaveDefaultPreset();
    bool SaveStandardSeries();
    void LoadStandardSeries();
    bool SaveDefaults();
    void LoadDefaults();
    bool SaveWorkFile();
    bool SaveWorkBackup();
    void LoadWorkFile();

    double m_RangeTestValue = 0;
    Text m_RangeTestUnit;
    int m_TestCode = 0;
    int m_RawReading = 0;
    int m_ElementRange[2] = {0, 0};
    int m_UnitPref = 1;
    int m_AutoNumber = 0;
    int m_SolutionNumber = 0;
    int m_AutoSeries = 0;
    int m_SolutionType = 0;
    double m_Series[2][20] = {};
    Text m_SeriesUnit[2];
    int m_SeriesPos[2] = {0, 0};
    int m_Idle = 1;
    int m_RecordTarget = 2;
    int m_RecordedCount = 0;
    int m_RingNext = 0;
    int m_RingLast = 0;
    int m_DisplayTick = 0;
    int m_ScanActive = 0;
    std::vector<ParamSet> m_Presets;  // 11 slots
    int m_State = 0;                  // 0 idle, 1 running, 2 recording, 3 viewing a record
    ParamSet m_Live;
    ElementSlot m_Current;
    ElementSlot m_Element[2];
    int m_ElementPreset[2] = {-1, -1};
    int m_DebugCtrlHeld = 0;
    MeasureWindow m_Window[2];
    int m_MaxIndex[2] = {0, 0};
    int m_MinIndex[2] = {0, 0};
    double m_TangentSlope[2] = {0, 0};
    double m_TangentIntercept[2] = {0, 0};
    double m_PeakPotential[2] = {0, 0};
    double m_PeakValue[2] = {0, 0};
    Text m_PeakUnit[2];
    int m_Derivative[2] = {60, 60};
};

extern CCurveProcessor g_Processor;

// The program directory: prefix of every state file (no trailing slash).
extern std::string g_AppDir;

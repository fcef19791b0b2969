#pragma once
// One stored measurement.
#include <memory>
#include <vector>

#include "model/processor.h"

class ArchiveReader;
class ArchiveWriter;

constexpr int kCurveSize = 2000;
constexpr int kMaxFrames = 10;

class CRecord {
public:
    CRecord();  // every field starts at zero
    virtual ~CRecord() = default;

    void Fill();
    void CopyFrom(const CRecord& src);
    void Serialize(ArchiveWriter& ar) const;
    void Serialize(ArchiveReader& ar);  // throws ArchiveError

    void EvaluatePeak();
    void FindPeaks();
    void EvaluatePeakBox(int first, int end);

    MeasureWindow m_Window;
    int m_MaxIndex[2] = {0, 0};
    int m_MinIndex[2] = {0, 0};
    double m_TangentSlope[2] = {0, 0};
    double m_TangentIntercept[2] = {0, 0};
    double m_PeakPotential = 0;
    double m_PeakValue = 0;
    Text m_PeakUnit;
    double m_Concentration = 0;
    Text m_ConcUnit;
    ElementSlot m_Element;
    int m_Number = 0;
    int m_SolutionType = 0;
    Text m_Id;
    int m_FrameCount = 0;
    ParamSet m_Params;
    int m_Curve[kCurveSize] = {};
    int m_Frames[kMaxFrames][kCurveSize] = {};
    std::vector<PeakBox> m_PeakBoxes;
    int m_PickX = 0;
    int m_PickMode = 0;
    std::vector<PeakBox> m_PeakMarks;
};

// All records of the current work, in creation (or file) order; the array owns them.
extern std::vector<std::unique_ptr<CRecord>> g_Records;
// The record created or selected last (points into g_Records), or null.
extern CRecord* g_CurrentRecord;
// The separate copy shown and edited in the curve pane in state 3.
extern CRecord g_DisplayRecord;

// Record ids: the 14 digits "%04d%02d%02d%02d%02d%02d" of the local time of a millisecond
// tick count taken as seconds since 1970. The count wraps at 2^32 like the system's 32-bit
// tick count, so the year stays within four digits.
Text MakeRecordId(unsigned long long tickMs);
// A new base id from the system tick count (or the given one), stepped by one second while
// a record of g_Records already uses it (alone or as the first of a dual-peak pair).
Text MakeUniqueRecordId();
Text MakeUniqueRecordId(unsigned long long tickMs);
// The second record of a dual-peak pair: the first one's id with the character of code 1
// appended. Set it on the second record right after its Fill (which alone would step away
// from the first record's id).
Text DualPeakSecondId(const Text& firstId);

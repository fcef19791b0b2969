// The archive form of a record, in the field order of the data and autosave files.
#include <algorithm>

#include "model/record.h"
#include "model/state_archive.h"
#include "platform/archive.h"

static_assert(sizeof(int) == sizeof(int32_t), "records store int32 values");

void CRecord::Serialize(ArchiveWriter& ar) const {
    // A frame count outside the store cannot come from a recording; never write a file
    // that could not be read back.
    const int frames = std::clamp(m_FrameCount, 0, kMaxFrames);
    ar.WriteDouble(m_Concentration);
    ar.WriteString(m_ConcUnit);
    ar.WriteInt32(m_Element.enabled);
    ar.WriteString(m_Element.name);
    ar.WriteInt32(m_Element.index);
    ar.WriteInt32(m_Number);
    ar.WriteInt32(m_SolutionType);
    ar.WriteString(m_Id);
    ar.WriteInt32(frames);
    const int32_t params[8] = {m_Params.origin,   m_Params.range,       m_Params.compensation,
                               m_Params.method,   m_Params.workMode,    m_Params.scanVoltage,
                               m_Params.scanRate, m_Params.interval};
    ar.WriteInt32Array(params, 8);
    ar.WriteString(m_Params.name);
    const int32_t window[4] = {m_Window.start, m_Window.width, m_Window.evaluated, m_Window.mode};
    ar.WriteInt32Array(window, 4);
    ar.WriteDouble(m_PeakPotential);
    ar.WriteDouble(m_PeakValue);
    ar.WriteString(m_PeakUnit);
    for (int e = 0; e < 2; ++e) {
        ar.WriteInt32(m_MaxIndex[e]);
        ar.WriteInt32(m_MinIndex[e]);
        ar.WriteDouble(m_TangentSlope[e]);
        ar.WriteDouble(m_TangentIntercept[e]);
    }
    ar.WriteInt32Array(m_Curve, kCurveSize);
    if (frames > 0) ar.WriteInt32Array(&m_Frames[0][0], static_cast<size_t>(frames) * kCurveSize);
}

void CRecord::Serialize(ArchiveReader& ar) {
    using state_archive::CheckedRange;
    m_Concentration = ar.ReadDouble();
    m_ConcUnit = ar.ReadString();
    m_Element.enabled = ar.ReadInt32();
    m_Element.name = ar.ReadString();
    m_Element.index = CheckedRange(ar.ReadInt32(), 0, 1);
    m_Number = ar.ReadInt32();
    m_SolutionType = ar.ReadInt32();
    m_Id = ar.ReadString();
    // Checked before any frame is read: the store holds ten.
    m_FrameCount = CheckedRange(ar.ReadInt32(), 0, kMaxFrames);
    state_archive::ReadParamSet(ar, m_Params);
    state_archive::ReadWindow(ar, m_Window, false);
    m_PeakPotential = ar.ReadDouble();
    m_PeakValue = ar.ReadDouble();
    m_PeakUnit = ar.ReadString();
    // Peak indices and tangents are kept as stored, undefined entries included; the
    // evaluation checks them where it uses them.
    for (int e = 0; e < 2; ++e) {
        m_MaxIndex[e] = ar.ReadInt32();
        m_MinIndex[e] = ar.ReadInt32();
        m_TangentSlope[e] = ar.ReadDouble();
        m_TangentIntercept[e] = ar.ReadDouble();
    }
    ar.ReadInt32Array(m_Curve, kCurveSize);
    if (m_FrameCount > 0)
        ar.ReadInt32Array(&m_Frames[0][0], static_cast<size_t>(m_FrameCount) * kCurveSize);
    // Memory-only fields.
    m_PeakBoxes.clear();
    m_PeakMarks.clear();
    m_PickX = 0;
    m_PickMode = 0;
}

/*
 * Encodes the processor's settings, series and records into archive values and decodes them back
 * in the same order, so the Read functions mirror the Write functions field for field. Readers
 * pass values that index arrays through CheckedRange, which throws ArchiveError::BadFormat and
 * stops the read at that value. WriteWorkState chains header, series block and record list.
 * WorkStateSize estimates the bytes of that layout for reserving, and CopyWorkState copies the
 * header and series members between two processors.
 */
#include "model/state_archive.h"

#include <string>

namespace state_archive {
namespace {

// Size at which WriteRecordList hands the buffer to flush: 1 << 20 is 1 MiB. The check follows
// each whole record, so the buffer can pass this by up to one record.
constexpr size_t kFlushAt = 1 << 20;

// Three values in the order ReadSlot reads them: enabled, name, index.
void WriteSlot(ArchiveWriter& w, const ElementSlot& s) {
    w.WriteInt32(s.enabled);
    w.WriteString(s.name);
    w.WriteInt32(s.index);
}

void ReadSlot(ArchiveReader& r, ElementSlot& s) {
    s.enabled = r.ReadInt32();
    s.name = r.ReadString();
    // Only 0 and 1 are accepted for index; anything else throws before it is stored.
    s.index = CheckedRange(r.ReadInt32(), 0, 1);
}

void WriteWindow(ArchiveWriter& w, const MeasureWindow& m, bool clearEvaluated) {
    // The order start, width, evaluated, mode is the one ReadWindow reads. Clearing only the
    // evaluated slot still writes the window itself.
    const int32_t v[4] = {m.start, m.width, clearEvaluated ? 0 : m.evaluated, m.mode};
    w.WriteInt32Array(v, 4);
}

size_t StringSize(const Text& t) {
    const size_t n = t.ToArchive().size();
    // Length plus the prefix WriteBytesString puts before it: 1 byte below 0xFF, 3 bytes (0xFF and
    // a 16-bit length) below 0xFFFE, else 7 (0xFF, 0xFFFF and a 32-bit length). A 300-byte string
    // costs 303.
    return n + (n < 0xFF ? 1 : n < 0xFFFE ? 3 : 7);
}

size_t RecordSize(const CRecord& r) {
    // The frame count is clamped into 0..kMaxFrames, so a negative count adds no curve data and a
    // huge one cannot inflate the estimate.
    const size_t frames = static_cast<size_t>(r.m_FrameCount < 0 ? 0 : r.m_FrameCount > kMaxFrames ? kMaxFrames : r.m_FrameCount);
    return 2 + 8 + 4 * 5 + 4 * 8 + 4 * 4 + 16 + 48 + 4 * kCurveSize * (1 + frames) +
           StringSize(r.m_ConcUnit) + StringSize(r.m_Element.name) + StringSize(r.m_Id) +
           StringSize(r.m_Params.name) + StringSize(r.m_PeakUnit) + 11;
}

}  // namespace

// Bounds are inclusive: CheckedRange(1, 0, 1) returns 1, while CheckedRange(2, 0, 1) throws
// BadFormat with the value and both bounds in the message.
int CheckedRange(int v, int lo, int hi) {
    if (v < lo || v > hi)
        throw ArchiveError(ArchiveError::BadFormat,
                           "value " + std::to_string(v) + " outside " + std::to_string(lo) + ".." +
                               std::to_string(hi));
    return v;
}

void WriteStateHeader(ArchiveWriter& w, const CCurveProcessor& p, bool clearEvaluated) {
    WriteSlot(w, p.m_Element[0]);
    WriteSlot(w, p.m_Element[1]);
    WriteSlot(w, p.m_Current);
    const int32_t v[7] = {p.m_ElementPreset[0], p.m_ElementPreset[1], p.m_SolutionType, p.m_AutoSeries,
                          p.m_AutoNumber,       p.m_SolutionNumber,  p.m_RecordTarget};
    w.WriteInt32Array(v, 7);
    WriteWindow(w, p.m_Window[0], clearEvaluated);
    WriteWindow(w, p.m_Window[1], clearEvaluated);
    w.WriteInt32(p.m_UnitPref);
}

void WriteSeriesBlock(ArchiveWriter& w, const CCurveProcessor& p) {
    double v[40];
    // The two series are interleaved, entry i of the first then entry i of the second.
    // ReadSeriesBlock reads them back one double at a time in that same order.
    for (int i = 0; i < 20; ++i) {
        v[2 * i] = p.m_Series[0][i];
        v[2 * i + 1] = p.m_Series[1][i];
    }
    w.WriteDoubleArray(v, 40);
    w.WriteString(p.m_SeriesUnit[0]);
    w.WriteString(p.m_SeriesUnit[1]);
    w.WriteInt32(p.m_SeriesPos[0]);
    w.WriteInt32(p.m_SeriesPos[1]);
}

void WritePresetSlot(ArchiveWriter& w, const ParamSet& s) {
    // The order matches ReadParamSet, which checks range, method and workMode as it reads them.
    const int32_t v[8] = {s.origin, s.range, s.compensation, s.method,
                          s.workMode, s.scanVoltage, s.scanRate, s.interval};
    w.WriteInt32Array(v, 8);
    w.WriteString(s.name);
}

bool WriteRecordList(ArchiveWriter& w, const RecordList& records,
                     const std::function<bool(ArchiveWriter&)>& flush) {
    // The count goes first so the reader knows how many tagged records follow.
    w.WriteCount(static_cast<uint32_t>(records.size()));
    for (const auto& rec : records) {
        // The first record carries the full class description, and later ones only a
        // back-reference (see ArchiveWriter::WriteClassTag).
        w.WriteClassTag("CRecord", 1);
        rec->Serialize(w);
        // Flushing is checked only between whole records. A false from flush ends the list at once
        // and is passed up to the caller.
        if (flush && w.size() >= kFlushAt && !flush(w)) return false;
    }
    return true;
}

bool WriteWorkState(ArchiveWriter& w, const CCurveProcessor& p, const RecordList& records,
                    const std::function<bool(ArchiveWriter&)>& flush) {
    // clearEvaluated is false here, so the evaluated flags are kept in the work state.
    WriteStateHeader(w, p, false);
    WriteSeriesBlock(w, p);
    return WriteRecordList(w, records, flush);
}

size_t WorkStateSize(const CCurveProcessor& p, const RecordList& records) {
    // 22 * 4 covers the header's int32 values (two per slot times three, seven, four per window
    // times two, and one more). 320 covers the 40 doubles of the series block, and 8 its two
    // positions.
    size_t n = 22 * 4 + StringSize(p.m_Element[0].name) + StringSize(p.m_Element[1].name) +
               StringSize(p.m_Current.name) + 320 + 8 + StringSize(p.m_SeriesUnit[0]) +
               StringSize(p.m_SeriesUnit[1]) + 6;
    for (const auto& r : records) n += RecordSize(*r);
    return n;
}

void ReadParamSet(ArchiveReader& r, ParamSet& s) {
    s.origin = r.ReadInt32();
    // range must be a step 1..23, the steps RangeToScale knows. method and workMode must index the
    // four and three entries of the name tables.
    s.range = CheckedRange(r.ReadInt32(), 1, 23);
    s.compensation = r.ReadInt32();
    s.method = CheckedRange(r.ReadInt32(), 0, 3);
    s.workMode = CheckedRange(r.ReadInt32(), 0, 2);
    s.scanVoltage = r.ReadInt32();
    s.scanRate = r.ReadInt32();
    s.interval = r.ReadInt32();
    s.name = r.ReadString();
}

namespace {
constexpr int kCurvePoints = 501;
}  // namespace

void ReadWindow(ArchiveReader& r, MeasureWindow& m, bool discardEvaluated) {
    // Start and width only make sense together: a pair that does not fit is not taken. Every
    // window inside the curve's 501 points is taken (a picked peak box may end at point 500
    // or span more than 400 points); the evaluation and the drawing clip where they use it.
    const int start = CheckedRange(r.ReadInt32(), 0, kCurvePoints - 1);
    // The upper bound shrinks as start grows: start 0 allows a width up to 501, and start 500
    // allows only width 1.
    const int width = CheckedRange(r.ReadInt32(), 1, kCurvePoints - start);
    m.start = start;
    m.width = width;
    const int evaluated = r.ReadInt32();
    // The flag is read even when it is dropped, so the next value is still read from the right
    // place.
    m.evaluated = discardEvaluated ? 0 : evaluated;
    m.mode = CheckedRange(r.ReadInt32(), 0, 3);
}

void ReadStateHeader(ArchiveReader& r, CCurveProcessor& p, bool discardEvaluated) {
    ReadSlot(r, p.m_Element[0]);
    ReadSlot(r, p.m_Element[1]);
    ReadSlot(r, p.m_Current);
    // Each element preset must be -1..9; the record target below must be 1..10.
    p.m_ElementPreset[0] = CheckedRange(r.ReadInt32(), -1, 9);
    p.m_ElementPreset[1] = CheckedRange(r.ReadInt32(), -1, 9);
    p.m_SolutionType = r.ReadInt32();
    p.m_AutoSeries = r.ReadInt32();
    p.m_AutoNumber = r.ReadInt32();
    p.m_SolutionNumber = r.ReadInt32();
    p.m_RecordTarget = CheckedRange(r.ReadInt32(), 1, 10);
    ReadWindow(r, p.m_Window[0], discardEvaluated);
    ReadWindow(r, p.m_Window[1], discardEvaluated);
    p.m_UnitPref = r.ReadInt32();
}

void ReadSeriesBlock(ArchiveReader& r, CCurveProcessor& p) {
    for (int i = 0; i < 20; ++i) {
        p.m_Series[0][i] = r.ReadDouble();
        p.m_Series[1][i] = r.ReadDouble();
    }
    p.m_SeriesUnit[0] = r.ReadString();
    p.m_SeriesUnit[1] = r.ReadString();
    // Positions index the 20-entry series, hence 0..19.
    p.m_SeriesPos[0] = CheckedRange(r.ReadInt32(), 0, 19);
    p.m_SeriesPos[1] = CheckedRange(r.ReadInt32(), 0, 19);
}

void ReadPresetSlot(ArchiveReader& r, ParamSet& s) { ReadParamSet(r, s); }

void ReadRecordList(ArchiveReader& r, RecordList& records) {
    // A count beyond the bytes ends where they do: the records before stay.
    const uint32_t count = r.ReadCount();
    for (uint32_t i = 0; i < count; ++i) {
        r.ReadClassTag("CRecord", 1);
        auto rec = std::make_unique<CRecord>();
        rec->Serialize(r);
        // Only a record whose Serialize returned goes into the list; if Serialize throws, rec
        // frees the partial record.
        records.push_back(std::move(rec));
    }
}

void CopyWorkState(const CCurveProcessor& from, CCurveProcessor& to) {
    // Copies only what the header and series block carry; the presets, the live parameter set and
    // the records of to stay as they are.
    for (int e = 0; e < 2; ++e) {
        to.m_Element[e] = from.m_Element[e];
        to.m_ElementPreset[e] = from.m_ElementPreset[e];
        to.m_Window[e] = from.m_Window[e];
        to.m_SeriesUnit[e] = from.m_SeriesUnit[e];
        to.m_SeriesPos[e] = from.m_SeriesPos[e];
        for (int i = 0; i < 20; ++i) to.m_Series[e][i] = from.m_Series[e][i];
    }
    to.m_Current = from.m_Current;
    to.m_SolutionType = from.m_SolutionType;
    to.m_AutoSeries = from.m_AutoSeries;
    to.m_AutoNumber = from.m_AutoNumber;
    to.m_SolutionNumber = from.m_SolutionNumber;
    to.m_RecordTarget = from.m_RecordTarget;
    to.m_UnitPref = from.m_UnitPref;
}

}  // namespace state_archive

#pragma once
// The blocks of the state and data files, as archive values. Writers encode from memory;
// readers store each value into its member as soon as it has been read and checked, and
// throw ArchiveError at the first value that is missing or out of range (that value is not
// stored). Values that index arrays are range-checked here; peak indices and tangent values
// are not (files of earlier versions leave the other element's entries undefined).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/processor.h"
#include "model/record.h"
#include "platform/archive.h"

using RecordList = std::vector<std::unique_ptr<CRecord>>;

namespace state_archive {

// The state header; with clearEvaluated both evaluated flags are written as 0.
void WriteStateHeader(ArchiveWriter& w, const CCurveProcessor& p, bool clearEvaluated);
void WriteSeriesBlock(ArchiveWriter& w, const CCurveProcessor& p);
void WritePresetSlot(ArchiveWriter& w, const ParamSet& s);
// The record list: count, then class tag and fields of each record. flush (if given) is
// called whenever the buffer has grown large, so that big lists stream out in pieces; it
// returns false to stop (the write failed).
bool WriteRecordList(ArchiveWriter& w, const RecordList& records,
                     const std::function<bool(ArchiveWriter&)>& flush = {});
// Header, series block and record list: the layout of tmp.vr and of the data files.
bool WriteWorkState(ArchiveWriter& w, const CCurveProcessor& p, const RecordList& records,
                    const std::function<bool(ArchiveWriter&)>& flush = {});
// Bytes the work state takes (for reserving).
size_t WorkStateSize(const CCurveProcessor& p, const RecordList& records);

// With discardEvaluated the two evaluated flags are read, dropped and set to 0 in memory.
void ReadStateHeader(ArchiveReader& r, CCurveProcessor& p, bool discardEvaluated);
void ReadSeriesBlock(ArchiveReader& r, CCurveProcessor& p);
void ReadPresetSlot(ArchiveReader& r, ParamSet& s);
// Appends each record once it has been read whole; a record cut short is dropped.
void ReadRecordList(ArchiveReader& r, RecordList& records);

// Copies the members that the header and series block carry.
void CopyWorkState(const CCurveProcessor& from, CCurveProcessor& to);

// Range checks shared with the record reader: out of range is a format error.
int CheckedRange(int v, int lo, int hi);
void ReadParamSet(ArchiveReader& r, ParamSet& s);  // eight numbers and the name
void ReadWindow(ArchiveReader& r, MeasureWindow& w, bool discardEvaluated);

}  // namespace state_archive

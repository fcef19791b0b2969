/*
 * Each harness calls ResetState, runs one reader, then calls CheckProcessor, which passes every
 * preset, both element slots and each record in g_Records through Require. The first value outside
 * its range ends the process.
 */
#pragma once
// Shared by the fuzz targets: a fresh working state per input, and the checks that what a
// reader stored never points outside an array.
#include <cstdio>
#include <cstdlib>

#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"

namespace fuzz {

// Aborts rather than returning, so the fuzzer records the input as a crash and the message names
// the check that failed.
inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The globals persist across inputs in one process, so without this reset one input's state would
// leak into the next input's checks.
inline void ResetState() {
    g_Processor = CCurveProcessor();
    g_Records.clear();
    g_CurrentRecord = nullptr;
    g_ShowAllCurves = 1;
    file_status::Reset();
}

inline void CheckWindow(const MeasureWindow& w) {
    // Inside the curve's 501 points (a picked peak box may reach point 500).
    Require(w.start >= 0 && w.start <= 500, "window start");
    // Example: start 500 with width 1 ends at 501 and passes, while start 499 with width 3 reaches
    // 502 and aborts.
    Require(w.width >= 1 && w.start + w.width <= 501, "window width");
    Require(w.mode >= 0 && w.mode <= 3, "mode");
}

inline void CheckParams(const ParamSet& p) {
    Require(p.range >= 1 && p.range <= 23, "range step");
    Require(p.method >= 0 && p.method <= 3, "method");
    Require(p.workMode >= 0 && p.workMode <= 2, "work mode");
}

inline void CheckProcessor() {
    const auto& p = g_Processor;
    Require(p.m_Presets.size() == 11, "preset table");
    for (const auto& s : p.m_Presets) CheckParams(s);
    for (int e = 0; e < 2; ++e) {
        Require(p.m_Element[e].index == 0 || p.m_Element[e].index == 1, "element index");
        Require(p.m_ElementPreset[e] >= -1 && p.m_ElementPreset[e] <= 9, "preset slot");
        Require(p.m_SeriesPos[e] >= 0 && p.m_SeriesPos[e] <= 19, "series position");
        CheckWindow(p.m_Window[e]);
    }
    Require(p.m_Current.index == 0 || p.m_Current.index == 1, "current index");
    Require(p.m_RecordTarget >= 1 && p.m_RecordTarget <= 10, "record target");
    for (const auto& r : g_Records) {
        Require(r->m_FrameCount >= 0 && r->m_FrameCount <= kMaxFrames, "frame count");
        Require(r->m_Element.index == 0 || r->m_Element.index == 1, "record element");
        CheckParams(r->m_Params);
        CheckWindow(r->m_Window);
    }
}

}  // namespace fuzz

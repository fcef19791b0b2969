/*
 * Holds the records of the work, makes their ids, fills a new record from the processor and the
 * scan ring, and copies records. Ids come from a tick count read as seconds. Each id is stepped
 * one second at a time until no record in g_Records uses it, either alone or as a dual-peak first.
 */
#include "model/record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "model/program_state.h"

std::vector<std::unique_ptr<CRecord>> g_Records;
CRecord* g_CurrentRecord = nullptr;
CRecord g_DisplayRecord;

CRecord::CRecord() {}

namespace {

constexpr unsigned long long kTickWrap = 1ULL << 32;

Text IdOfSeconds(unsigned long long seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds % kTickWrap);
    std::tm tm{};
    // Falls back to UTC when the local time cannot be made.
    if (!localtime_r(&t, &tm)) gmtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return Text(std::string(buf));
}

bool IdInUse(const std::string& id)
{
    // An id also counts as used when a dual-peak second record carries it with the code-1 suffix.
    const std::string second = id + '\x01';
    for (const auto& r : g_Records) {
        if (r && (r->m_Id.str() == id || r->m_Id.str() == second)) return true;
    }
    return false;
}

unsigned long long SystemTickMs()
{
    using namespace std::chrono;
    return static_cast<unsigned long long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Text MakeRecordId(unsigned long long tickMs)
{
    return IdOfSeconds(tickMs);
}

Text MakeUniqueRecordId(unsigned long long tickMs)
{
    // For example, when the ids of t and t+1 are taken, the loop ends on t+2.
    unsigned long long t = tickMs % kTickWrap;
    Text id = IdOfSeconds(t);
    // Each step frees at most one candidate, so size()+1 steps always reach an unused id.
    for (size_t n = 0; n <= g_Records.size() && IdInUse(id.str()); ++n) {
        t = (t + 1) % kTickWrap;
        id = IdOfSeconds(t);
    }
    return id;
}

Text MakeUniqueRecordId()
{
    return MakeUniqueRecordId(SystemTickMs());
}

Text DualPeakSecondId(const Text& firstId)
{
    return Text(firstId.str() + '\x01');
}

void CRecord::Fill()
{
    const CCurveProcessor& p = g_Processor;
    m_Id = MakeUniqueRecordId();
    m_Params = p.m_Live;
    // The ring holds ten scans; a count outside 0..10 would read past it.
    m_FrameCount = std::clamp(p.m_RecordedCount, 0, kMaxFrames);
    m_Number = p.m_SolutionNumber;
    m_Element = p.m_Current;
    m_SolutionType = p.m_SolutionType;

    // Any index other than 1 uses slot 0's window and series.
    const int slot = m_Element.index == 1 ? 1 : 0;
    m_Window = p.m_Window[slot];
    // A nonzero solution type stores no concentration: -1 with an empty unit.
    if (m_SolutionType != 0) {
        m_Concentration = -1.0;
        m_ConcUnit = "";
    } else {
        const int pos = std::clamp(p.m_SeriesPos[slot], 0, 19);
        m_Concentration = p.m_Series[slot][pos];
        m_ConcUnit = p.m_SeriesUnit[slot];
    }

    // Only points 0..500 are kept. The curve is the truncating integer mean per point: frames 10,
    // 11 and 13 give 34/3 = 11. With no frames, m_Curve keeps what it held.
    for (int f = 0; f < m_FrameCount; ++f) std::copy_n(g_ScanRing[f], 501, m_Frames[f]);
    if (m_FrameCount > 0) {
        for (int k = 0; k <= 500; ++k) {
            long long sum = 0;
            for (int f = 0; f < m_FrameCount; ++f) sum += m_Frames[f][k];
            m_Curve[k] = static_cast<int>(sum / m_FrameCount);
        }
    }
}

void CRecord::CopyFrom(const CRecord& src)
{
    // A self-copy returns at once. Peak boxes, marks and pick fields are not copied, and only
    // points 0..500 of the curve and frames are.
    if (&src == this) return;
    m_Id = src.m_Id;
    m_Params = src.m_Params;
    m_FrameCount = src.m_FrameCount;
    m_Number = src.m_Number;
    m_Element = src.m_Element;
    m_SolutionType = src.m_SolutionType;
    m_Window = src.m_Window;
    m_Concentration = src.m_Concentration;
    m_ConcUnit = src.m_ConcUnit;
    const int frames = std::clamp(m_FrameCount, 0, kMaxFrames);
    for (int f = 0; f < frames; ++f) std::copy_n(src.m_Frames[f], 501, m_Frames[f]);
    std::copy_n(src.m_Curve, 501, m_Curve);
    for (int i = 0; i < 2; ++i) {
        m_MaxIndex[i] = src.m_MaxIndex[i];
        m_MinIndex[i] = src.m_MinIndex[i];
        m_TangentSlope[i] = src.m_TangentSlope[i];
        m_TangentIntercept[i] = src.m_TangentIntercept[i];
    }
    m_PeakPotential = src.m_PeakPotential;
    m_PeakValue = src.m_PeakValue;
    m_PeakUnit = src.m_PeakUnit;
}

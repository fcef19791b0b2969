/*
 * Peak evaluation of a stored record. EvaluatePeak measures the record's own window, and FindPeaks
 * finds rise-and-fall pairs by a five-point slope, turns each pair into a box and has
 * EvaluatePeakBox measure it. Each method refills g_EvalCurve from m_Curve first, and its results
 * land in the element slot that ElementRefs picks.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/peak_core.h"
#include "model/program_state.h"
#include "model/record.h"

namespace {

// Per-element results of a record; an element index from a damaged file names no entry, and
// then the results go to a scratch slot instead.
struct ElementRefs {
    int scratchMax = 0, scratchMin = 0;
    double scratchSlope = 0, scratchIntercept = 0;
    int* maxIndex;
    int* minIndex;
    double* slope;
    double* intercept;
    explicit ElementRefs(CRecord& r)
    {
        const int idx = r.m_Element.index;
        const bool ok = idx == 0 || idx == 1;
        maxIndex = ok ? &r.m_MaxIndex[idx] : &scratchMax;
        minIndex = ok ? &r.m_MinIndex[idx] : &scratchMin;
        slope = ok ? &r.m_TangentSlope[idx] : &scratchSlope;
        intercept = ok ? &r.m_TangentIntercept[idx] : &scratchIntercept;
    }
    // No copies: for a bad index the pointers aim at this object's own scratch fields, and a copy
    // would keep pointing into the original's.
    ElementRefs(const ElementRefs&) = delete;
    ElementRefs& operator=(const ElementRefs&) = delete;
};

}  // namespace

void CRecord::EvaluatePeak()
{
    ElementRefs e(*this);
    const int method = m_Params.method;
    peak::FillEvalCurve(m_Curve, method);
    const long long start = m_Window.start;
    const peak::Span span = peak::ClipWindow(start, start + m_Window.width);
    // A window without points has nothing to measure: the last result stays.
    if (span.empty()) return;

    peak::Extremes x;
    peak::ScanExtremes(span, span.lo, method, x, *e.maxIndex, *e.minIndex);
    peak::ApplyMode(m_Window.mode, span, method, x, *e.maxIndex, *e.minIndex, *e.slope,
                    *e.intercept);

    double f = 0;
    Text unit;
    peak::ScaleForUnit(m_Params.range, g_Frame.m_bMicroAmps, f, unit);
    m_PeakValue = peak::Height(x, f);
    m_PeakUnit = unit;
    m_PeakPotential = peak::Potential(m_Params.origin, x.p, m_Params.scanVoltage);
}

void CRecord::FindPeaks()
{
    peak::FillEvalCurve(m_Curve, m_Params.method);
    m_PeakBoxes.clear();
    m_PeakMarks.clear();

    const int* c = g_EvalCurve;
    const int mode = m_Window.mode;
    // s[k] is the mean rise per point over the five points after k: c[k]=100 and c[k+5]=150 give
    // 10. Since k stops at 495, c[k+5] stays within 0..500.
    double s[496];
    for (int k = 0; k < 496; ++k) s[k] = (static_cast<double>(c[k + 5]) - c[k]) * 0.2;

    std::vector<int> maxima;
    std::vector<int> minima;
    // The extremes alternate: falling after rising marks a maximum, and rising after falling marks
    // a minimum. Point 0 opens with a minimum in mode 2 and with a maximum in the other modes.
    bool rising = s[0] >= 0;
    if (rising && mode == 2) minima.push_back(0);
    if (!rising && mode != 2) maxima.push_back(0);
    for (int i = 0; i < 496; ++i) {
        if (rising && s[i] < 0) {
            maxima.push_back(i);
            rising = false;
        } else if (!rising && s[i] >= 0) {
            minima.push_back(i);
            rising = true;
        }
    }
    if (maxima.empty() || minima.empty()) return;

    if (mode == 2) {
        if (maxima.front() < minima.front()) maxima.erase(maxima.begin());
    } else {
        if (minima.front() < maxima.front()) minima.erase(minima.begin());
    }

    const size_t pairs = std::min(maxima.size(), minima.size());
    for (size_t j = 0; j < pairs; ++j) {
        const int mx = maxima[j];
        const int mn = minima[j];
        if (std::abs(mx - mn) < 10) continue;
        const int first = mode == 2 ? mn : mx;
        const int second = mode == 2 ? mx : mn;
        long long hi = 0, lo = 0;
        bool any = false;
        for (int k = first; k < second && k <= 500; ++k) {
            if (!any || c[k] > hi) hi = c[k];
            if (!any || c[k] < lo) lo = c[k];
            any = true;
        }
        // A pair is skipped when the curve between its extremes spans less than 5.12. With integer
        // points a span of 5 fails, and 100 to 106 passes.
        if (!any || static_cast<double>(hi - lo) < 5.12) continue;
        // The box reaches five points beyond each extreme and is clamped to 0..500: mode 0 with
        // mx=120 and mn=180 gives {115, 185}.
        PeakBox box = mode == 2 ? PeakBox{mn - 5, mx + 5} : PeakBox{mx - 5, mn + 5};
        box.first = std::clamp(box.first, 0, 500);
        box.second = std::clamp(box.second, 0, 500);
        m_PeakBoxes.push_back(box);
    }

    // Each box evaluation overwrites the element's index and tangent results, so after the loop
    // they hold those of the last box.
    for (const PeakBox& box : m_PeakBoxes) EvaluatePeakBox(box.first, box.second);
}

void CRecord::EvaluatePeakBox(int first, int end)
{
    ElementRefs e(*this);
    const int method = m_Params.method;
    peak::FillEvalCurve(m_Curve, method);
    const peak::Span span = peak::ClipWindow(first, end);
    if (!span.empty()) {
        peak::Extremes x;
        peak::ScanExtremes(span, span.lo, method, x, *e.maxIndex, *e.minIndex);
        peak::ApplyMode(m_Window.mode, span, method, x, *e.maxIndex, *e.minIndex, *e.slope,
                        *e.intercept);
    }
    // One mark per box, so that the marks always line up with the boxes.
    m_PeakMarks.push_back(PeakBox{*e.maxIndex, *e.minIndex});
}

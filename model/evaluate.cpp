/*
 * Measures one peak of the received scan for the current element. The 501-point curve goes into
 * g_EvalCurve, reversed for methods 1 and 3. The window is clipped to it and scanned for extremes.
 * The window's mode may rescan or put a tangent line in place of the maximum. The difference is
 * scaled into a height, and the peak index into a potential.
 */
#include <algorithm>
#include <cmath>

#include "model/peak_core.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/tables.h"

namespace peak {

void FillEvalCurve(const int* curve, int method)
{
    const bool reversed = method == 1 || method == 3;
    for (int k = 0; k <= 500; ++k) g_EvalCurve[k] = reversed ? curve[500 - k] : curve[k];
}

Span ClipWindow(long long start, long long end)
{
    Span s;
    // The span is half-open, with hi at most 501: start 450 with width 100 gives lo 450, hi 501.
    s.lo = static_cast<int>(std::clamp(start, 0LL, 501LL));
    s.hi = static_cast<int>(std::clamp(end, 0LL, 501LL));
    return s;
}

void ScanExtremes(const Span& span, int from, int method, Extremes& x, int& maxIndex,
                  int& minIndex)
{
    // p follows the minimum for methods 1 and 3 and the maximum for 0 and 2. The strict
    // comparisons keep the first index on ties.
    const bool pAtMin = method == 1 || method == 3;
    const bool pAtMax = method == 0 || method == 2;
    for (int k = std::max(from, span.lo); k < span.hi; ++k) {
        const int v = g_EvalCurve[k];
        if (v < x.min) {
            x.min = v;
            minIndex = k;
            if (pAtMin) x.p = k;
        }
        if (v > x.max) {
            x.max = v;
            maxIndex = k;
            if (pAtMax) x.p = k;
        }
    }
}

namespace {

// Stored indices may come from a file: keep them inside the window before reading with them.
int InSpan(const Span& span, int k)
{
    return std::clamp(k, span.lo, span.hi - 1);
}

void Tangent(const Span& span, Extremes& x, int minIndex, double& slope, double& intercept)
{
    const int* c = g_EvalCurve;
    const int v = InSpan(span, minIndex);

    // l is the highest point from lo up to the valley, r the highest from the valley to the end;
    // the first one wins on ties.
    int l = v, lv = -65535;
    for (int k = span.lo; k <= v; ++k) {
        if (c[k] > lv) {
            lv = c[k];
            l = k;
        }
    }
    int r = v, rv = -65535;
    for (int k = v; k < span.hi; ++k) {
        if (c[k] > rv) {
            rv = c[k];
            r = k;
        }
    }

    double m = 0;
    double b = c[v];
    double d = 0;
    if (r != l) {
        // Both maxima on one point leave no chord: the line goes through the valley (height 0).
        // Wide products: a curve read from a file may hold any int.
        const long long dl = r - l;
        // Line through (l, lv) and (r, rv): l 10, lv 100, r 30, rv 140 gives slope 2 and intercept
        // (3000 - 1400) / 20 = 80.
        m = static_cast<double>(static_cast<long long>(rv) - lv) / static_cast<double>(dl);
        b = static_cast<double>(static_cast<long long>(r) * lv - static_cast<long long>(l) * rv) /
            static_cast<double>(dl);
        d = c[l] - (m * l + b);
        // Walks right from l while the curve's height above the line does not fall; d ends as the
        // last such height, and the line is raised by it.
        for (int k = l; k < v && k <= 500; ++k) {
            const double t = c[k] - (m * k + b);
            if (t < d) break;
            d = t;
        }
        if (d > 65535 || d < -65535 || std::isnan(d)) d = 0;
    }
    b = b + d;
    // The top becomes the raised line's value at the valley, and p the valley itself.
    x.max = m * v + b;
    x.p = v;
    slope = m;
    intercept = b;
}

}  // namespace

void ApplyMode(int mode, const Span& span, int method, Extremes& x, int& maxIndex, int& minIndex,
               double& slope, double& intercept)
{
    if (span.empty()) return;
    switch (mode) {
    case 1:
        // Mode 1 rescans from the maximum onward when it came after the minimum; mode 2 rescans
        // from the minimum when it came after the maximum. Both reset the extremes first.
        if (maxIndex > minIndex) {
            const int from = InSpan(span, maxIndex);
            x.max = -65535.0;
            x.min = 65535.0;
            ScanExtremes(span, from, method, x, maxIndex, minIndex);
        }
        break;
    case 2:
        if (maxIndex < minIndex) {
            const int from = InSpan(span, minIndex);
            x.max = -65535.0;
            x.min = 65535.0;
            ScanExtremes(span, from, method, x, maxIndex, minIndex);
        }
        break;
    case 3:
        Tangent(span, x, minIndex, slope, intercept);
        break;
    default:
        break;
    }
}

void ScaleForUnit(int rangeStep, int microAmps, double& fullScale, Text& unit)
{
    RangeToScale(rangeStep, fullScale, unit);
    if (microAmps == 1 && unit == "nA") {
        fullScale = fullScale * 0.001;
        unit = "μA";
    } else if (microAmps != 1 && unit == "μA") {
        fullScale = fullScale * 1000;
        unit = "nA";
    }
}

double Height(const Extremes& x, double f)
{
    // The 1024 offsets cancel: max 2048, min 1024 and f 10 give 1024 × 0.244140625 × 10 × 0.02 =
    // 50.
    return ((x.max - 1024) * 0.244140625 * f * 0.02) - ((x.min - 1024) * 0.244140625 * f * 0.02);
}

double Potential(int origin, int p, int scanVoltage)
{
    // Origin 500, p 100 and scanVoltage 50 give 500 - 100 × 5 × 0.02 = 490.
    return origin - p * (scanVoltage * 0.1) * 0.02;
}

}  // namespace peak

void CCurveProcessor::EvaluateCurrentPeak()
{
    // In dual-peak mode the selected peak decides the element; otherwise the current element's
    // index does.
    const int e = g_DualPeakMode == 1 ? g_DualPeakSel : m_Current.index;
    if (e != 0 && e != 1) return;  // no such element (damaged state)

    MeasureWindow& w = m_Window[e];
    const bool rangeTest = m_TestCode == 101;
    long long start = w.start;
    long long end = start + w.width;
    // Test code 101 measures a fixed window 120 to 280, and stores mode 0 in the window, so
    // ApplyMode changes nothing.
    if (rangeTest) {
        start = 120;
        end = 280;
        w.mode = 0;
    }

    // Not g_Scan itself: between scans the end word sits in point 0's place.
    peak::FillEvalCurve(ReceivedScan(), m_Live.method);
    const peak::Span span = peak::ClipWindow(start, end);
    // A window without points has nothing to measure: the last result stays.
    if (span.empty()) return;

    peak::Extremes x;
    peak::ScanExtremes(span, span.lo, m_Live.method, x, m_MaxIndex[e], m_MinIndex[e]);
    if (rangeTest) {
        // The range test takes its extremes from the fixed points 50 and 150, whatever the scan
        // found.
        x.min = g_EvalCurve[50];
        x.max = g_EvalCurve[150];
        m_MinIndex[e] = 50;
        m_MaxIndex[e] = 150;
    }
    peak::ApplyMode(w.mode, span, m_Live.method, x, m_MaxIndex[e], m_MinIndex[e],
                    m_TangentSlope[e], m_TangentIntercept[e]);

    double f = 0;
    Text unit;
    peak::ScaleForUnit(m_Live.range, g_Frame.m_bMicroAmps, f, unit);
    const double h = peak::Height(x, f);

    m_PeakUnit[e] = unit;
    m_PeakValue[e] = h;
    m_PeakPotential[e] = peak::Potential(m_Live.origin, x.p, m_Live.scanVoltage);
    // Marks the window as measured; the value, unit and potential above belong to element e.
    w.evaluated = 1;
    if (rangeTest) {
        m_RangeTestValue = h;
        m_RangeTestUnit = unit;
    }
}

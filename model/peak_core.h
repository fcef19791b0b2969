#pragma once
// The evaluation steps shared by the live scan and the stored records. They work on
// g_EvalCurve (points 0..500) and never read outside it, whatever indices they are given.

#include "platform/text.h"

namespace peak {

// Copies points 0..500 of a curve into g_EvalCurve, reversed for test methods 1 and 3.
void FillEvalCurve(const int* curve, int method);

// The points of a window clipped to the curve: lo..hi-1 with 0 <= lo and hi <= 501.
struct Span {
    int lo = 0;
    int hi = 0;
    bool empty() const { return lo >= hi; }
};
Span ClipWindow(long long start, long long end);

// Running extremes; P is the point the potential is taken at.
struct Extremes {
    double max = -65535.0;
    double min = 65535.0;
    int p = 0;
};

// One pass over lo..hi-1 from `from` (strict comparisons, earliest point wins).
void ScanExtremes(const Span& span, int from, int method, Extremes& x, int& maxIndex,
                  int& minIndex);

// Measurement modes 1..3 on the extremes of the window (mode 0 and unknown modes: nothing).
void ApplyMode(int mode, const Span& span, int method, Extremes& x, int& maxIndex, int& minIndex,
               double& slope, double& intercept);

// Full scale of a range step in the unit the frame flag asks for.
void ScaleForUnit(int rangeStep, int microAmps, double& fullScale, Text& unit);

// Height of the extremes and potential of point p.
double Height(const Extremes& x, double fullScale);
double Potential(int origin, int p, int scanVoltage);

}  // namespace peak

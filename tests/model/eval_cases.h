#pragma once
// Small synthetic scans with their extremes worked out by hand, shared by the live and the
// record evaluation tests. Points are given in raw scan order on a flat baseline of 1100;
// the expected indices are those of the evaluated (for methods 1 and 3 reversed) curve.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

struct EvalCase {
    std::string name;
    int method, mode, start, width;
    std::vector<std::pair<int, int>> points;  // raw index, reading
    double max, min;
    int maxIndex, minIndex, p;
    double slope = 0, intercept = 0;  // mode 3 only
};

inline void FillScan(int* curve, const EvalCase& c)
{
    std::fill(curve, curve + 2000, 0);
    std::fill(curve, curve + 501, 1100);
    for (auto [k, v] : c.points) curve[k] = v;
}

// H = (max-1024)*0.244140625*F*0.02 - (min-1024)*0.244140625*F*0.02
inline double ExpectedHeight(double max, double min, double f)
{
    return ((max - 1024) * 0.244140625 * f * 0.02) - ((min - 1024) * 0.244140625 * f * 0.02);
}

inline const std::vector<EvalCase>& EvalCases()
{
    static const std::vector<EvalCase> cases = {
        // Points outside the window (5 and 70) are higher and lower than anything inside.
        {"Mode0Window", 0, 0, 10, 50, {{5, 2000}, {20, 1500}, {40, 1050}, {70, 1030}},
         1500, 1050, 20, 40, 20},
        {"Mode0Flat", 0, 0, 10, 50, {}, 1100, 1100, 10, 10, 10},
        // Valley (15) before the peak (30): the valley is searched again after the peak.
        {"Mode1Research", 0, 1, 10, 50, {{15, 1040}, {30, 1600}, {45, 1080}},
         1600, 1080, 30, 45, 30},
        {"Mode1PeakIsLastPoint", 0, 1, 10, 50, {{15, 1040}, {59, 1600}}, 1600, 1600, 59, 59, 59},
        {"Mode1PeakFirstUnchanged", 0, 1, 10, 50, {{20, 1600}, {40, 1040}},
         1600, 1040, 20, 40, 20},
        // Peak (15) before the valley (30): the peak is searched again after the valley.
        {"Mode2Research", 0, 2, 10, 50, {{15, 1600}, {30, 1040}, {45, 1400}},
         1400, 1040, 45, 30, 45},
        // Chord (10,1500)-(50,1300): m = -5, b = 1550; the walk accepts 3 (k=11) and 4 (k=12),
        // stops at k=13, so b = 1554 and the top is -5*30 + 1554 = 1404.
        {"Mode3Tangent", 0, 3, 0, 61,
         {{10, 1500}, {11, 1498}, {12, 1494}, {30, 1050}, {50, 1300}},
         1404, 1050, 10, 30, 30, -5.0, 1554.0},
        // Equal maxima: horizontal chord at 1500, the walk stops at once.
        {"Mode3EqualMaxima", 0, 3, 0, 61, {{10, 1500}, {30, 1050}, {50, 1500}},
         1500, 1050, 10, 30, 30, 0.0, 1500.0},
        // Valley on the window's first point: chord (0,1050)-(40,1500), top at V is 1050.
        {"Mode3ValleyFirst", 0, 3, 0, 61, {{0, 1050}, {40, 1500}},
         1050, 1050, 40, 0, 0, 11.25, 1050.0},
        // Flat window: both maxima on the valley itself, no chord; height 0.
        {"Mode3Flat", 0, 3, 10, 50, {}, 1100, 1100, 10, 10, 10, 0.0, 1100.0},
        // Reversed curve: window 0..99 covers raw 500..401; raw 450 -> 50, raw 480 -> 20.
        // Methods 1 and 3 take the potential at the minimum.
        {"Method1Reversed", 1, 0, 0, 100, {{50, 2000}, {450, 1600}, {480, 1050}},
         1600, 1050, 50, 20, 20},
        // Mode 1 re-search from 50 on the reversed curve: the new valley is 51 (baseline).
        {"Method3ReversedMode1", 3, 1, 0, 100, {{50, 2000}, {450, 1600}, {480, 1050}},
         1600, 1100, 50, 51, 51},
        // Same scan, method 2: not reversed, potential at the maximum (raw 50).
        {"Method2NotReversed", 2, 0, 0, 100, {{50, 2000}, {450, 1600}, {480, 1050}},
         2000, 1100, 50, 0, 50},
    };
    return cases;
}

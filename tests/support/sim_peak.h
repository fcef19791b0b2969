#pragma once
// The simulated instrument with one clean peak at -700 mV (point 220 with the default settings)
// on a flat baseline; its height follows the concentration. Ten times faster than real time.
#include "sim/simulator.h"

inline SimOptions OnePeakOptions(double concentration)
{
    SimOptions o;
    o.speed = 10;
    o.noise = 1.0;
    o.baseline = 1300;
    o.slope = 0;
    o.elements = {SimElement{-700.0, concentration, 400.0, 25.0}};
    return o;
}

#pragma once
// Drives a Simulator from a clock of the runner's own (the wall clock of the pty runner).
// Each step first lets pass the time that has passed and only then hands over what the host
// wrote, so that a frame is handled at the moment it came: a start after a quiet spell begins
// its first scan then, not back when the line went quiet.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/simulator.h"

class SimPacer {
public:
    // A runner woken late (a loaded machine) catches up at most this many ms of its clock
    // beyond what was due; the rest is lost, so late readings never come as a burst.
    static constexpr double kCatchUpMs = 50.0;

    SimPacer(Simulator& sim, double nowMs);

    // The runner's clock reads nowMs; received is what the host wrote since the last step.
    // With hold (the line is full) the instrument's time stands still. Returns the chunks
    // the instrument sent meanwhile, in order.
    std::vector<std::vector<uint8_t>> Step(double nowMs, std::span<const uint8_t> received = {},
                                           bool hold = false);
    // Runner ms from the last step until something is due (INFINITY: waits for the host).
    double MsUntilDue() const { return due_; }

private:
    void Measure();

    Simulator& sim_;
    double lastMs_;
    double due_ = 0.0;
};

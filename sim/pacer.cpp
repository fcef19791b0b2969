#include "sim/pacer.h"

#include <algorithm>
#include <cmath>

SimPacer::SimPacer(Simulator& sim, double nowMs) : sim_(sim), lastMs_(nowMs) { Measure(); }

void SimPacer::Measure() {
    // The simulator counts its own ms; the runner's go faster by the speed factor.
    due_ = sim_.MsUntilNextOutput() / std::max(1e-6, sim_.options().speed);
}

std::vector<std::vector<uint8_t>> SimPacer::Step(double nowMs, std::span<const uint8_t> received,
                                                 bool hold) {
    const double passed = std::max(0.0, nowMs - lastMs_);
    lastMs_ = std::max(lastMs_, nowMs);
    std::vector<std::vector<uint8_t>> chunks;
    if (!hold) {
        // Time with nothing due passes whole (nothing is sent in it); what was due is caught up
        // only a little.
        chunks = sim_.Advance(std::min(passed, due_ + kCatchUpMs));
    }
    if (!received.empty()) {
        sim_.Receive(received);
        for (auto& c : sim_.Advance(0)) chunks.push_back(std::move(c));
    }
    Measure();
    return chunks;
}

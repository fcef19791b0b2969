#include "sim/memory_link.h"

#include <algorithm>

#include "platform/timer.h"

SimMemoryLink::SimMemoryLink(MemorySerialPort& device, SimOptions options)
    : device_(device), sim_(std::move(options)) {
    device_.SetReceiveHandler([this](std::span<const uint8_t> chunk) {
        // On the timer, the instrument first reaches the moment the bytes came (at most a
        // period: a tick already lets the rest pass).
        if (timers_) CatchUp();
        sim_.Receive(chunk);
    });
}

SimMemoryLink::~SimMemoryLink() {
    StopTimer();
    device_.SetReceiveHandler(nullptr);
}

void SimMemoryLink::Step(double ms) {
    if (hungUp_) return;
    for (const auto& chunk : sim_.Advance(ms)) device_.Write(chunk);
    if (sim_.HungUp()) {
        hungUp_ = true;
        if (MemorySerialPort* host = device_.Peer()) host->HangUp();
    }
}

void SimMemoryLink::OnTick() {
    // Every tick lets one period pass, less what a receive already let pass.
    const double ms = std::max(0.0, periodMs_ - ahead_);
    ahead_ = 0.0;
    tickAt_ = timers_->NowMs();
    if (ms > 0.0) Step(ms);
}

void SimMemoryLink::CatchUp() {
    const double due = std::clamp(static_cast<double>(timers_->NowMs() - tickAt_), 0.0, double(periodMs_));
    if (due <= ahead_) return;
    const double ms = due - ahead_;
    ahead_ = due;
    Step(ms);
}

void SimMemoryLink::RunOnTimer(TimerService& timers, int periodMs) {
    StopTimer();
    timers_ = &timers;
    periodMs_ = periodMs;
    tickAt_ = timers.NowMs();
    ahead_ = 0.0;
    timerId_ = timers.Start(periodMs, [this] { OnTick(); });
}

void SimMemoryLink::StopTimer() {
    if (timers_ && timerId_ > 0) timers_->Stop(timerId_);
    timers_ = nullptr;
    timerId_ = -1;
}

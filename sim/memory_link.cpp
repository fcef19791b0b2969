#include "sim/memory_link.h"

#include "platform/timer.h"

SimMemoryLink::SimMemoryLink(MemorySerialPort& device, SimOptions options)
    : device_(device), sim_(std::move(options)) {
    device_.SetReceiveHandler([this](std::span<const uint8_t> chunk) { sim_.Receive(chunk); });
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

void SimMemoryLink::RunOnTimer(TimerService& timers, int periodMs) {
    StopTimer();
    timers_ = &timers;
    timerId_ = timers.Start(periodMs, [this, periodMs] { Step(periodMs); });
}

void SimMemoryLink::StopTimer() {
    if (timers_ && timerId_ > 0) timers_->Stop(timerId_);
    timers_ = nullptr;
    timerId_ = -1;
}

#pragma once
// Wires a Simulator to the device end of an in-memory serial line: host writes reach the
// simulator at once; time passes through the timer service (or Step), and what the
// simulator sends becomes chunks for the host end.
#include <memory>

#include "platform/memory_serial.h"
#include "sim/simulator.h"

class TimerService;

class SimMemoryLink {
public:
    // device: the device end (MemorySerialHub::Device(path)); the link must not outlive it.
    SimMemoryLink(MemorySerialPort& device, SimOptions options = {});
    ~SimMemoryLink();

    Simulator& sim() { return sim_; }
    // Advances the simulator by ms and queues its chunks for the host (not yet delivered).
    void Step(double ms);
    // Steps every periodMs of the timer service, and up to the moment host bytes come (so a
    // frame is handled when it arrives); a late tick steps one period, never a burst.
    void RunOnTimer(TimerService& timers, int periodMs = 10);
    void StopTimer();

private:
    void OnTick();
    void CatchUp();  // steps up to the timer service's now (within the current period)

    MemorySerialPort& device_;
    Simulator sim_;
    TimerService* timers_ = nullptr;
    int timerId_ = -1;
    int periodMs_ = 10;
    long long tickAt_ = 0;  // timer-service ms of the last tick
    double ahead_ = 0.0;    // ms stepped since that tick on receives
    bool hungUp_ = false;
};

#pragma once
// A timer service driven by hand, for tests: time moves only through Advance() or Sleep().
#include <functional>
#include <map>

#include "platform/timer.h"

class ManualTimerService : public TimerService {
public:
    int Start(int periodMs, std::function<void()> callback, bool singleShot = false) override;
    void Stop(int id) override;
    bool IsRunning(int id) const override;
    void Hold(int id) override;
    void Release(int id) override;
    long long NowMs() const override { return now_; }
    // A blocking pause on the GUI thread: the clock moves on, but no callback runs during it
    // (as with the real event loop); timers that fell due fire at the next Advance, once each.
    void Sleep(int ms) override;

    // Moves the clock forward by ms, firing due callbacks in time order (ties: in the order
    // they were started). A callback may start or stop timers, itself included. A periodic
    // timer that is overdue by more than one period fires once, then again a period later.
    void Advance(long long ms);
    bool IsHeld(int id) const { auto it = timers_.find(id); return it != timers_.end() && it->second.held; }
    // Number of running timers.
    int RunningCount() const { return static_cast<int>(timers_.size()); }

private:
    struct Entry {
        long long period;
        long long due;
        bool singleShot;
        bool held = false;
        std::function<void()> callback;
    };
    std::map<int, Entry> timers_;
    long long now_ = 0;
    int nextId_ = 1;
};

#include "platform/timer.h"

#include <chrono>
#include <thread>

namespace {

// Fallback until the application or a test installs a service: a wall clock without any
// event loop. Timers started here never fire.
class NullTimerService : public TimerService {
public:
    int Start(int, std::function<void()>, bool) override { return nextId_++; }
    void Stop(int) override {}
    bool IsRunning(int) const override { return false; }
    long long NowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Sleep(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    int nextId_ = 1;
};

NullTimerService g_nullTimers;
TimerService* g_timers = nullptr;

}  // namespace

TimerService& Timers() { return g_timers ? *g_timers : g_nullTimers; }

void SetTimers(TimerService* service) { g_timers = service; }

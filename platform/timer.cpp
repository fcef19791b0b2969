#include "platform/timer.h"

#include <chrono>
#include <set>
#include <thread>

namespace {

// Fallback until the application or a test installs a service: a wall clock without any
// event loop. Timers started here count as running but never fire.
class NullTimerService : public TimerService {
public:
    int Start(int, std::function<void()>, bool) override {
        running_.insert(nextId_);
        return nextId_++;
    }
    void Stop(int id) override { running_.erase(id); }
    bool IsRunning(int id) const override { return running_.count(id) != 0; }
    void Hold(int) override {}
    void Release(int) override {}
    long long NowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Sleep(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    std::set<int> running_;
    int nextId_ = 1;
};

NullTimerService g_nullTimers;
TimerService* g_timers = nullptr;

}  // namespace

TimerService& Timers() { return g_timers ? *g_timers : g_nullTimers; }

void SetTimers(TimerService* service) { g_timers = service; }

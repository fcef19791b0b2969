#include "platform/manual_timers.h"

#include <algorithm>
#include <utility>

int ManualTimerService::Start(int periodMs, std::function<void()> callback, bool singleShot) {
    const int id = nextId_++;
    // A zero period would fire forever within one Advance; treat it as the next millisecond.
    const long long period = periodMs > 0 ? periodMs : 1;
    timers_[id] = Entry{period, now_ + period, singleShot, false, std::move(callback)};
    return id;
}

void ManualTimerService::Stop(int id) { timers_.erase(id); }

bool ManualTimerService::IsRunning(int id) const { return timers_.count(id) != 0; }

void ManualTimerService::Hold(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end() && !it->second.singleShot) it->second.held = true;
}

void ManualTimerService::Release(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end() || !it->second.held) return;
    Entry& e = it->second;
    e.held = false;
    // Its next due time on the period grid it had: now, when one falls due at this moment.
    if (e.due < now_) e.due += (now_ - e.due + e.period - 1) / e.period * e.period;
}

void ManualTimerService::Sleep(int ms) {
    if (ms > 0) now_ += ms;
}

void ManualTimerService::Advance(long long ms) {
    if (ms < 0) ms = 0;
    const long long target = now_ + ms;
    for (;;) {
        // Earliest due timer; ties go to the lowest id (the one started first).
        int id = -1;
        long long due = 0;
        for (const auto& [tid, e] : timers_) {
            if (!e.held && e.due <= target && (id < 0 || e.due < due)) {
                id = tid;
                due = e.due;
            }
        }
        if (id < 0) break;
        // Overdue timers (after a Sleep) fire now; the clock never runs backwards.
        now_ = std::max(now_, due);
        Entry& e = timers_[id];
        // Copy the callback: it may stop (erase) its own timer while running.
        std::function<void()> cb = e.callback;
        if (e.singleShot) {
            timers_.erase(id);
        } else {
            e.due += e.period;
            if (e.due <= now_) e.due = now_ + e.period;  // missed periods are not made up
        }
        if (cb) cb();
    }
    now_ = std::max(now_, target);
}

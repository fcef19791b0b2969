#pragma once
// Thread-less timers: callbacks run on the GUI thread (QTimer) or when a test advances the
// manual clock. Ids are positive; -1 means "no timer".
#include <functional>

class TimerService {
public:
    virtual ~TimerService() = default;
    // Starts a periodic (or single-shot) timer; returns its id.
    virtual int Start(int periodMs, std::function<void()> callback, bool singleShot = false) = 0;
    // Stops a timer; unknown ids and -1 are ignored.
    virtual void Stop(int id) = 0;
    virtual bool IsRunning(int id) const = 0;
    // A held timer keeps its id (it still counts as running) but does not fire, so an idle
    // periodic timer costs no wake-ups. Release lets it fire again on the period grid it had (at once
    // when a period ends at this moment); releasing a timer that is not held changes nothing.
    virtual void Hold(int id) = 0;
    virtual void Release(int id) = 0;
    // Milliseconds since an arbitrary origin (monotonic).
    virtual long long NowMs() const = 0;
    // A blocking pause on the calling thread (the manual clock just advances).
    virtual void Sleep(int ms) = 0;
};

// The service in use; the application installs the Qt one, tests a ManualTimerService.
TimerService& Timers();
void SetTimers(TimerService* service);

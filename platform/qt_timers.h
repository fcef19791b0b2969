#pragma once
// The application's timer service: QTimer objects living on the GUI thread.
#include <QElapsedTimer>
#include <map>
#include <memory>

#include "platform/timer.h"

class QTimer;

class QtTimerService : public TimerService {
public:
    QtTimerService();
    ~QtTimerService() override;
    int Start(int periodMs, std::function<void()> callback, bool singleShot = false) override;
    void Stop(int id) override;
    bool IsRunning(int id) const override;
    void Hold(int id) override;
    void Release(int id) override;
    long long NowMs() const override;
    void Sleep(int ms) override;

private:
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::map<int, long long> held_;  // held timers and when each was next due
    std::map<int, int> periods_;     // periodic timers' periods
    QElapsedTimer clock_;
    int nextId_ = 1;
};

#include "platform/qt_timers.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <utility>

QtTimerService::QtTimerService() { clock_.start(); }

QtTimerService::~QtTimerService() = default;

int QtTimerService::Start(int periodMs, std::function<void()> callback, bool singleShot) {
    const int id = nextId_++;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(singleShot);
    timer->setInterval(periodMs > 0 ? periodMs : 0);
    QTimer* raw = timer.get();
    const int period = periodMs > 0 ? periodMs : 0;
    QObject::connect(raw, &QTimer::timeout,
                     [this, id, singleShot, period, raw, cb = std::move(callback)]() {
        // A released timer first ran for the rest of its period; back to the whole period.
        if (!singleShot && raw->interval() != period) raw->setInterval(period);
        // Keep the callback alive while it runs: it may stop its own timer.
        auto keep = cb;
        if (singleShot) {
            auto it = timers_.find(id);
            if (it != timers_.end()) {
                it->second.release()->deleteLater();
                timers_.erase(it);
            }
        }
        if (keep) keep();
    });
    timers_[id] = std::move(timer);
    if (!singleShot) periods_[id] = period;
    raw->start();
    return id;
}

void QtTimerService::Stop(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    held_.erase(id);
    periods_.erase(id);
    // Deleting a QTimer from inside its own timeout is not safe; defer it.
    it->second.release()->deleteLater();
    timers_.erase(it);
}

bool QtTimerService::IsRunning(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && (it->second->isActive() || held_.count(id) != 0);
}

void QtTimerService::Hold(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second->isSingleShot()) return;
    if (held_.count(id)) return;
    // Remember where its period grid lies, so that a release keeps the timer's rhythm.
    held_[id] = clock_.elapsed() + std::max(0, it->second->remainingTime());
    it->second->stop();
}

void QtTimerService::Release(int id) {
    auto h = held_.find(id);
    if (h == held_.end()) return;
    const long long due = h->second;
    held_.erase(h);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    const long long period = std::max(1, periods_[id]);
    const long long wait = ((due - clock_.elapsed()) % period + period) % period;
    it->second->start(int(wait));
}

long long QtTimerService::NowMs() const { return clock_.elapsed(); }

void QtTimerService::Sleep(int ms) {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

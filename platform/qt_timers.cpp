#include "platform/qt_timers.h"

#include <QThread>
#include <QTimer>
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
    QObject::connect(raw, &QTimer::timeout, [this, id, singleShot, cb = std::move(callback)]() {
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
    raw->start();
    return id;
}

void QtTimerService::Stop(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    // Deleting a QTimer from inside its own timeout is not safe; defer it.
    it->second.release()->deleteLater();
    timers_.erase(it);
}

bool QtTimerService::IsRunning(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

long long QtTimerService::NowMs() const { return clock_.elapsed(); }

void QtTimerService::Sleep(int ms) {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

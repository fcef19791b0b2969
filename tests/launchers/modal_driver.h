#pragma once
// Answers the next modal dialog of a type once it is up (its exec() runs the event loop).
#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

class ModalDriver {
public:
    template <typename D>
    void WhenShown(std::function<void(D&)> act)
    {
        pending_ = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weak = pending_;
        *pending_ = [act, weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget()))
                act(*d);
            else
                QTimer::singleShot(10, *self);
        };
        QTimer::singleShot(0, *pending_);
    }

private:
    std::shared_ptr<std::function<void()>> pending_;
};

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/qt_timers.h"

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    // Left alive until exit: destroying it from a static destructor crashes Qt.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

// Runs the event loop until done() or a generous limit (the limit only guards a broken test).
template <class F>
void SpinUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(QtTimers, SingleShotAndPeriodicOnTheEventLoop) {
    App();
    QtTimerService timers;
    int shots = 0, ticks = 0;
    const int once = timers.Start(1, [&] { ++shots; }, true);
    int periodic = -1;
    periodic = timers.Start(1, [&] {
        if (++ticks == 3) timers.Stop(periodic);  // a callback may stop its own timer
    });
    EXPECT_TRUE(timers.IsRunning(periodic));
    SpinUntil([&] { return shots == 1 && ticks == 3; });
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timers.IsRunning(once));
    EXPECT_FALSE(timers.IsRunning(periodic));
    timers.Stop(-1);
}

TEST(QtTimers, AHeldTimerIsSilentUntilReleased) {
    App();
    QtTimerService timers;
    int ticks = 0;
    int periodic = -1;
    periodic = timers.Start(20, [&] {
        if (++ticks == 1) timers.Hold(periodic);  // held from inside its own callback
    });
    SpinUntil([&] { return ticks == 1; });
    QElapsedTimer quiet;
    quiet.start();
    SpinUntil([&] { return quiet.elapsed() >= 150; });
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(timers.IsRunning(periodic));
    timers.Release(periodic);
    QElapsedTimer after;
    after.start();
    SpinUntil([&] { return ticks == 3; });
    EXPECT_EQ(ticks, 3);
    // The rest of a period, then a whole one: well under the spin limit, and not at once.
    EXPECT_GE(after.elapsed(), 20);
    EXPECT_LT(after.elapsed(), 1000);
    timers.Stop(periodic);
    EXPECT_FALSE(timers.IsRunning(periodic));
}

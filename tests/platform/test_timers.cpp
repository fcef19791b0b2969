#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/manual_timers.h"

namespace {
// "name@time" as the logs below spell it (built by append: g++ 12 misreads "x" + string).
std::string At(const char* name, long long ms) {
    std::string s(name);
    s += std::to_string(ms);
    return s;
}
}  // namespace

TEST(ManualTimers, FiresInTimeOrderAndAdvancesClock) {
    ManualTimerService t;
    std::vector<std::string> log;
    const int a = t.Start(30, [&] { log.push_back(At("a", t.NowMs())); });
    t.Start(50, [&] { log.push_back(At("b", t.NowMs())); }, true);
    t.Advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"a30", "b50", "a60", "a90"}));
    EXPECT_EQ(t.NowMs(), 100);
    EXPECT_TRUE(t.IsRunning(a));
    EXPECT_EQ(t.RunningCount(), 1);
    t.Advance(20);  // 120: a fires once more
    EXPECT_EQ(log.back(), "a120");
    t.Stop(a);
    t.Stop(a);   // twice: ignored
    t.Stop(-1);  // "no timer": ignored
    EXPECT_FALSE(t.IsRunning(a));
    t.Advance(1000);
    EXPECT_EQ(log.size(), 5u);
}

TEST(ManualTimers, CallbacksMayStartAndStopTimers) {
    ManualTimerService t;
    std::vector<std::string> log;
    int self = -1, other = -1;
    other = t.Start(10, [&] { log.push_back("other"); });
    self = t.Start(5, [&] {
        log.push_back(At("self", t.NowMs()));
        t.Stop(self);   // stops itself while running
        t.Stop(other);  // and another one that was due later
        // A timer started now and falling due within this Advance still fires, in order.
        t.Start(3, [&] { log.push_back(At("new", t.NowMs())); }, true);
    });
    t.Advance(50);
    EXPECT_EQ(log, (std::vector<std::string>{"self5", "new8"}));
    EXPECT_EQ(t.RunningCount(), 0);
}

TEST(ManualTimers, TiesFireInStartOrder) {
    ManualTimerService t;
    std::string log;
    t.Start(10, [&] { log += "1"; }, true);
    t.Start(10, [&] { log += "2"; }, true);
    t.Start(5, [&] { log += "0"; }, true);
    t.Advance(9);
    EXPECT_EQ(log, "0");
    t.Advance(1);
    EXPECT_EQ(log, "012");
}

TEST(ManualTimers, SleepBlocksAndOverdueTimersFireOnceAfterwards) {
    ManualTimerService t;
    std::vector<std::string> log;
    t.Start(10, [&] { log.push_back(At("tick", t.NowMs())); });
    t.Start(25, [&] { log.push_back(At("shot", t.NowMs())); }, true);
    t.Start(5, [&] {
        log.push_back(At("pause", t.NowMs()));
        t.Sleep(150);  // nothing runs inside the pause
        log.push_back(At("resume", t.NowMs()));
    }, true);
    t.Advance(5);
    EXPECT_EQ(log, (std::vector<std::string>{"pause5", "resume155"}));
    EXPECT_EQ(t.NowMs(), 155);
    // The overdue ones fire at once, each a single time, in the order they fell due.
    t.Advance(0);
    EXPECT_EQ(log, (std::vector<std::string>{"pause5", "resume155", "tick155", "shot155"}));
    t.Advance(10);
    EXPECT_EQ(log.back(), "tick165");
    EXPECT_EQ(log.size(), 5u);
}

TEST(Timers, InstalledServiceIsUsed) {
    ManualTimerService t;
    SetTimers(&t);
    bool fired = false;
    Timers().Start(7, [&] { fired = true; }, true);
    Timers().Sleep(7);
    EXPECT_FALSE(fired);
    EXPECT_EQ(Timers().NowMs(), 7);
    t.Advance(0);
    EXPECT_TRUE(fired);
    SetTimers(nullptr);
}

TEST(ManualTimers, AHeldTimerIsSilentAndKeepsItsGridWhenReleased) {
    ManualTimerService t;
    std::vector<std::string> log;
    const int a = t.Start(10, [&] { log.push_back(At("a", t.NowMs())); });
    t.Advance(10);
    t.Hold(a);
    t.Hold(a);  // twice: still one hold
    t.Advance(45);
    EXPECT_EQ(log, (std::vector<std::string>{"a10"}));
    EXPECT_TRUE(t.IsRunning(a));  // held, not stopped
    t.Release(a);                 // at 55: the grid says 60
    t.Release(a);                 // not held: nothing
    t.Advance(15);
    EXPECT_EQ(log, (std::vector<std::string>{"a10", "a60", "a70"}));
    // Released at a moment its grid falls on: it fires in the same Advance.
    t.Hold(a);
    t.Advance(10);  // 80, silent
    int b = -1;
    b = t.Start(10, [&] {
        t.Release(a);
        t.Stop(b);
    });
    t.Advance(10);  // 90: b releases a, whose grid point is 90
    EXPECT_EQ(log.back(), "a90");
    // A single shot cannot be held.
    const int s = t.Start(5, [&] { log.push_back("shot"); }, true);
    t.Hold(s);
    t.Advance(5);
    EXPECT_EQ(log.back(), "shot");
    t.Stop(a);
    t.Release(a);
    EXPECT_FALSE(t.IsRunning(a));
}

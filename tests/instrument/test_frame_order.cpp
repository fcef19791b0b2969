// Frames written just before a start reach the instrument, in order, ahead of the start's
// frames: the real Qt port on a pseudo-terminal, read by the test on the master side.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "instrument/control.h"
#include "instrument/debug.h"
#include "instrument/engine.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/qt_timers.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes F(int cmd, int p1, int p2 = 0xCC) { return Bytes{0x55, 0xAA, uint8_t(cmd), uint8_t(p1), uint8_t(p2)}; }

class FrameOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
        SetTimers(&timers);
        SetPrompts(&prompts);
        SetSerialPortFactory({});
        g_Processor = CCurveProcessor();
        ResetEngine();
        g_InstrumentHooks = InstrumentHooks();
        g_ControlStarted = 0;
        char tmpl[] = "/tmp/varo-order-XXXXXX";
        dir = mkdtemp(tmpl);
        g_AppDir = dir;
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        SetSerialPortListForTest({name});
        g_Port = 1;
        control = std::make_unique<CControl>();
        control->OnInitialUpdate();
        ASSERT_TRUE(control->PortIsOpen());
        // The download of the start-up settings: read until the line is quiet.
        Collect([] { return false; }, 300);
        got.clear();
    }

    void TearDown() override
    {
        dbg.reset();
        control.reset();
        ResetEngine();
        g_InstrumentHooks = InstrumentHooks();
        g_ModelHooks = ModelHooks();
        SetTimers(nullptr);
        SetPrompts(nullptr);
        SetSerialPortListForTest({});
        g_Port = 0;
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Runs the event loop and reads the instrument's side until done() or ms passed.
    void Collect(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            uint8_t buf[256];
            for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
        }
    }

    // Where the frame starts in what the instrument got (npos when absent).
    size_t Find(const Bytes& frame) const
    {
        auto it = std::search(got.begin(), got.end(), frame.begin(), frame.end());
        return it == got.end() ? std::string::npos : size_t(it - got.begin());
    }

    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    QtTimerService timers;
    ScriptedPrompts prompts;
    std::unique_ptr<CControl> control;
    std::unique_ptr<CDebugModel> dbg;
    std::string dir;
    int master = -1, slave = -1;
    Bytes got;
};

}  // namespace

// Each handler writes a frame and starts in the same turn of the event loop, before Qt has
// passed the frame on.
TEST_F(FrameOrder, AFrameWrittenJustBeforeAStartArrivesAheadOfIt)
{
    struct Case {
        const char* what;
        std::function<void(CControl&, CDebugModel&)> act;
        Bytes before, start;
    };
    const std::vector<Case> cases = {
        {"derivative test run", [](CControl&, CDebugModel& d) { d.OnButton(kDbgDerivRun); },
         F(0x00, 0x04), F(0x2F, 0x01)},
        {"range up, then run", [](CControl& c, CDebugModel&) {
             c.OnRangeUp();
             c.OnRun();
         },
         F(0x00, 0x06), F(0x54, 0x9F)},
        {"range down, then record", [](CControl& c, CDebugModel&) {
             c.OnRangeDown();
             c.OnRecord();
         },
         F(0x00, 0x04), F(0x54, 0x9F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Processor.m_State = 0;
        g_Processor.m_Idle = 1;
        g_Processor.m_TestCode = 0;
        g_Processor.m_Live.range = 5;
        dbg = std::make_unique<CDebugModel>();
        dbg->OnInitDialog();
        Collect([] { return false; }, 100);
        got.clear();
        c.act(*control, *dbg);
        Collect([&] { return Find(c.start) != std::string::npos; }, 5000);
        ASSERT_NE(Find(c.start), std::string::npos);
        ASSERT_NE(Find(c.before), std::string::npos);
        EXPECT_LT(Find(c.before), Find(c.start));
        // Nothing else went between them.
        EXPECT_EQ(Find(c.before) + 5, Find(c.start));
        StopAcquisitionTimers();
        dbg.reset();
    }
}

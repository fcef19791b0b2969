#pragma once
// The whole link without stand-ins: the simulated instrument on a pseudo-terminal, the Qt
// serial port, Qt timers and the event loop. Waits are bounded; the simulator runs faster
// than real time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "instrument/control.h"
#include "instrument/engine.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/port_list.h"
#include "platform/port_lock.h"
#include "platform/prompts.h"
#include "platform/qt_timers.h"
#include "platform/tty_serial_port.h"
#include "sim/pty_runner.h"
#include "sim/simulator.h"

// Every test of the program takes its port lock files in a folder of the program's own, not
// in the system's, where other users' stale locks and PIDs used again would find a test's
// pseudo-terminal in use: made before the first test, removed after the last. The tests of
// the lock files themselves name folders of their own.
class OwnLockFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/varo-test-locks-XXXXXX";
        if (const char* made = ::mkdtemp(tmpl)) {
            dir_ = made;
            ::setenv(kPortLockFolderVariable, made, 1);
        }
    }
    void TearDown() override
    {
        if (dir_.empty()) return;
        ::unsetenv(kPortLockFolderVariable);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};
inline ::testing::Environment* const kOwnLockFolder = ::testing::AddGlobalTestEnvironment(new OwnLockFolder);

class PtyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
        timers = std::make_unique<QtTimerService>();
        SetTimers(timers.get());
        SetPrompts(&prompts);
        SetSerialPortFactory({});
        g_Processor = CCurveProcessor();
        ResetEngine();
        g_Records.clear();
        g_CurrentRecord = nullptr;
        g_Frame = FrameState();
        g_DualPeakMode = 0;
        g_InstrumentHooks = InstrumentHooks();
        g_ControlStarted = 0;
        char tmpl[] = "/tmp/varo-pty-XXXXXX";
        dir = mkdtemp(tmpl);
        g_AppDir = dir;
    }

    void TearDown() override
    {
        control.reset();
        ResetEngine();
        sim.reset();
        g_ModelHooks.redrawLiveCurve = nullptr;
        g_Records.clear();
        g_CurrentRecord = nullptr;
        SetTimers(nullptr);
        SetPrompts(nullptr);
        timers.reset();
        g_Port = 0;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        app.reset();
    }

    // Serves the simulator on a pty, and brings the panel up on it.
    void Start(const SimOptions& options)
    {
        std::string error;
        sim = StartSimulatorOnPty(options, &error);
        ASSERT_TRUE(sim) << error;
        SetSerialPortListForTest({sim->path()});
        g_Port = 1;
        control = std::make_unique<CControl>();
        control->OnInitialUpdate();
        ASSERT_TRUE(control->PortIsOpen());
        ASSERT_TRUE(prompts.messages.empty());
    }

    // Runs the event loop until cond holds or ms passed.
    static bool WaitFor(const std::function<bool()>& cond, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // A recording of n scans from idle (or a stored record) to the stored record.
    bool RecordScans(int n, int timeoutMs)
    {
        const size_t before = g_Records.size();
        g_Processor.m_RecordTarget = n;
        control->OnRecord();
        return WaitFor([&] { return g_Processor.m_State == 3 && g_Records.size() > before; },
                       timeoutMs);
    }

    // A record's peak height in ADC counts (the evaluation's scale taken out).
    static double HeightInCounts(const CRecord& r)
    {
        double fs = 0;
        Text unit;
        RangeToScale(r.m_Params.range, fs, unit);
        return r.m_PeakValue / (0.244140625 * fs * 0.02);
    }

    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QtTimerService> timers;
    ScriptedPrompts prompts;
    std::unique_ptr<PtySimulator> sim;
    std::unique_ptr<CControl> control;
    std::string dir;
};

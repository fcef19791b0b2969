#pragma once
// A control panel on an in-memory serial line, a manual clock and scripted prompts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/model_world.h"
#include "instrument/control.h"
#include "instrument/engine.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "platform/manual_timers.h"
#include "platform/memory_serial.h"
#include "platform/port_list.h"
#include "platform/prompts.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes F(int cmd, int p1, int p2 = 0xCC)
{
    return Bytes{0x55, 0xAA, uint8_t(cmd), uint8_t(p1), uint8_t(p2)};
}

inline Bytes Reading(int kind, int value)
{
    auto w = EncodeReading(kind, value);
    return Bytes(w.begin(), w.end());
}

// The readings of a scan (points values), without the end word.
inline Bytes ScanSamples(int points, const std::function<int(int)>& value)
{
    Bytes b;
    for (int i = 0; i < points; ++i) {
        Bytes r = Reading(0, value(i));
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

// How often frame stands in b.
inline int CountFrames(const Bytes& b, const Bytes& frame)
{
    int n = 0;
    for (size_t i = 0; i + frame.size() <= b.size(); ++i)
        if (std::equal(frame.begin(), frame.end(), b.begin() + i)) ++n;
    return n;
}

// Runs check on the records as stored, then again as read back from tmp.vr.
inline void CheckStoredAndInTmpVr(const std::function<void()>& check)
{
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "tmp.vr" : "stored");
        if (reloaded) {
            g_Records.clear();
            g_CurrentRecord = nullptr;
            g_Processor.LoadWorkFile();
        }
        check();
    }
}

// Puts the processing object and the engine back to their start values.
inline void ResetAcquisitionWorld()
{
    ResetModelWorld();
    ResetEngine();
    g_InstrumentHooks = InstrumentHooks();
    g_ControlStarted = 0;
}

class ControlFixture : public ::testing::Test {
protected:
    static constexpr const char* kDevPath = "/mem/ttyUSB0";

    void SetUp() override
    {
        SetTimers(&timers);
        SetPrompts(&prompts);
        ResetAcquisitionWorld();
        SetSerialPortFactory(hub.Factory());
        hub.Device(kDevPath);
        SetSerialPortListForTest({kDevPath});
        g_Port = 1;
        char tmpl[] = "/tmp/varo-engine-XXXXXX";
        dir = mkdtemp(tmpl);
        g_AppDir = dir;
    }

    void TearDown() override
    {
        control.reset();
        ResetEngine();
        g_Records.clear();
        g_CurrentRecord = nullptr;
        g_InstrumentHooks = InstrumentHooks();
        SetSerialPortFactory({});
        SetTimers(nullptr);
        SetPrompts(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Creates the panel and runs its first update (opens the port, downloads slot 10).
    void StartPanel()
    {
        control = std::make_unique<CControl>();
        control->OnInitialUpdate();
        Sent();
    }

    MemorySerialPort* Host() { return static_cast<MemorySerialPort*>(control->Port()); }
    Bytes Sent() { return Host() ? Host()->TakeWritten() : Bytes{}; }
    void Receive(const Bytes& chunk)
    {
        Host()->Inject(chunk);
        Host()->DeliverPending();
    }
    void Ack() { Receive({0xCC}); }
    // A full scan of 501 points and its end word, as one chunk each.
    void FullScan(const std::function<int(int)>& value = [](int) { return 2000; })
    {
        Receive(ScanSamples(501, value));
        Receive(Reading(1, 0));
    }
    // Run acknowledged: timers running, nothing pending on the line.
    void RunAcked()
    {
        control->OnRun();
        Ack();
        Sent();
    }
    // Lets simulated time pass until cond holds; false after limitMs.
    bool RunUntil(const std::function<bool()>& cond, long long limitMs)
    {
        for (long long t = 0; t < limitMs; t += 10) {
            if (cond()) return true;
            timers.Advance(10);
        }
        return cond();
    }
    // Lets simulated time pass until the pump has sent a stop frame whole.
    bool RunUntilStopSent(long long limitMs = 2000)
    {
        Bytes sent;
        const Bytes stop = F(0x07, 0x01);
        return RunUntil([&] {
            const Bytes b = Sent();
            sent.insert(sent.end(), b.begin(), b.end());
            return std::search(sent.begin(), sent.end(), stop.begin(), stop.end()) != sent.end();
        }, limitMs);
    }
    // The queued bytes the pump sends while the clock moves by ms.
    Bytes PumpFor(long long ms)
    {
        timers.Advance(ms);
        return Sent();
    }

    ManualTimerService timers;
    ScriptedPrompts prompts;
    MemorySerialHub hub;
    std::unique_ptr<CControl> control;
    std::string dir;
};

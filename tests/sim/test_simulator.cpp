// The simulated instrument: its answers to every kind of frame, its pacing, its curves and
// its faults, checked through the host's own frame codec, parser and evaluation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "instrument/frames.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "platform/manual_timers.h"
#include "platform/memory_serial.h"
#include "sim/memory_link.h"
#include "sim/pacer.h"
#include "sim/pty_runner.h"
#include "sim/simulator.h"
#include "tests/support/own_user.h"

namespace {

using Bytes = std::vector<uint8_t>;

ParamSet Live(int method = 0, int workMode = 0) {
    ParamSet p;
    p.origin = -480;
    p.range = 5;
    p.method = method;
    p.workMode = workMode;
    p.scanVoltage = 500;
    p.scanRate = 250;
    p.interval = 5;
    return p;
}
const int kDer[2] = {60, 60};

// The host side: what arrived, parsed as the control panel parses it, with times.
struct Host {
    Simulator& sim;
    ReplyParser parser;
    double now = 0;
    int workMode = 0;
    std::vector<Bytes> chunks;
    std::vector<double> ackTimes;
    std::vector<double> endTimes;
    std::vector<std::vector<int>> scans{{}};  // raw data readings per scan
    double firstDataTime = -1;

    explicit Host(Simulator& s) : sim(s) {
        parser.onAcknowledge = [this] { ackTimes.push_back(now); };
        parser.onReading = [this](uint8_t b1, uint8_t b2) {
            const DecodedReading d = DecodeReading(b1, b2, workMode);
            if (d.kind == kReadingData) {
                if (firstDataTime < 0) firstDataTime = now;
                scans.back().push_back(d.raw);
            } else if (d.kind == kReadingEndOfScan) {
                endTimes.push_back(now);
                scans.emplace_back();
            }
        };
    }
    void Send(const Frame& f) { sim.Receive(f); }
    void Send(const std::vector<Frame>& fs) { sim.Receive(JoinFrames(fs)); }
    void Run(double ms, double step = 1) {
        for (double t = 0; t < ms; t += step) {
            now += step;
            Take(sim.Advance(step));
        }
    }
    void Take(std::vector<Bytes> got) {
        for (auto& c : got) {
            parser.Feed(c);
            chunks.push_back(std::move(c));
        }
    }
    int Data(size_t scan) const { return scan < scans.size() ? static_cast<int>(scans[scan].size()) : 0; }
    void StartRun(const ParamSet& p) {
        Send({*BuildCommandFrame(kCaseStartT, p, kDer), *BuildCommandFrame(kCaseStart, p, kDer)});
    }
};

SimOptions Quiet() {
    SimOptions o;
    o.noise = 0;
    return o;
}

TEST(Simulator, ProbeAnswerAndSilentParameterFrames) {
    Simulator sim(Quiet());
    Host h(sim);
    ParamSet p = Live(3, 1);
    p.origin = 320;
    p.scanVoltage = 1000;
    p.scanRate = 50;
    p.interval = 20;
    p.range = 17;
    p.compensation = -20;
    h.Send(DownloadFrames(p, kDer));
    h.Send(*BuildCommandFrame(kCaseDerivative, p, kDer));
    h.Run(100);
    EXPECT_TRUE(h.chunks.empty()) << "parameter frames are answered by silence";
    const SimSettings& s = sim.settings();
    EXPECT_EQ(s.originMv, 320);
    EXPECT_EQ(s.scanVoltage, 1000);
    EXPECT_EQ(s.scanRate, 50);
    EXPECT_EQ(s.interval, 20);
    EXPECT_EQ(s.range, 17);
    EXPECT_EQ(s.compensation, -20);
    EXPECT_EQ(s.method, 3);
    EXPECT_EQ(s.workMode, 1);
    EXPECT_DOUBLE_EQ(sim.ScanDurationMs(), 20000.0);  // 1000 mV at 50 mV/s

    // The probe, even sent a byte at a time, is answered by a chunk of the lone byte 0xCC.
    for (uint8_t b : kProbeFrame) sim.Receive(Bytes{b});
    h.Run(5);
    ASSERT_EQ(h.chunks.size(), 1u);
    EXPECT_TRUE(IsProbeAnswer(h.chunks[0]));
}

TEST(Simulator, RunIsAcknowledgedThenScansArePacedByVoltageAndRate) {
    Simulator sim(Quiet());
    Host h(sim);
    h.Send(DownloadFrames(Live(), kDer));
    h.StartRun(Live());
    h.Run(50 + 2000 + 5000 + 2100);
    ASSERT_GE(h.chunks.size(), 2u);
    EXPECT_EQ(h.chunks[0], Bytes{0xCC});
    ASSERT_EQ(h.ackTimes.size(), 1u);
    EXPECT_LE(h.ackTimes[0], 2);
    EXPECT_GE(h.firstDataTime, h.ackTimes[0] + 20) << "a quiet gap after the acknowledgement";
    ASSERT_EQ(h.endTimes.size(), 2u);
    EXPECT_NEAR(h.endTimes[0], 50 + 2000, 10) << "500 mV at 250 mV/s take 2 s";
    EXPECT_NEAR(h.endTimes[1] - h.endTimes[0], 5000 + 2000, 10) << "interval, then the next scan";
    EXPECT_EQ(h.Data(0), 501);
    EXPECT_EQ(h.Data(1), 501);
    for (int v : h.scans[0]) {
        EXPECT_GE(v, 1024);
        EXPECT_LE(v, 3072);
    }
    EXPECT_EQ(sim.ScansSent(), 2);
    EXPECT_EQ(sim.AcksSent(), 1);

    // Stop between scans: a lone acknowledgement and no more data.
    h.Send(kStopFrame);
    h.Run(8000);
    ASSERT_EQ(h.ackTimes.size(), 2u);
    EXPECT_EQ(h.chunks.back(), Bytes{0xCC});
    EXPECT_EQ(h.endTimes.size(), 2u);
    EXPECT_EQ(sim.mode(), Simulator::Mode::Idle);
    // A stop when idle is acknowledged too.
    h.Send(kStopFrame);
    h.Run(5);
    EXPECT_EQ(h.ackTimes.size(), 3u);
}

TEST(Simulator, NeverFasterThanTheLineUnlessSpedUp) {
    {
        // 50 mV at 1000 mV/s would be 50 ms, but 2008 bytes need 174 ms at 115200 baud.
        Simulator sim(Quiet());
        Host h(sim);
        ParamSet p = Live();
        p.scanVoltage = 50;
        p.scanRate = 1000;
        h.Send(DownloadFrames(p, kDer));
        h.StartRun(p);
        h.Run(400);
        ASSERT_EQ(h.endTimes.size(), 1u);
        EXPECT_GE(h.endTimes[0] - h.firstDataTime, 2008 * 1000.0 / 11520 - 2);
    }
    {
        SimOptions o = Quiet();
        o.speed = 10;
        Simulator sim(o);
        Host h(sim);
        h.Send(DownloadFrames(Live(), kDer));
        h.StartRun(Live());
        h.Run(300);
        ASSERT_EQ(h.endTimes.size(), 1u);
        EXPECT_NEAR(h.endTimes[0], (50 + 2000) / 10.0, 3);
    }
}

TEST(Simulator, AcknowledgementsAlwaysLeadAChunk) {
    // A start repeated during a scan (the host's retry) is acknowledged after the end word,
    // and a stop during a scan cuts it with its end word first.
    Simulator sim(Quiet());
    Host h(sim);
    h.Send(DownloadFrames(Live(), kDer));
    h.StartRun(Live());
    h.Run(600);
    h.Send(*BuildCommandFrame(kCaseStart, Live(), kDer));
    h.Run(1600);
    ASSERT_EQ(h.ackTimes.size(), 2u);
    EXPECT_GT(h.ackTimes[1], h.endTimes.at(0));
    h.Run(5000 + 300);  // into the second scan
    h.Send(kStopFrame);
    h.Run(50);
    ASSERT_EQ(h.endTimes.size(), 2u);
    EXPECT_LT(h.Data(1), 501);
    ASSERT_EQ(h.ackTimes.size(), 3u);
    EXPECT_GT(h.ackTimes[2], h.endTimes[1]);
    // Each acknowledgement is a chunk of its own.
    EXPECT_EQ(std::count(h.chunks.begin(), h.chunks.end(), Bytes{0xCC}), 3);
    EXPECT_EQ(sim.ScansSent(), 1) << "the cut scan is not a full one";
}

TEST(Simulator, ProbeDuringAScanIsAnsweredAfterItsEndWord) {
    Simulator sim(Quiet());
    Host h(sim);
    h.StartRun(Live());
    h.Run(1000);
    const size_t before = h.chunks.size();
    h.Send(kProbeFrame);
    h.Run(1000);
    EXPECT_EQ(std::count(h.chunks.begin() + static_cast<std::ptrdiff_t>(before), h.chunks.end(), Bytes{0xCC}), 0);
    h.Run(200);
    ASSERT_EQ(h.endTimes.size(), 1u);
    EXPECT_EQ(std::count(h.chunks.begin() + static_cast<std::ptrdiff_t>(before), h.chunks.end(), Bytes{0xCC}), 1);
    EXPECT_EQ(h.chunks.back(), Bytes{0xCC});
}

TEST(Simulator, LostAndLateAcknowledgements) {
    {
        SimOptions o = Quiet();
        o.faults.lostAckRate = 1.0;
        Simulator sim(o);
        Host h(sim);
        h.StartRun(Live());
        h.Run(2200);
        EXPECT_TRUE(h.ackTimes.empty());
        EXPECT_EQ(h.endTimes.size(), 1u) << "the instrument runs, only the acknowledgement is lost";
    }
    {
        SimOptions o = Quiet();
        o.faults.ackDelayMs = 700;
        Simulator sim(o);
        Host h(sim);
        h.StartRun(Live());
        h.Run(600);
        // The host's retry arrives while the first acknowledgement is on its way: one answer.
        h.Send(*BuildCommandFrame(kCaseStart, Live(), kDer));
        h.Run(400);
        ASSERT_EQ(h.ackTimes.size(), 1u);
        EXPECT_NEAR(h.ackTimes[0], 700, 2);
        EXPECT_GT(h.firstDataTime, h.ackTimes[0]);
    }
}

TEST(Simulator, TestFramesThatStreamRawReadings) {
    struct Row {
        int code;
        int centre;
    };
    for (Row r : {Row{104, 2048}, Row{105, 3276}, Row{110, 3276}}) {
        Simulator sim(Quiet());
        Host h(sim);
        h.Send(*BuildTestFrame(r.code));
        h.Run(1000);
        ASSERT_EQ(h.scans.size(), 1u) << r.code;
        EXPECT_NEAR(h.Data(0), 50, 1) << "one reading every 20 ms";
        for (int v : h.scans[0]) EXPECT_EQ(v, r.centre) << r.code;
        EXPECT_TRUE(h.ackTimes.empty());
        h.Send(*BuildTestFrame(11));
        h.Run(100);
        const int n = h.Data(0);
        h.Run(500);
        EXPECT_EQ(h.Data(0), n) << "the stop of a test ends the stream";
    }
    // Tests without output, and the full-run tests, which are acknowledged like a run.
    for (int code : {100, 102, 109, 111, 112}) {
        Simulator sim(Quiet());
        Host h(sim);
        h.Send(*BuildTestFrame(code));
        h.Run(3000);
        EXPECT_TRUE(h.chunks.empty()) << code;
    }
    for (int code : {101, 103, 106, 107, 108}) {
        Simulator sim(Quiet());
        Host h(sim);
        h.Send(*BuildTestFrame(code));
        h.Run(2200);
        EXPECT_EQ(h.ackTimes.size(), 1u) << code;
        EXPECT_EQ(h.Data(0), 501) << code;
    }
}

// The range test's pulse, as the host's range-test evaluation reads it, follows the
// calibration source through the range steps; the instrument steps its range by itself.
TEST(Simulator, RangeTestPulseFollowsTheSourceAtEachRange) {
    SimOptions o = Quiet();
    o.rangeTestError.assign(23, 0.0);
    o.rangeTestError[2] = 0.04;  // range 3
    Simulator sim(o);
    Host h(sim);
    ParamSet live = Live();
    live.interval = 1;
    h.Send(DownloadFrames(live, kDer));
    h.Send(*BuildTestFrame(101));
    h.Run(6 * 3200, 2);
    ASSERT_GE(h.scans.size(), 7u);
    const int ranges[6] = {1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(ranges[k]);
        const std::vector<int>& raw = h.scans[size_t(k)];
        ASSERT_EQ(raw.size(), 501u);
        for (int method : {0, 1}) {
            g_Processor = CCurveProcessor();
            g_Processor.m_TestCode = 101;
            g_Processor.m_Live = live;
            g_Processor.m_Live.method = method;
            g_Processor.m_Live.range = ranges[k];
            for (size_t i = 0; i < raw.size(); ++i) g_Scan[i] = StoredReadingValue(raw[i], 0);
            g_Processor.EvaluateCurrentPeak();
            const double want = o.rangeTestMicroAmps * (1 + o.rangeTestError[size_t(ranges[k] - 1)]);
            EXPECT_NEAR(g_Processor.m_RangeTestValue, want, SimMicroAmpsPerCount(ranges[k])) << method;
        }
    }
    EXPECT_EQ(sim.settings().range, 10);  // after 6 comes 10
    g_Processor = CCurveProcessor();
}

TEST(Simulator, ShapesOfTheOtherTestScans) {
    auto scan = [](int code, int compensation) {
        SimOptions o = Quiet();
        o.elements = {SimElement{-700, 1.0, 300, 25}};
        Simulator sim(o);
        Host h(sim);
        ParamSet live = Live();
        live.compensation = compensation;
        live.range = 2;
        h.Send(DownloadFrames(live, kDer));
        h.Send(*BuildTestFrame(code));
        h.Run(2200);
        return h.scans[0];
    };
    // Compensation: flat halves only when the compensation is right.
    const std::vector<int> flat = scan(103, 0), tilted = scan(103, 12);
    ASSERT_EQ(flat.size(), 501u);
    ASSERT_EQ(tilted.size(), 501u);
    EXPECT_EQ(flat[110], flat[190]);
    EXPECT_GT(flat[150], flat[50] + 100);
    EXPECT_GT(tilted[190] - tilted[110], 400);
    // Self test: a triangle with its top in the middle.
    const std::vector<int> tri = scan(107, 0);
    ASSERT_EQ(tri.size(), 501u);
    EXPECT_EQ(std::max_element(tri.begin(), tri.end()) - tri.begin(), 250);
    EXPECT_EQ(tri[100], tri[400]);
    // Derivative: the peak's slope, through the middle level at the element's potential.
    const std::vector<int> der = scan(108, 0);
    ASSERT_EQ(der.size(), 501u);
    const int at = (-480 + 700);  // origin - E at 1 mV a point
    EXPECT_NEAR(der[size_t(at)], 2048, 2);
    EXPECT_GT(der[size_t(at - 20)], 2048 + 50);
    EXPECT_LT(der[size_t(at + 20)], 2048 - 50);
}

// Evaluates a received scan with the program's own live evaluation.
double EvaluatedPotential(const std::vector<int>& raw, const ParamSet& live, int windowStart) {
    g_Processor = CCurveProcessor();
    g_DualPeakMode = 0;
    g_Processor.m_Live = live;
    g_Processor.m_Current.index = 0;
    g_Processor.m_Window[0] = MeasureWindow{windowStart, 100, 0, 0};
    for (size_t i = 0; i < raw.size(); ++i) g_Scan[i] = StoredReadingValue(raw[i], live.workMode);
    g_Processor.EvaluateCurrentPeak();
    return g_Processor.m_PeakPotential[0];
}

TEST(Simulator, PeaksLandAtTheirElementsPotentialInEveryMethod) {
    SimOptions o;  // with noise
    o.noise = 1.5;
    o.elements = {SimElement{-700, 1.0, 300, 25}, SimElement{-850, 0.5, 300, 25}};
    for (int method = 0; method < 4; ++method) {
        for (int workMode : {0, 1}) {
            Simulator sim(o);
            Host h(sim);
            h.workMode = workMode;
            const ParamSet p = Live(method, workMode);
            h.Send(DownloadFrames(p, kDer));
            h.StartRun(p);
            h.Run(2100, 5);
            ASSERT_EQ(h.Data(0), 501);
            // One point is 1 mV here: -700 mV is point 220, -850 mV point 370.
            EXPECT_NEAR(EvaluatedPotential(h.scans[0], p, 170), -700, 3) << method << "/" << workMode;
            EXPECT_NEAR(EvaluatedPotential(h.scans[0], p, 320), -850, 3) << method << "/" << workMode;
        }
    }
    // Another origin and scan voltage: 2 mV a point.
    Simulator sim(o);
    Host h(sim);
    ParamSet p = Live();
    p.origin = -320;
    p.scanVoltage = 1000;
    h.Send(DownloadFrames(p, kDer));
    h.StartRun(p);
    h.Run(4200, 5);
    ASSERT_EQ(h.Data(0), 501);
    EXPECT_NEAR(EvaluatedPotential(h.scans[0], p, 140), -700, 5);  // point 190
}

TEST(Simulator, PeakHeightFollowsConcentrationAndReadingsStayInRange) {
    auto heightAt = [](double conc) {
        SimOptions o = Quiet();
        o.elements = {SimElement{-700, conc, 300, 25}};
        Simulator sim(o);
        return sim.MakeScan(1, false);
    };
    const auto blank = heightAt(0), one = heightAt(1), two = heightAt(2.5);
    EXPECT_EQ(one[220] - blank[220], 300);
    EXPECT_EQ(two[220] - blank[220], 750);
    EXPECT_GT(blank[500], blank[0]) << "charging slope";
    const auto huge = heightAt(100);
    for (int v : huge) {
        EXPECT_GE(v, 1024);
        EXPECT_LE(v, 3072);
    }
    EXPECT_EQ(huge[220], 3072);
}

TEST(Simulator, NumberedScansSurviveSplitsAndGarbage) {
    SimOptions o;
    o.numberScans = true;
    o.faults.splitRate = 0.5;
    o.faults.garbageRate = 0.2;
    Simulator sim(o);
    Host h(sim);
    ParamSet p = Live();
    p.interval = 2;
    h.Send(DownloadFrames(p, kDer));
    h.StartRun(p);
    h.Run(5 * 4000 + 100, 3);
    ASSERT_GE(h.endTimes.size(), 5u);
    EXPECT_EQ(h.ackTimes.size(), 1u) << "garbage never fakes an acknowledgement";
    for (size_t s = 0; s < 5; ++s) {
        ASSERT_EQ(h.Data(s), 501) << "scan " << s;
        EXPECT_EQ(DecodeScanNumber(h.scans[s][0], h.scans[s][1]), static_cast<int>(s + 1));
    }
    EXPECT_EQ(DecodeScanNumber(1024 + (1500 & 0x3FF), 1024 + (1500 >> 10)), 1500);
}

TEST(Simulator, ShortScansAndHangUp) {
    {
        SimOptions o = Quiet();
        o.faults.shortScanRate = 1.0;
        Simulator sim(o);
        Host h(sim);
        h.StartRun(Live());
        h.Run(2100);
        ASSERT_EQ(h.endTimes.size(), 1u);
        EXPECT_LT(h.Data(0), 501);
        EXPECT_EQ(sim.ScansSent(), 0);
    }
    {
        SimOptions o = Quiet();
        o.faults.hangUpAfterMs = 500;
        Simulator sim(o);
        Host h(sim);
        h.StartRun(Live());
        h.Run(499);
        EXPECT_FALSE(sim.HungUp());
        const int n = h.Data(0);
        h.Run(2000);
        EXPECT_TRUE(sim.HungUp());
        EXPECT_LE(h.Data(0), n + 1);
        EXPECT_TRUE(h.endTimes.empty());
        sim.Receive(kProbeFrame);
        EXPECT_TRUE(sim.Advance(100).empty());
    }
}

// A runner on an explicit clock that wakes as the pty runner does: when the host writes and
// when something is due; a quiet instrument is not stepped at all.
struct PacedRunner {
    Host& host;
    SimPacer pacer;
    explicit PacedRunner(Host& h) : host(h), pacer(h.sim, h.now) {}
    void Write(const Bytes& b) { host.Take(pacer.Step(host.now, b)); }
    void Write(const Frame& f) { Write(Bytes(f.begin(), f.end())); }
    void Write(const std::vector<Frame>& fs) { Write(JoinFrames(fs)); }
    void Wait(double ms) {
        const double end = host.now + ms;
        for (;;) {
            // The runner's poll: whole ms, at least one.
            const double wake = host.now + std::max(1.0, std::ceil(pacer.MsUntilDue()));
            if (!(wake <= end)) break;
            host.now = wake;
            host.Take(pacer.Step(host.now));
        }
        host.now = end;  // asleep until the host writes
    }
    // The runner was held up for ms (a loaded machine) and wakes only now.
    void WakeLate(double ms) {
        host.now += ms;
        host.Take(pacer.Step(host.now));
    }
};

std::vector<Frame> StartFrames(const ParamSet& p) {
    return {*BuildCommandFrame(kCaseStartT, p, kDer), *BuildCommandFrame(kCaseStart, p, kDer)};
}

TEST(SimPacer, ScansKeepRealTimeAfterAQuietLine) {
    struct Case {
        const char* name;
        double speed;
        double quietMs;
        bool stopFirst;  // a whole run and its stop before the quiet spell
    };
    auto check = [](const Case& c) {
        SimOptions o = Quiet();
        o.speed = c.speed;
        Simulator sim(o);
        Host h(sim);
        PacedRunner line(h);
        const ParamSet p = Live();  // 2 s scans, 5 s apart
        line.Write(DownloadFrames(p, kDer));
        line.Write(kProbeFrame);
        line.Wait(5);
        ASSERT_FALSE(h.chunks.empty());
        ASSERT_TRUE(IsProbeAnswer(h.chunks.back()));
        if (c.stopFirst) {
            line.Write(StartFrames(p));
            line.Wait(2100 / c.speed);
            ASSERT_EQ(h.endTimes.size(), 1u);
            line.Write(kStopFrame);
            line.Wait(10);
            ASSERT_EQ(h.ackTimes.size(), 3u);  // the probe's, the start's, the stop's
        }
        line.Wait(c.quietMs);
        const size_t acks = h.ackTimes.size(), ends = h.endTimes.size();
        const double startAt = h.now;
        line.Write(StartFrames(p));
        // Settle, 501 points of 4 ms, then the end word; the interval, then the next scan.
        const double firstEnd = (50 + 501 * 4.0) / c.speed, nextEnd = (5000 + 501 * 4.0) / c.speed;
        line.Wait(firstEnd + nextEnd + 20);
        ASSERT_EQ(h.ackTimes.size(), acks + 1);
        EXPECT_LE(h.ackTimes.back() - startAt, 1);
        ASSERT_EQ(h.endTimes.size(), ends + 2) << "two scans in their own time";
        EXPECT_GE(h.endTimes[ends] - startAt, firstEnd) << "the scan starts when the start came";
        EXPECT_LE(h.endTimes[ends] - startAt, firstEnd + 2);
        EXPECT_NEAR(h.endTimes[ends + 1] - h.endTimes[ends], nextEnd, 2);
        EXPECT_EQ(h.Data(ends), 501);
    };
    for (const Case c : {Case{"start 3 s after the probe", 1, 3000, false},
                         Case{"start 8 s after the probe", 1, 8000, false},
                         Case{"start again 8 s after a stop", 1, 8000, true},
                         Case{"ten times faster, 3 s after the probe", 10, 3000, false}}) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST(SimPacer, ATestStreamBeginsWhenAskedForAfterAQuietLine) {
    Simulator sim(Quiet());
    Host h(sim);
    PacedRunner line(h);
    line.Write(kProbeFrame);
    line.Wait(5000);
    line.Write(*BuildTestFrame(104));  // the zero test: a reading every 20 ms
    line.Wait(100);
    EXPECT_NEAR(h.Data(0), 5, 1) << "the quiet spell came as a burst of readings";
}

TEST(SimPacer, ALateRunnerCatchesUpOnlyALittle) {
    Simulator sim(Quiet());
    Host h(sim);
    PacedRunner line(h);
    line.Write(DownloadFrames(Live(), kDer));
    line.Write(StartFrames(Live()));
    line.Wait(1000);  // halfway through the scan
    const int before = h.Data(0);
    ASSERT_GT(before, 200);
    line.WakeLate(3000);
    EXPECT_TRUE(h.endTimes.empty()) << "the rest of the scan came as a burst";
    EXPECT_LE(h.Data(0) - before, static_cast<int>(SimPacer::kCatchUpMs / 4) + 3);
    // From there on in real time again: a point every 4 ms.
    const int resumed = h.Data(0);
    line.Wait(400);
    EXPECT_NEAR(h.Data(0) - resumed, 100, 2);
    line.Wait(1000);
    ASSERT_EQ(h.endTimes.size(), 1u);
    EXPECT_EQ(h.Data(0), 501) << "no reading lost";
}

// Opens the pty as a serial port is opened (read-write, no controlling tty, exclusive mode);
// the descriptor, or -1 with errno.
int OpenExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::ioctl(fd, TIOCEXCL);
    return fd;
}

// A client of a user of its own (root would pass the exclusive mode) opens the port: 0, or
// the errno of the refusal.
int OpenAsOwnUser(const std::string& path) {
    OwnUser user;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int err = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    return err;
}

// The runner answers the client's going away on its own thread: the first open that is not
// refused within limit, or the last refusal.
int OpenAsOwnUserWithin(const std::string& path, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int err = OpenAsOwnUser(path);
    while (err != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        err = OpenAsOwnUser(path);
    }
    return err;
}

// Waits (bounded) until the runner has looked at the line after a close: its own read-only
// descriptor closed and opened again, as seen on an inotify watch of the slave.
void WaitForTheRunnersLook(int watch) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool ownClosed = false;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        alignas(inotify_event) char buf[4096];
        const ssize_t n = ::read(watch, buf, sizeof buf);
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->mask & IN_CLOSE_NOWRITE) ownClosed = true;
            if ((e->mask & IN_OPEN) && ownClosed) return;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

TEST(PtySimulator, ExclusiveModeEndsWithTheClientThatSetIt) {
    {
        OwnUser probe;
        if (!probe.ok()) GTEST_SKIP() << "no user id of its own";
    }
    enum class Leaves { Killed, ClosesWithoutClearing };
    for (const Leaves how : {Leaves::Killed, Leaves::ClosesWithoutClearing}) {
        SCOPED_TRACE(how == Leaves::Killed ? "killed with -9" : "closed without clearing");
        std::string err;
        auto sim = StartSimulatorOnPty(Quiet(), &err);
        ASSERT_TRUE(sim) << err;
        const std::string path = sim->path();
        OwnUser::Give(path);

        pid_t child = -1;
        int fd = -1;
        if (how == Leaves::Killed) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A program of its own (as a Varo is): none of the test's descriptors.
                for (int d = 3; d < 1024; ++d)
                    if (d != ready[1]) ::close(d);
                const char ok = OpenExclusive(path) >= 0 ? 1 : 0;
                [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
                for (;;) ::pause();
            }
            ::close(ready[1]);
            char ok = 0;
            ASSERT_EQ(::read(ready[0], &ok, 1), 1);
            ::close(ready[0]);
            ASSERT_EQ(ok, 1);
        } else {
            fd = OpenExclusive(path);
            ASSERT_GE(fd, 0);
        }
        EXPECT_EQ(OpenAsOwnUser(path), EBUSY) << "exclusive while its client has it";
        if (::geteuid() == 0) {
            // Root passes the exclusive mode; its coming and going leaves the client's flag.
            const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE), 0);
            const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(other, 0);
            ::close(other);
            WaitForTheRunnersLook(watch);
            ::close(watch);
            // Between the runner's later looks (it looks again after 10 and 100 ms).
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            EXPECT_EQ(OpenAsOwnUser(path), EBUSY) << "the client still has the port";
        }

        if (how == Leaves::Killed) {
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        } else {
            ::close(fd);
        }
        EXPECT_EQ(OpenAsOwnUserWithin(path, std::chrono::seconds(3)), 0)
            << "the next client is refused: the port stayed exclusive";
        // And the next client's own exclusive mode holds as before.
        fd = OpenExclusive(path);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(OpenAsOwnUser(path), EBUSY);
        ::close(fd);
    }
}

// The host on the real pseudo-terminal, on the wall clock: when acknowledgements and end words
// came, in ms since it began.
struct PtyHost {
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    ReplyParser parser;
    const Clock::time_point origin = Clock::now();
    std::vector<double> ackTimes, endTimes;

    explicit PtyHost(int f) : fd(f) {
        parser.onAcknowledge = [this] { ackTimes.push_back(Now()); };
        parser.onReading = [this](uint8_t b1, uint8_t b2) {
            if (DecodeReading(b1, b2, 0).kind == kReadingEndOfScan) endTimes.push_back(Now());
        };
    }
    double Now() const { return std::chrono::duration<double, std::milli>(Clock::now() - origin).count(); }
    void Write(const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    void Write(const Frame& f) { Write(Bytes(f.begin(), f.end())); }
    void Write(const std::vector<Frame>& fs) { Write(JoinFrames(fs)); }
    // Reads for ms, or until that many end words have come.
    void Read(double ms, size_t untilEnds = SIZE_MAX) {
        const double end = Now() + ms;
        while (Now() < end && endTimes.size() < untilEnds) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::ceil(end - Now()))) <= 0) continue;
            uint8_t buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) parser.Feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
        }
    }
};

TEST(PtySimulator, ScansKeepRealTimeAfterAQuietLine) {
    std::string err;
    auto sim = StartSimulatorOnPty(Quiet(), &err);
    ASSERT_TRUE(sim) << err;
    const int fd = ::open(sim->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PtyHost h(fd);
    ParamSet p = Live();
    p.scanVoltage = 250;  // half-second scans, a second apart
    p.scanRate = 500;
    p.interval = 1;
    Simulator reference(Quiet());
    reference.Receive(JoinFrames(DownloadFrames(p, kDer)));
    const double scanMs = reference.ScanDurationMs() * 501 / 500;  // 501 points, then the end word
    const double firstEnd = 50 + scanMs, nextEnd = 1000 + scanMs;
    const double slack = 150;  // a loaded machine; the fault gives ms instead of these spans

    h.Write(DownloadFrames(p, kDer));
    h.Write(kProbeFrame);
    h.Read(300);
    ASSERT_EQ(h.ackTimes.size(), 1u) << "the probe is answered";
    h.Read(1500);  // a quiet line after the instrument search
    double startAt = h.Now();
    h.Write(StartFrames(p));
    h.Read(firstEnd + 3000, 1);
    ASSERT_EQ(h.endTimes.size(), 1u);
    EXPECT_GE(h.endTimes[0] - startAt, firstEnd - slack) << "the first scan starts when the start came";

    // Stopped between scans, quiet for longer than two scans and the interval take.
    h.Write(kStopFrame);
    h.Read(2500);
    ASSERT_EQ(h.ackTimes.size(), 3u);
    ASSERT_EQ(h.endTimes.size(), 1u);
    startAt = h.Now();
    h.Write(StartFrames(p));
    h.Read(firstEnd + nextEnd + 3000, 3);
    ASSERT_EQ(h.endTimes.size(), 3u);
    EXPECT_GE(h.endTimes[1] - startAt, firstEnd - slack);
    EXPECT_GE(h.endTimes[2] - h.endTimes[1], nextEnd - slack) << "two scans closer than a scan and the interval";
    ::close(fd);
}

TEST(PtySimulator, AClientLongGoneLeavesNoOldReadingsForTheNext) {
    // A run left going with nobody at the port (the program killed): what was sent meanwhile
    // is lost, as on a serial line, not held back for the next client.
    SimOptions o = Quiet();
    o.speed = 100;  // a scan and the interval in 31 ms: 64 KB of readings in a second
    std::string err;
    auto sim = StartSimulatorOnPty(o, &err);
    ASSERT_TRUE(sim) << err;
    ParamSet p = Live();
    p.interval = 1;
    {
        const int fd = ::open(sim->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        PtyHost first(fd);
        first.Write(DownloadFrames(p, kDer));
        first.Write(StartFrames(p));
        ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    // The next client opens as a serial port is opened: what the line holds is flushed.
    const int fd = ::open(sim->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::tcflush(fd, TCIOFLUSH);
    PtyHost next(fd);
    size_t bytes = 0;
    next.parser.onReading = [&](uint8_t, uint8_t) { bytes += 4; };
    next.Read(500);
    const double perMs = 2008 * o.speed / (50 + 2004 + 1000);  // readings of a scan and its interval
    EXPECT_GT(bytes, 0u) << "the run goes on";
    EXPECT_LT(bytes, 500 * perMs * 1.5) << "old readings came as a burst";
    ::close(fd);
}

TEST(SimMemoryLink, ServesAHostPortThroughTheTimerService) {
    ManualTimerService timers;
    MemorySerialHub hub;
    SimMemoryLink link(hub.Device("/mem/sim"), Quiet());
    auto host = hub.CreatePort();
    std::vector<Bytes> got;
    std::vector<SerialEvent> events;
    host->SetReceiveHandler([&](std::span<const uint8_t> c) { got.emplace_back(c.begin(), c.end()); });
    host->SetEventHandler([&](SerialEvent e) { events.push_back(e); });
    ASSERT_EQ(host->Open("/mem/sim"), SerialOpenError::None);
    link.RunOnTimer(timers, 10);
    hub.DeliverOnTimer(timers, 1);
    host->Write(Bytes(kProbeFrame.begin(), kProbeFrame.end()));
    timers.Advance(30);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(IsProbeAnswer(got[0]));

    SimOptions o = Quiet();
    o.faults.hangUpAfterMs = link.sim().NowMs() + 100;
    link.sim().SetOptions(o);
    timers.Advance(200);
    EXPECT_EQ(events, (std::vector<SerialEvent>{SerialEvent::HangUp}));
    EXPECT_FALSE(host->IsOpen());
    link.StopTimer();
    hub.StopTimer();
}

TEST(SimMemoryLink, HandlesAFrameAtTheMomentItArrives) {
    ManualTimerService timers;
    MemorySerialHub hub;
    SimMemoryLink link(hub.Device("/mem/sim"), Quiet());
    auto host = hub.CreatePort();
    ReplyParser parser;
    std::vector<long long> endTimes;
    parser.onReading = [&](uint8_t b1, uint8_t b2) {
        if (DecodeReading(b1, b2, 0).kind == kReadingEndOfScan) endTimes.push_back(timers.NowMs());
    };
    host->SetReceiveHandler([&](std::span<const uint8_t> c) { parser.Feed(c); });
    ASSERT_EQ(host->Open("/mem/sim"), SerialOpenError::None);
    link.RunOnTimer(timers, 10);
    hub.DeliverOnTimer(timers, 1);
    host->Write(JoinFrames(DownloadFrames(Live(), kDer)));
    timers.Advance(3008);
    host->Write(JoinFrames(StartFrames(Live())));
    timers.Advance(1);  // delivered to the instrument at 3009, between two of its ticks
    EXPECT_EQ(link.sim().NowMs(), 3009);
    timers.Advance(991);
    EXPECT_EQ(link.sim().NowMs(), 4000) << "the ticks let no time pass twice";
    timers.Advance(1100);
    ASSERT_EQ(endTimes.size(), 1u);
    EXPECT_GE(endTimes[0], 3009 + 50 + 501 * 4);
    EXPECT_LE(endTimes[0], 3009 + 50 + 501 * 4 + 11);
    link.StopTimer();
    hub.StopTimer();
}

TEST(SimOptionsParsing, ElementsFaultsAndErrors) {
    const char* argv[] = {"varo-sim", "--conc", "1.5,0.8", "--potential", "-700,-850", "--speed", "10",
                          "--lost-ack", "0.1", "--split", "0.3", "--number-scans"};
    SimOptions o;
    std::string err;
    ASSERT_TRUE(ParseSimOptions(12, const_cast<char**>(argv), o, &err)) << err;
    ASSERT_EQ(o.elements.size(), 2u);
    EXPECT_DOUBLE_EQ(o.elements[0].concentration, 1.5);
    EXPECT_DOUBLE_EQ(o.elements[1].potentialMv, -850);
    EXPECT_DOUBLE_EQ(o.speed, 10);
    EXPECT_DOUBLE_EQ(o.faults.lostAckRate, 0.1);
    EXPECT_DOUBLE_EQ(o.faults.splitRate, 0.3);
    EXPECT_TRUE(o.numberScans);

    // Without --potential the peaks follow the scan, 40 points apart; after a given potential
    // the next element sits 40 mV further.
    const char* follow[] = {"varo-sim", "--conc", "1,1"};
    SimOptions f;
    ASSERT_TRUE(ParseSimOptions(3, const_cast<char**>(follow), f, &err)) << err;
    ASSERT_EQ(f.elements.size(), 2u);
    EXPECT_TRUE(std::isnan(f.elements[0].potentialMv) && std::isnan(f.elements[1].potentialMv));
    EXPECT_EQ(f.elements[0].scanPoint, 30);
    EXPECT_EQ(f.elements[1].scanPoint, 70);
    const char* fixed[] = {"varo-sim", "--conc", "1,1", "--potential", "-700"};
    SimOptions x;
    ASSERT_TRUE(ParseSimOptions(5, const_cast<char**>(fixed), x, &err)) << err;
    EXPECT_DOUBLE_EQ(x.elements[0].potentialMv, -700);
    EXPECT_DOUBLE_EQ(x.elements[1].potentialMv, -740);

    const char* range[] = {"varo-sim", "--range-source", "20", "--range-error", "0.5,-1,0,3"};
    SimOptions r;
    ASSERT_TRUE(ParseSimOptions(5, const_cast<char**>(range), r, &err)) << err;
    EXPECT_DOUBLE_EQ(r.rangeTestMicroAmps, 20);
    EXPECT_EQ(r.rangeTestError, (std::vector<double>{0.005, -0.01, 0.0, 0.03}));

    for (std::vector<const char*> bad : {std::vector<const char*>{"x", "--bogus"},
                                         {"x", "--conc", "1,a"}, {"x", "--speed"}, {"x", "--speed", "0"},
                                         {"x", "--range-error", "1,x"}, {"x", "--range-source", "-2"}}) {
        SimOptions b;
        EXPECT_FALSE(ParseSimOptions(static_cast<int>(bad.size()), const_cast<char**>(bad.data()), b, &err))
            << bad[1];
    }
}

}  // namespace

TEST(Simulator, DefaultPeaksLieInTheDefaultWindowsAtTheDefaultParameters) {
    // varo-sim --conc 1,1: two elements, potentials and widths left at their defaults.
    const char* argv[] = {"varo-sim", "--conc", "1,1", "--noise", "0"};
    SimOptions o;
    std::string err;
    ASSERT_TRUE(ParseSimOptions(5, const_cast<char**>(argv), o, &err)) << err;
    ASSERT_EQ(o.elements.size(), 2u);
    const CCurveProcessor fresh;
    const ParamSet& live = fresh.m_Live;
    for (int e = 0; e < 2; ++e) {
        // Each element alone in the cell: its peak is the evaluated one of its window.
        SimOptions one = o;
        one.elements = {o.elements[static_cast<size_t>(e)]};
        Simulator sim(one);
        const MeasureWindow w = fresh.m_Window[e];
        const double mvPerPoint = live.scanVoltage / 500.0;
        const double lo = live.origin - w.start * mvPerPoint;
        const double hi = live.origin - (w.start + w.width) * mvPerPoint;
        const double potential = EvaluatedPotential(sim.MakeScan(1, false), live, w.start);
        EXPECT_LT(potential, lo - 5 * mvPerPoint) << e;
        EXPECT_GT(potential, hi + 5 * mvPerPoint) << e;
        // Where they always were at the default settings: points 30 and 70.
        EXPECT_NEAR(potential, e == 0 ? -510 : -550, 2 * mvPerPoint) << e;
    }
}

TEST(Simulator, TellsHowLongNothingIsDue) {
    Simulator sim(Quiet());
    Host h(sim);
    EXPECT_TRUE(std::isinf(sim.MsUntilNextOutput())) << "idle: waits for the host";
    h.StartRun(Live());
    EXPECT_EQ(sim.MsUntilNextOutput(), 0.0) << "the acknowledgement is due at once";
    h.Run(100);  // acknowledgement sent, the scan streams
    ASSERT_EQ(h.ackTimes.size(), 1u);
    const double pointMs = sim.ScanDurationMs() / 500.0;
    const double due = sim.MsUntilNextOutput();
    EXPECT_GT(due, 0.0);
    EXPECT_LE(due, pointMs);
    // That long runs the next point; its word has left the line one word time later.
    EXPECT_TRUE(sim.Advance(due).empty());
    const double wordMs = 4 * 1000.0 / 11520.0;
    EXPECT_LE(sim.MsUntilNextOutput(), wordMs + 1e-9);
    EXPECT_FALSE(sim.Advance(sim.MsUntilNextOutput()).empty());
    h.Run(2100);  // the scan ends; the interval waits five seconds for the next one
    ASSERT_EQ(h.endTimes.size(), 1u);
    EXPECT_GT(sim.MsUntilNextOutput(), 1000.0);
}

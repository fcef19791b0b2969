// Instrument search over a scripted port list and over the simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "instrument/control.h"
#include "instrument/echo_filter.h"
#include "instrument/engine.h"
#include "instrument/frames.h"
#include "instrument/search.h"
#include "model/program_state.h"
#include "platform/manual_timers.h"
#include "platform/memory_serial.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/tty_serial_port.h"
#include "platform/qt_timers.h"
#include "sim/pty_runner.h"
#include "tests/instrument/pty_instrument.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kProbe{0x55, 0xAA, 0x0A, 0x01, 0xCC};
const Bytes kStop{0x55, 0xAA, 0x07, 0x01, 0xCC};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Reading(int kind, int value)
{
    const auto w = EncodeReading(kind, value);
    return Bytes(w.begin(), w.end());
}

// The not-found box when the port at path echoed.
std::string EchoNotFound(const std::string& path)
{
    return std::string(kMsgNotFound) + "\n串口 " + path + " 回送了发出的数据（回显），未作为仪器使用。";
}

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTimers(&timers);
        SetPrompts(&prompts);
        SetSerialPortFactory(hub.Factory());
        hub.DeliverOnTimer(timers, 1);
        g_Port = 0;
    }
    void TearDown() override
    {
        search.reset();
        hub.StopTimer();
        SetSerialPortFactory({});
        SetTimers(nullptr);
        SetPrompts(nullptr);
        g_Port = 0;
    }

    // Devices by path and what each answers to the probe (nothing when empty).
    void Ports(const std::vector<std::pair<std::string, Bytes>>& ports)
    {
        std::vector<std::string> list;
        for (const auto& [path, answer] : ports) {
            list.push_back(path);
            MemorySerialPort& dev = hub.Device(path);
            dev.SetReceiveHandler([this, path, answer, &dev](std::span<const uint8_t> chunk) {
                probes[path].insert(probes[path].end(), chunk.begin(), chunk.end());
                if (!answer.empty()) dev.Write(answer);
            });
        }
        SetSerialPortListForTest(list);
    }

    void Open()
    {
        search = std::make_unique<CSearchDialog>();
        search->onFinished = [this] { finishedAt = timers.NowMs(); };
        search->OnInitDialog();
    }

    // A search over "/mem/echo", alone or listed after the instrument "/mem/vr", where the echoing
    // device answers each chunk it gets by answer: the port gets nothing but the probe, is said
    // to echo, and is never the instrument.
    void SearchPastAnEchoingPort(bool afterTheInstrument,
                                 std::function<void(MemorySerialPort&, std::span<const uint8_t>)> answer)
    {
        probes.clear();
        hub.RemoveDevice("/mem/vr");
        hub.RemoveDevice("/mem/echo");
        std::vector<std::pair<std::string, Bytes>> ports;
        if (afterTheInstrument) ports.push_back({"/mem/vr", {0xCC}});
        ports.push_back({"/mem/echo", {}});
        Ports(ports);
        MemorySerialPort& dev = hub.Device("/mem/echo");
        dev.SetReceiveHandler([this, &dev, answer](std::span<const uint8_t> chunk) {
            Bytes& got = probes["/mem/echo"];
            got.insert(got.end(), chunk.begin(), chunk.end());
            answer(dev, chunk);
        });
        g_Port = 0;
        prompts.messages.clear();
        testing::internal::CaptureStderr();
        Open();
        timers.Advance(afterTheInstrument ? 4000 : 2000);
        const std::string report = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(search->Finished());
        EXPECT_EQ(probes["/mem/echo"], kProbe) << "the echoing port got more than the probe";
        EXPECT_NE(report.find("/mem/echo: echoes what it is sent"), std::string::npos) << report;
        if (afterTheInstrument) {
            EXPECT_EQ(g_Port, 1);
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            EXPECT_EQ(g_Port, 0);
            EXPECT_EQ(prompts.messages, std::vector<std::string>{EchoNotFound("/mem/echo")});
        }
        search.reset();
    }

    ManualTimerService timers;
    ScriptedPrompts prompts;
    MemorySerialHub hub;
    std::unique_ptr<CSearchDialog> search;
    std::map<std::string, Bytes> probes;
    long long finishedAt = -1;
};

}  // namespace

TEST_F(Search, ProbesEachPortForOneSecondAndTakesTheOneThatAnswers)
{
    Ports({{"/mem/ttyUSB0", {}}, {"/mem/ttyUSB1", {0xCC}}});
    Open();
    timers.Advance(1005);  // the line delivers within a millisecond
    EXPECT_EQ(probes["/mem/ttyUSB0"], kProbe);
    EXPECT_TRUE(probes["/mem/ttyUSB1"].empty());
    timers.Advance(1000);
    EXPECT_TRUE(probes["/mem/ttyUSB1"].empty());
    timers.Advance(1000);
    EXPECT_EQ(probes["/mem/ttyUSB1"], kProbe);
    EXPECT_EQ(g_Port, 2);
    EXPECT_FALSE(search->Finished());
    timers.Advance(1000);
    EXPECT_EQ(finishedAt, 4000);
    EXPECT_TRUE(prompts.messages.empty());
    // Closed again: the control panel may open it.
    auto other = hub.CreatePort();
    EXPECT_EQ(other->Open("/mem/ttyUSB1"), SerialOpenError::None);
}

TEST_F(Search, OnlyAChunkOfTheSingleByteCCIdentifiesTheInstrument)
{
    // A reading word is the instrument's: it is stopped and probed again (and answers that
    // with a reading too, so it is still not taken).
    const struct {
        Bytes answer;
        Bytes written;
    } cases[] = {
        {{0xCC, 0xCC}, kProbe},
        {{0x55, 0xAA, 0x10, 0x00}, Cat({kProbe, kStop, kProbe})},
        {{0x00}, kProbe},
    };
    for (const auto& [answer, written] : cases) {
        probes.clear();
        hub.RemoveDevice("/mem/a");
        Ports({{"/mem/a", answer}});
        g_Port = 0;
        prompts.messages.clear();
        finishedAt = -1;
        Open();
        timers.Advance(2000);
        EXPECT_EQ(probes["/mem/a"], written);
        EXPECT_EQ(g_Port, 0);
        EXPECT_NE(finishedAt, -1);
        EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgNotFound});
    }
}

// A device that sends back every byte it gets, in the pieces given: whatever the pieces, the
// echo of the probe is no answer. Listed after the instrument it does not replace it, gets
// nothing but the probe, and alone it is not found.
TEST_F(Search, ADeviceThatEchoesIsNotTheInstrument)
{
    const struct {
        std::vector<size_t> pieces;  // sizes of the echoed chunks
        const char* what;
    } cases[] = {
        {{4, 1}, "the last 0xCC in a chunk of its own"},
        {{5}, "in one chunk"},
        {{1, 1, 1, 1, 1}, "byte by byte"},
        {{2, 3}, "in two pieces"},
    };
    for (const auto& c : cases) {
        for (const bool afterTheInstrument : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (afterTheInstrument ? ", after the instrument" : ", alone"));
            SearchPastAnEchoingPort(afterTheInstrument, [pieces = c.pieces](MemorySerialPort& echo,
                                                                             std::span<const uint8_t> chunk) {
                size_t at = 0;
                for (size_t n : pieces) {
                    if (at >= chunk.size()) break;
                    n = std::min(n, chunk.size() - at);
                    echo.Write(Bytes(chunk.begin() + at, chunk.begin() + at + n));
                    at += n;
                }
                if (at < chunk.size()) echo.Write(Bytes(chunk.begin() + at, chunk.end()));
            });
        }
    }
}

// A line that echoes with an instrument behind it (a half-duplex adapter): whatever follows
// the echo, and however the two are cut into chunks, the port is not used; listed after the
// instrument it does not replace it.
TEST_F(Search, APortThatEchoesIsNotUsedWhateverAnswerFollows)
{
    const struct {
        std::vector<Bytes> back;  // the chunks sent back for the probe
        const char* what;
    } cases[] = {
        {{Cat({kProbe, {0xCC}})}, "the echo and the answer in one chunk"},
        {{kProbe, {0xCC}}, "the echo, then a lone 0xCC"},
        {{Bytes(kProbe.begin(), kProbe.end() - 1), {0xCC}, {0xCC}}, "the echo's last byte, then a lone 0xCC"},
        {{{0x55, 0xAA}, {0x0A, 0x01, 0xCC, 0xCC}}, "the answer joined to the echo's second piece"},
        {{Cat({kProbe, Reading(0, 1500), Reading(0, 1501)}), {0xCC}},
         "the echo and readings in one chunk, then a lone 0xCC"},
    };
    for (const auto& c : cases) {
        for (const bool afterTheInstrument : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (afterTheInstrument ? ", after the instrument" : ", alone"));
            SearchPastAnEchoingPort(afterTheInstrument, [back = c.back](MemorySerialPort& dev, std::span<const uint8_t>) {
                for (const Bytes& b : back) dev.Write(b);
            });
        }
    }
}

TEST_F(Search, WithoutPortsTheDriverBoxThenNotFoundAfterOneSecond)
{
    Ports({});
    testing::internal::CaptureStderr();
    Open();
    EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgNoPort});
    EXPECT_EQ(prompts.titles, std::vector<std::string>{"查找设备"});
    EXPECT_EQ(std::string(kMsgNoPort).rfind("仪器USB通讯驱动未安装！\n", 0), 0u);
    for (const char* advice : {"cp210x", "dialout", "--port", "--simulate"})
        EXPECT_NE(std::string(kMsgNoPort).find(advice), std::string::npos) << advice;
    timers.Advance(999);
    EXPECT_FALSE(search->Finished());
    timers.Advance(1);
    EXPECT_TRUE(search->Finished());
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{kMsgNoPort, kMsgNotFound}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "varo: instrument search: no serial port listed\n");
}

// Once per search, stderr says which ports were probed and why each one was not the instrument.
TEST_F(Search, TellsOnStderrWhyEachPortFailed)
{
    Ports({{"/mem/gone", {}}, {"/mem/busy", {}}, {"/mem/locked", {}}, {"/mem/mute", {}},
           {"/mem/other", {0x00}}, {"/mem/vr", {0xCC}}});
    hub.SetOpenError("/mem/gone", SerialOpenError::Gone);
    hub.SetOpenError("/mem/busy", SerialOpenError::InUse);
    hub.SetOpenError("/mem/locked", SerialOpenError::NoPermission);
    testing::internal::CaptureStderr();
    Open();
    timers.Advance(11000);
    EXPECT_FALSE(search->Finished());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // not before the end
    testing::internal::CaptureStderr();
    timers.Advance(1000);
    ASSERT_TRUE(search->Finished());
    timers.Advance(5000);
    const std::string expected =
        "varo: instrument search: /mem/gone: absent; /mem/busy: in use; /mem/locked: no permission; "
        "/mem/mute: no answer; /mem/other: answer not the instrument's; /mem/vr: instrument found\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(g_Port, 6);
}

// The not-found box names each port the operator can free or open up; other failures
// (absent, mute, a foreign answer) add nothing.
TEST_F(Search, NotFoundNamesThePortsInUseAndThoseWithoutPermission)
{
    Ports({{"/mem/gone", {}}, {"/mem/busy", {}}, {"/mem/mute", {}}, {"/mem/locked", {}},
           {"/mem/other", {0x00}}, {"/mem/odd", {}}});
    hub.SetOpenError("/mem/gone", SerialOpenError::Gone);
    hub.SetOpenError("/mem/busy", SerialOpenError::InUse);
    hub.SetOpenError("/mem/locked", SerialOpenError::NoPermission);
    hub.SetOpenError("/mem/odd", SerialOpenError::Other);
    Open();
    timers.Advance(13000);
    ASSERT_TRUE(search->Finished());
    EXPECT_EQ(prompts.messages, std::vector<std::string>{
                                    "对不起，找不到仪器\n"
                                    "/mem/busy：被其他程序占用或锁定\n"
                                    "/mem/locked：没有权限打开"});
}

TEST_F(Search, APortInUseIsSkippedSilentlyAndALaterAnswerWins)
{
    Ports({{"/mem/0", {0xCC}}, {"/mem/1", {}}, {"/mem/2", {0xCC}}, {"/mem/3", {0xCC}}});
    hub.SetOpenError("/mem/1", SerialOpenError::InUse);
    hub.SetOpenError("/mem/3", SerialOpenError::Gone);
    Open();
    timers.Advance(2000);
    EXPECT_EQ(g_Port, 1);
    timers.Advance(2000);  // 1: open fails at 3 s, skipped at 4 s
    EXPECT_TRUE(probes["/mem/1"].empty());
    timers.Advance(2000);
    EXPECT_EQ(g_Port, 3);  // the later answer replaces the earlier one
    timers.Advance(2000);
    EXPECT_EQ(finishedAt, 8000);
    EXPECT_EQ(g_Port, 3);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Search, AtMostSixteenPortsAreProbed)
{
    std::vector<std::pair<std::string, Bytes>> ports;
    for (int i = 0; i < 18; ++i) ports.push_back({"/mem/p" + std::to_string(i), i == 17 ? Bytes{0xCC} : Bytes{}});
    Ports(ports);
    hub.StopTimer();
    hub.DeliverOnTimer(timers, 100);  // 33 s of probing: no need for millisecond delivery
    Open();
    EXPECT_EQ(g_SearchPortCount, 16);
    timers.Advance(33000);
    EXPECT_EQ(finishedAt, 32000);
    EXPECT_TRUE(probes["/mem/p16"].empty());
    EXPECT_EQ(probes["/mem/p15"], kProbe);
    EXPECT_EQ(g_Port, 0);
}

// The real port on pseudo-terminals, with the timer service T.
template <class T>
class RealPortSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
        SetTimers(&timers);
        SetPrompts(&prompts);
        SetSerialPortFactory({});
        g_Port = 0;
    }
    void TearDown() override
    {
        SetTimers(nullptr);
        SetPrompts(nullptr);
        g_Port = 0;
    }
    int argc = 1;
    char arg0[5] = "test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    T timers;
    ScriptedPrompts prompts;
};

// The real port against the simulator on a pseudo-terminal; the steps are driven by hand.
class SearchPty : public RealPortSearch<ManualTimerService> {
protected:
    void SetUp() override
    {
        RealPortSearch::SetUp();
        std::string error;
        sim = StartSimulatorOnPty(SimOptions{}, &error);
        ASSERT_TRUE(sim) << error;
    }
    std::unique_ptr<PtySimulator> sim;
};

TEST_F(SearchPty, FindsTheSimulatorOnAPseudoTerminal)
{
    SetSerialPortListForTest({"/dev/varo-test-no-such-port", sim->path()});
    {
        CSearchDialog search;
        search.OnInitDialog();
        // Each step, then up to one second of the event loop for the answer.
        for (int step = 0; step < 4 && !search.Finished(); ++step) {
            search.OnTimer();
            const int waitMs = step == 2 ? 2000 : 0;  // step 2 probes the pty
            QElapsedTimer t;
            t.start();
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            } while (t.elapsed() < waitMs && g_Port == 0);
        }
        EXPECT_TRUE(search.Finished());
    }
    EXPECT_EQ(g_Port, 2);
    EXPECT_TRUE(prompts.messages.empty());
}

// A pseudo-terminal held by another port object (as another program would hold it) is named
// in the not-found box, through the real Qt port.
TEST_F(SearchPty, APortHeldElsewhereIsNamedInTheNotFoundBox)
{
    TtySerialPort holder;
    ASSERT_EQ(holder.Open(sim->path()), SerialOpenError::None);
    SetSerialPortListForTest({sim->path()});
    {
        CSearchDialog search;
        search.OnInitDialog();
        for (int step = 0; step < 3 && !search.Finished(); ++step) search.OnTimer();
        EXPECT_TRUE(search.Finished());
    }
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{std::string(kMsgNotFound) + "\n" + sim->path() + kNotFoundInUse});
}

// An instrument still scanning when the search starts (a program killed during a run) sends
// readings where the probe's answer is awaited: it gets the stop frame, then the probe
// again, and is found. Also when it answers the probe at once between its readings.
TEST_F(Search, AnInstrumentStillScanningIsStoppedAndProbedAgain)
{
    for (const bool answersWhileScanning : {false, true}) {
        SCOPED_TRACE(answersWhileScanning ? "probe answered between readings" : "probe unanswered while scanning");
        hub.RemoveDevice("/mem/vr");
        SetSerialPortListForTest({"/mem/vr"});
        g_Port = 0;
        prompts.messages.clear();
        finishedAt = -1;
        MemorySerialPort& dev = hub.Device("/mem/vr");
        bool scanning = true;
        Bytes got;
        dev.SetReceiveHandler([&](std::span<const uint8_t> chunk) {
            const Bytes frame(chunk.begin(), chunk.end());
            got.insert(got.end(), frame.begin(), frame.end());
            if (frame == kStop) {
                scanning = false;
                auto end = EncodeReading(1, 0);
                dev.Write(Bytes(end.begin(), end.end()));
                dev.Write(Bytes{0xCC});
            } else if (frame == kProbe && (!scanning || answersWhileScanning)) {
                dev.Write(Bytes{0xCC});
            }
        });
        int value = 0;
        const int streaming = timers.Start(1, [&] {
            auto w = EncodeReading(0, 1024 + (value++ % 2000));
            if (scanning) dev.Write(Bytes(w.begin(), w.end()));
        });
        const long long t0 = timers.NowMs();
        Open();
        timers.Advance(2000);
        timers.Stop(streaming);
        EXPECT_EQ(g_Port, 1);
        EXPECT_EQ(finishedAt, t0 + 2000);
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_FALSE(scanning);
        EXPECT_EQ(got, Cat({kProbe, kStop, kProbe}));
        search.reset();
    }
}

// The stop is not acknowledged: the probe follows once the line has been quiet.
TEST_F(Search, AStopWithoutAcknowledgementIsFollowedByTheProbeOnAQuietLine)
{
    SetSerialPortListForTest({"/mem/vr"});
    MemorySerialPort& dev = hub.Device("/mem/vr");
    bool scanning = true;
    Bytes got;
    long long probedAgainAt = -1;
    dev.SetReceiveHandler([&](std::span<const uint8_t> chunk) {
        const Bytes frame(chunk.begin(), chunk.end());
        if (frame == kProbe && !got.empty()) probedAgainAt = timers.NowMs();
        got.insert(got.end(), frame.begin(), frame.end());
        if (frame == kStop) scanning = false;
        if (frame == kProbe && !scanning) dev.Write(Bytes{0xCC});
    });
    long long lastReading = -1;
    const int streaming = timers.Start(1, [&] {
        auto w = EncodeReading(0, 2000);
        if (!scanning) return;
        dev.Write(Bytes(w.begin(), w.end()));
        lastReading = timers.NowMs();
    });
    Open();
    timers.Advance(2000);
    timers.Stop(streaming);
    EXPECT_EQ(g_Port, 1);
    EXPECT_EQ(got, Cat({kProbe, kStop, kProbe}));
    // The last reading reached the host a millisecond after it was written.
    EXPECT_GE(probedAgainAt, lastReading + 1 + kSearchQuietLineMs);
    EXPECT_LE(probedAgainAt, lastReading + 1 + kSearchQuietLineMs + 2);
}

// An instrument left scanning answers between its readings, and its readings go on until it
// takes the stop. Whatever the reading just before its 0xCC (one that reads with it like the
// probe or the stop frame, one that ends in a frame's first byte, in 0xAA or in 0xCC, an end
// word), however that reading is cut into chunks, before the probe's answer or before the
// stop's acknowledgement: the 0xCC is seen at once, and the instrument is found.
TEST_F(Search, AnAnswerBehindAnyReadingIsSeen)
{
    const std::pair<int, int> readings[] = {{0, 0xA01}, {0, 0x701}, {0, 0x755}, {0, 0x7AA}, {0, 0x555},
                                            {0, 0x4CC}, {1, 0x000}, {1, 0xA01}, {1, 0x355}};
    const std::vector<size_t> cuts[] = {{4}, {1, 3}, {2, 2}, {3, 1}, {1, 1, 1, 1}};
    for (const bool beforeTheStopsAnswer : {false, true}) {
        for (const auto& [kind, value] : readings) {
            for (const std::vector<size_t>& cut : cuts) {
                std::string pieces;
                for (const size_t n : cut) pieces += " " + std::to_string(n);
                SCOPED_TRACE(std::string(beforeTheStopsAnswer ? "before the stop's answer" : "before the probe's answer") +
                             ", reading " + BytesToHexText(Reading(kind, value)) + " in pieces of" + pieces);
                hub.RemoveDevice("/mem/vr");
                SetSerialPortListForTest({"/mem/vr"});
                g_Port = 0;
                prompts.messages.clear();
                MemorySerialPort& dev = hub.Device("/mem/vr");
                bool scanning = true;
                Bytes got;
                long long answeredAt = -1;
                long long probedAgainAt = -1;
                const auto answerBehindTheReading = [&, kind = kind, value = value] {
                    dev.Write(Reading(0, 2000));
                    const Bytes r = Reading(kind, value);
                    size_t at = 0;
                    for (const size_t n : cut) {
                        dev.Write(Bytes(r.begin() + static_cast<std::ptrdiff_t>(at),
                                        r.begin() + static_cast<std::ptrdiff_t>(at + n)));
                        at += n;
                    }
                    dev.Write(Bytes{0xCC});
                    answeredAt = timers.NowMs();
                };
                dev.SetReceiveHandler([&](std::span<const uint8_t> chunk) {
                    const Bytes frame(chunk.begin(), chunk.end());
                    if (frame == kProbe && !got.empty()) probedAgainAt = timers.NowMs();
                    got.insert(got.end(), frame.begin(), frame.end());
                    if (frame == kStop) {
                        scanning = false;
                        if (beforeTheStopsAnswer)
                            answerBehindTheReading();
                        else
                            dev.Write(Bytes{0xCC});
                    } else if (frame == kProbe && scanning) {
                        dev.Write(Reading(0, 2000));
                        if (!beforeTheStopsAnswer) answerBehindTheReading();
                    } else if (frame == kProbe) {
                        dev.Write(Bytes{0xCC});
                    }
                });
                Open();
                timers.Advance(2000);
                EXPECT_EQ(g_Port, 1);
                EXPECT_TRUE(prompts.messages.empty());
                EXPECT_EQ(got, Cat({kProbe, kStop, kProbe}));
                // Taken as it came: the probe follows it at once (the line to the instrument
                // takes a millisecond), not once the line has been quiet.
                EXPECT_EQ(probedAgainAt, answeredAt + 1);
                search.reset();
            }
        }
    }
}

// A slow scan's instrument finishes the point it was measuring before it takes the stop: the
// first bytes after the stop are that point, 0x701, and its acknowledgement at once, 55 AA 07
// 01 CC like the stop frame. They come long after any echo of the stop would: it is found.
TEST_F(Search, APointLikeTheStopFrameLaterThanAnEchoIsAReading)
{
    SetSerialPortListForTest({"/mem/vr"});
    MemorySerialPort& dev = hub.Device("/mem/vr");
    bool scanning = true;
    Bytes got;
    int finishing = -1;
    dev.SetReceiveHandler([&](std::span<const uint8_t> chunk) {
        const Bytes frame(chunk.begin(), chunk.end());
        got.insert(got.end(), frame.begin(), frame.end());
        if (frame == kProbe && scanning) {
            dev.Write(Reading(0, 1500));
        } else if (frame == kProbe) {
            dev.Write(Bytes{0xCC});
        } else if (frame == kStop && scanning) {
            scanning = false;
            finishing = timers.Start(30, [&] {
                dev.Write(Reading(0, 0x701));
                dev.Write(Bytes{0xCC});
            }, true);
        }
    });
    Open();
    timers.Advance(2000);
    EXPECT_NE(finishing, -1);
    EXPECT_EQ(g_Port, 1);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(got, Cat({kProbe, kStop, kProbe}));
}

// The same through the real port: an instrument with exact timings on a pseudo-terminal that
// streams readings at 1 ms pacing when the search starts, and the simulator left scanning.
class SearchScanningPty : public RealPortSearch<QtTimerService> {
protected:
    void TearDown() override
    {
        SetSerialPortFactory({});
        RealPortSearch::TearDown();
    }
    // Runs the search on the listed ports until it ends (one port: two seconds).
    void RunSearch(const std::vector<std::string>& ports)
    {
        SetSerialPortListForTest(ports);
        CSearchDialog search;
        search.OnInitDialog();
        QElapsedTimer t;
        t.start();
        while (!search.Finished() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(search.Finished());
    }

    // The real port, noting on the timer service's clock when the search writes to one path,
    // closes it and gets each chunk from it.
    class TimedPort : public SerialPort {
    public:
        struct Event {
            long long at;
            bool write;   // a write (nothing written: a close), else a chunk that came
            Bytes bytes;
        };
        TimedPort(std::vector<Event>& log, std::string watched) : log_(log), watched_(std::move(watched))
        {
            inner_.SetReceiveHandler([this](std::span<const uint8_t> c) {
                Note(false, c);
                EmitReceived(c);
            });
            inner_.SetEventHandler([this](SerialEvent e) { EmitEvent(e); });
            inner_.SetReplyAwaited([this] { return ReplyAwaited(); });
        }
        SerialOpenError Open(const std::string& path) override { return inner_.Open(path); }
        bool IsOpen() const override { return inner_.IsOpen(); }
        void Close() override
        {
            Note(true, {});
            inner_.Close();
        }
        void DiscardBuffers() override { inner_.DiscardBuffers(); }
        void Write(std::span<const uint8_t> bytes) override
        {
            Note(true, bytes);
            inner_.Write(bytes);
        }
        using SerialPort::Write;
        std::string Path() const override { return inner_.Path(); }

    private:
        void Note(bool write, std::span<const uint8_t> bytes)
        {
            if (inner_.Path() == watched_) log_.push_back({Timers().NowMs(), write, Bytes(bytes.begin(), bytes.end())});
        }
        std::vector<Event>& log_;
        const std::string watched_;
        TtySerialPort inner_;
    };
    // Notes the times on the port at path.
    void TimePort(const std::string& path)
    {
        SetSerialPortFactory([this, path] { return std::make_unique<TimedPort>(log, path); });
    }
    // Whether what came first after each write (up to an echo's five bytes, before the next
    // write or close) came within the echo window: a machine too busy for that hands an echo
    // on too late to be one, and the case says nothing.
    bool BackAtOnce() const
    {
        for (size_t i = 0; i < log.size(); ++i) {
            if (!log[i].write || log[i].bytes.empty()) continue;
            size_t back = 0;
            for (size_t j = i + 1; j < log.size() && !log[j].write && back < kProbe.size(); ++j) {
                if (log[j].at - log[i].at > kEchoWindowMs) return false;
                back += log[j].bytes.size();
            }
        }
        return true;
    }
    // Whether the last 0xCC came as a chunk of its own (the instrument sends no other 0xCC
    // bytes): one that a busy machine read together with other bytes is no answer.
    bool LastAnswerCameAlone() const
    {
        for (auto e = log.rbegin(); e != log.rend(); ++e)
            if (!e->write && std::find(e->bytes.begin(), e->bytes.end(), 0xCC) != e->bytes.end())
                return e->bytes == Bytes{0xCC};
        return false;
    }
    static constexpr int kAttempts = 3;
    static constexpr const char* kTooBusy =
        "the machine was too busy: what came back after a write was handed on later than an echo";
    std::vector<TimedPort::Event> log;
};

TEST_F(SearchScanningPty, AnInstrumentStreamingAtOneMillisecondPacingIsFound)
{
    using namespace std::chrono_literals;
    for (const bool answersWhileScanning : {false, true}) {
        SCOPED_TRACE(answersWhileScanning ? "probe answered between readings" : "probe unanswered while scanning");
        g_Port = 0;
        prompts.messages.clear();
        PtyInstrument inst;
        ASSERT_TRUE(inst.Ok());
        inst.Run([answersWhileScanning](PtyInstrument& d) {
            auto t = PtyInstrument::Clock::now();
            bool scanning = true;
            size_t seen = 0;
            int value = 0;
            while (!d.Stopping()) {
                d.SleepUntil(t);
                if (PtyInstrument::Clock::now() - t > 5ms) t = PtyInstrument::Clock::now();  // no catching up
                if (scanning) {
                    auto w = EncodeReading(0, 1024 + (value++ % 2000));
                    d.Write(Bytes(w.begin(), w.end()));
                }
                t += 1ms;
                const std::vector<uint8_t> cmds = d.Commands();
                for (; seen < cmds.size(); ++seen) {
                    if (cmds[seen] == 0x07) {
                        scanning = false;
                        auto end = EncodeReading(1, 0);
                        d.SleepUntil(t - 500us);
                        d.Write(Bytes(end.begin(), end.end()));
                        d.SleepFor(1ms);
                        d.Write({0xCC});
                    } else if (cmds[seen] == 0x0A && scanning && answersWhileScanning) {
                        d.SleepUntil(t - 500us);  // between two readings
                        d.Write({0xCC});
                    } else if (cmds[seen] == 0x0A && !scanning) {
                        d.SleepFor(1ms);  // idle: after a pause of its own
                        d.Write({0xCC});
                    }
                }
            }
        });
        RunSearch({inst.Path()});
        inst.Stop();
        EXPECT_EQ(g_Port, 1);
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(inst.Commands(), (std::vector<uint8_t>{0x0A, 0x07, 0x0A}));
    }
}

// An instrument left scanning at 1 ms pacing whose reading just before its 0xCC is 0xA01 when it
// answers the probe and 0x701 when it acknowledges the stop: 55 AA 0A 01 CC and 55 AA 07 01 CC
// on the line, as the probe and the stop frame read, but behind its other readings. Found.
TEST_F(SearchScanningPty, AnInstrumentWhoseAnswersFollowReadingsLikeTheFramesIsFound)
{
    using namespace std::chrono_literals;
    for (const bool answersWhileScanning : {true, false}) {
        SCOPED_TRACE(answersWhileScanning ? "probe answered between readings" : "probe unanswered while scanning");
        for (int attempt = 1;; ++attempt) {
            log.clear();
            g_Port = 0;
            prompts.messages.clear();
            PtyInstrument inst;
            ASSERT_TRUE(inst.Ok());
            TimePort(inst.Path());
            inst.Run([answersWhileScanning](PtyInstrument& d) {
                auto t = PtyInstrument::Clock::now();
                bool scanning = true;
                size_t seen = 0;
                int value = 0;
                const auto answerBehind = [&](int last) {
                    d.Write(Reading(0, 2048 + value++ % 64));
                    d.Write(Reading(0, last));
                    d.SleepFor(1ms);
                    d.Write({0xCC});
                };
                while (!d.Stopping()) {
                    d.SleepUntil(t);
                    if (PtyInstrument::Clock::now() - t > 5ms) t = PtyInstrument::Clock::now();  // no catching up
                    if (scanning) d.Write(Reading(0, 2048 + value++ % 64));
                    t += 1ms;
                    const std::vector<uint8_t> cmds = d.Commands();
                    for (; seen < cmds.size(); ++seen) {
                        if (cmds[seen] == 0x07 && scanning) {
                            scanning = false;
                            answerBehind(0x701);
                        } else if (cmds[seen] == 0x0A && scanning && answersWhileScanning) {
                            answerBehind(0xA01);
                        } else if (cmds[seen] == 0x0A && !scanning) {
                            d.SleepFor(5ms);  // idle: after a pause of its own
                            d.Write({0xCC});
                        }
                    }
                }
            });
            RunSearch({inst.Path()});
            inst.Stop();
            if (!LastAnswerCameAlone()) {
                if (attempt == kAttempts)
                    GTEST_SKIP() << "the machine was too busy: the last 0xCC was read together with other bytes";
                continue;
            }
            EXPECT_EQ(g_Port, 1);
            EXPECT_TRUE(prompts.messages.empty());
            EXPECT_EQ(inst.Commands(), (std::vector<uint8_t>{0x0A, 0x07, 0x0A}));
            break;
        }
    }
}

// A pseudo-terminal whose other end writes back every byte it reads, a final 0xCC 2 ms after
// the rest, listed after the simulated instrument: the instrument stays the found one, and
// the panel's parameter download goes to it, not to the echo. Alone, the echo is not found.
TEST_F(SearchScanningPty, APortThatEchoesIsNotTakenForTheInstrument)
{
    using namespace std::chrono_literals;
    for (const bool afterTheInstrument : {true, false}) {
        SCOPED_TRACE(afterTheInstrument ? "after the simulator" : "alone");
        for (int attempt = 1;; ++attempt) {
            log.clear();
            g_Port = 0;
            prompts.messages.clear();
            PtyInstrument echo;
            ASSERT_TRUE(echo.Ok());
            TimePort(echo.Path());
            echo.Run([](PtyInstrument& d) {
                size_t seen = 0;
                while (!d.Stopping()) {
                    d.SleepFor(100us);
                    const Bytes got = d.Received();
                    if (got.size() == seen) continue;
                    Bytes back(got.begin() + static_cast<std::ptrdiff_t>(seen), got.end());
                    seen = got.size();
                    if (back.size() > 1 && back.back() == 0xCC) {
                        d.Write(Bytes(back.begin(), back.end() - 1));
                        d.SleepFor(2ms);
                        back = {0xCC};
                    }
                    d.Write(back);
                }
            });
            std::unique_ptr<PtySimulator> sim;
            std::vector<std::string> ports{echo.Path()};
            if (afterTheInstrument) {
                std::string error;
                sim = StartSimulatorOnPty(SimOptions{}, &error);
                ASSERT_TRUE(sim) << error;
                ports.insert(ports.begin(), sim->path());
            }
            RunSearch(ports);
            if (!BackAtOnce()) {
                echo.Stop();
                if (attempt == kAttempts) GTEST_SKIP() << kTooBusy;
                continue;
            }
            if (afterTheInstrument) {
                EXPECT_EQ(g_Port, 1);
                EXPECT_TRUE(prompts.messages.empty());
                // The panel's first update: the port opened and the settings downloaded.
                g_Processor = CCurveProcessor();
                g_ControlStarted = 0;
                {
                    CControl control;
                    control.OnInitialUpdate();
                    ASSERT_TRUE(control.PortIsOpen());
                    EXPECT_EQ(control.Port()->Path(), sim->path());
                    QElapsedTimer t;
                    t.start();
                    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
                ResetEngine();
                g_ControlStarted = 0;
            } else {
                EXPECT_EQ(g_Port, 0);
                EXPECT_EQ(prompts.messages, std::vector<std::string>{EchoNotFound(echo.Path())});
            }
            echo.Stop();
            EXPECT_EQ(echo.Received(), kProbe) << "the echo got more than the probe";
            break;
        }
    }
}

// An instrument behind a line that echoes, on a pseudo-terminal: the echo alone, the echo and
// the instrument's 0xCC written together (a bridge that batches them), the 0xCC 2 ms after the
// echo, or an instrument still scanning at 1 ms pacing (its readings around the echo; the stop
// answered with an end word and an 0xCC in one piece, the probe only once stopped). The port
// is never taken and the box says it echoes. It gets nothing but the probe; when a reading
// came back ahead of an echo, that was no echo: then the stop, and the probe again once the
// line is quiet, whose echo nothing can come ahead of.
TEST_F(SearchScanningPty, AnInstrumentBehindALineThatEchoesIsNotUsed)
{
    using namespace std::chrono_literals;
    const struct {
        bool answers;
        bool joined;
        bool scanning;
        const char* what;
    } cases[] = {
        {false, false, false, "the echo alone"},
        {true, true, false, "the echo and the answer in one write"},
        {true, false, false, "the echo, then a lone 0xCC 2 ms later"},
        {true, false, true, "an instrument still scanning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 1;; ++attempt) {
            log.clear();
            g_Port = 0;
            prompts.messages.clear();
            PtyInstrument dev;
            ASSERT_TRUE(dev.Ok());
            TimePort(dev.Path());
            dev.Run([&c](PtyInstrument& d) {
                size_t seen = 0;
                bool scanning = c.scanning;
                int value = 0;
                auto next = PtyInstrument::Clock::now();
                while (!d.Stopping()) {
                    d.SleepFor(100us);
                    const auto now = PtyInstrument::Clock::now();
                    if (scanning && now >= next) {
                        d.Write(Reading(0, 1500 + value++ % 500));
                        next = now - next > 5ms ? now + 1ms : next + 1ms;  // no catching up
                    }
                    const Bytes got = d.Received();
                    if (got.size() == seen) continue;
                    Bytes back(got.begin() + static_cast<std::ptrdiff_t>(seen), got.end());
                    seen = got.size();
                    const bool probe = got.size() >= 5 && Bytes(got.end() - 5, got.end()) == kProbe;
                    const bool stop = got.size() >= 5 && Bytes(got.end() - 5, got.end()) == kStop;
                    const bool answers = c.answers && probe && !scanning;
                    if (answers && c.joined) back.push_back(0xCC);
                    d.Write(back);
                    if (answers && !c.joined) {
                        d.SleepFor(2ms);
                        d.Write({0xCC});
                    }
                    if (stop) {
                        scanning = false;
                        d.Write(Cat({Reading(1, 0), {0xCC}}));
                    }
                }
            });
            testing::internal::CaptureStderr();
            RunSearch({dev.Path()});
            const std::string report = testing::internal::GetCapturedStderr();
            dev.Stop();
            if (!BackAtOnce()) {
                if (attempt == kAttempts) GTEST_SKIP() << kTooBusy;
                continue;
            }
            EXPECT_EQ(g_Port, 0);
            EXPECT_EQ(prompts.messages, std::vector<std::string>{EchoNotFound(dev.Path())});
            EXPECT_NE(report.find(dev.Path() + ": echoes what it is sent"), std::string::npos) << report;
            const Bytes got = dev.Received();
            if (c.scanning)
                EXPECT_TRUE(got == kProbe || got == Cat({kProbe, kStop}) || got == Cat({kProbe, kStop, kProbe}))
                    << BytesToHexText(got);
            else
                EXPECT_EQ(got, kProbe) << "the echoing port got more than the probe";
            break;
        }
    }
}

TEST_F(SearchScanningPty, TheSimulatorLeftScanningIsFound)
{
    SimOptions o;
    std::string error;
    auto sim = StartSimulatorOnPty(o, &error);
    ASSERT_TRUE(sim) << error;
    {
        // A run that the last program never stopped.
        TtySerialPort port;
        ASSERT_EQ(port.Open(sim->path()), SerialOpenError::None);
        size_t got = 0;
        port.SetReceiveHandler([&](std::span<const uint8_t> c) { got += c.size(); });
        const Bytes start{0x55, 0xAA, 0x06, 0x78, 0xCC};
        port.Write(start);
        QElapsedTimer t;
        t.start();
        while (got < 200 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_GE(got, 200u);
    }
    const int scansBefore = sim->ScansSent();
    RunSearch({sim->path()});
    EXPECT_EQ(g_Port, 1);
    EXPECT_TRUE(prompts.messages.empty());
    // Stopped: the scan it was in never completes.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sim->ScansSent(), scansBefore);
}

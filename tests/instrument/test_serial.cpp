// Serial ports: the in-memory line, the port list and a real pty through the termios port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <unistd.h>

#include "instrument/frames.h"
#include "instrument/search.h"
#include "model/program_state.h"
#include "platform/manual_timers.h"
#include "platform/memory_serial.h"
#include "platform/port_list.h"
#include "platform/port_lock.h"
#include "platform/prompts.h"
#include "platform/tty_serial_port.h"
#include "sim/pty_runner.h"
#include "tests/instrument/pty_fixture.h"
#include "tests/instrument/pty_instrument.h"
#include "tests/platform/other_program.h"
#include "tests/support/own_user.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Collector {
    std::vector<Bytes> chunks;
    std::vector<SerialEvent> events;
    std::function<void(size_t)> onChunk;  // told the size of every chunk, as it is handed on
    void Attach(SerialPort& p) {
        p.SetReceiveHandler([this](std::span<const uint8_t> c) {
            chunks.emplace_back(c.begin(), c.end());
            if (onChunk) onChunk(c.size());
        });
        p.SetEventHandler([this](SerialEvent e) { events.push_back(e); });
    }
};

TEST(MemorySerial, OpenErrorsAreToldApart) {
    MemorySerialHub hub;
    hub.Device("/mem/a");
    hub.Device("/mem/b");
    hub.SetOpenError("/mem/b", SerialOpenError::NoPermission);
    auto p1 = hub.CreatePort();
    auto p2 = hub.CreatePort();
    EXPECT_EQ(p1->Open("/mem/none"), SerialOpenError::Gone);
    EXPECT_FALSE(p1->IsOpen());
    EXPECT_EQ(p1->Open("/mem/b"), SerialOpenError::NoPermission);
    EXPECT_EQ(p1->Open("/mem/a"), SerialOpenError::None);
    EXPECT_TRUE(p1->IsOpen());
    EXPECT_EQ(p1->Path(), "/mem/a");
    EXPECT_EQ(p2->Open("/mem/a"), SerialOpenError::InUse);
    p1->Close();
    EXPECT_EQ(p2->Open("/mem/a"), SerialOpenError::None);

    // A host end that outlives its hub is closed and stays closed.
    std::unique_ptr<MemorySerialPort> orphan;
    {
        MemorySerialHub gone;
        gone.Device("/mem/x");
        orphan = gone.CreatePort();
        ASSERT_EQ(orphan->Open("/mem/x"), SerialOpenError::None);
    }
    EXPECT_FALSE(orphan->IsOpen());
    orphan->Write(Bytes{1});
    EXPECT_EQ(orphan->Open("/mem/x"), SerialOpenError::Gone);
}

TEST(MemorySerial, ChunksTravelBothWaysOnlyWhenDelivered) {
    MemorySerialHub hub;
    MemorySerialPort& dev = hub.Device("/mem/a");
    auto host = hub.CreatePort();
    Collector h, d;
    h.Attach(*host);
    d.Attach(dev);

    host->Write(Bytes{1, 2});  // closed: nothing happens
    EXPECT_TRUE(host->TakeWritten().empty());
    ASSERT_EQ(host->Open("/mem/a"), SerialOpenError::None);
    host->Write(Bytes{0x55, 0xAA, 0x0A, 0x01, 0xCC});
    dev.Write(Bytes{0xCC});
    dev.Write(Bytes{0x55, 0xAA});
    EXPECT_TRUE(h.chunks.empty());
    EXPECT_EQ(hub.Deliver(), 3);
    EXPECT_EQ(d.chunks, (std::vector<Bytes>{{0x55, 0xAA, 0x0A, 0x01, 0xCC}}));
    EXPECT_EQ(h.chunks, (std::vector<Bytes>{{0xCC}, {0x55, 0xAA}}));
    EXPECT_EQ(host->TakeWritten(), (Bytes{0x55, 0xAA, 0x0A, 0x01, 0xCC}));

    // Discarding drops what waits for this end; what it wrote still leaves.
    dev.Write(Bytes{9});
    host->Write(Bytes{8});
    host->DiscardBuffers();
    EXPECT_EQ(hub.Deliver(), 1);
    EXPECT_EQ(d.chunks.back(), (Bytes{8}));
    EXPECT_EQ(h.chunks.size(), 2u);

    // A device that answers each chunk at once keeps the hub busy; Deliver stops after its rounds.
    dev.SetReceiveHandler([&dev](std::span<const uint8_t>) { dev.Write(Bytes{0xCC}); });
    host->SetReceiveHandler([&host](std::span<const uint8_t>) { host->Write(Bytes{0x00}); });
    host->Write(Bytes{0x00});
    const int n = hub.Deliver(10);
    EXPECT_GE(n, 10);
    EXPECT_LE(n, 20);
}

TEST(MemorySerial, HangUpAndTimerDelivery) {
    ManualTimerService timers;
    MemorySerialHub hub;
    MemorySerialPort& dev = hub.Device("/mem/a");
    auto host = hub.CreatePort();
    Collector h;
    h.Attach(*host);
    ASSERT_EQ(host->Open("/mem/a"), SerialOpenError::None);
    hub.DeliverOnTimer(timers, 5);
    dev.Write(Bytes{1});
    timers.Advance(4);
    EXPECT_TRUE(h.chunks.empty());
    timers.Advance(1);
    EXPECT_EQ(h.chunks.size(), 1u);

    // A handler that pauses (the clock moves, the delivery timer fires) is not interrupted by
    // the next chunk: it comes after the handler returned.
    std::vector<int> order;
    host->SetReceiveHandler([&](std::span<const uint8_t> c) {
        order.push_back(c[0]);
        if (c[0] == 2) timers.Advance(10);
        order.push_back(-c[0]);
    });
    dev.Write(Bytes{2});
    dev.Write(Bytes{3});
    timers.Advance(5);
    timers.Advance(5);
    EXPECT_EQ(order, (std::vector<int>{2, -2, 3, -3}));

    hub.RemoveDevice("/mem/a");
    EXPECT_EQ(h.events, (std::vector<SerialEvent>{SerialEvent::HangUp}));
    EXPECT_FALSE(host->IsOpen());
    host->Write(Bytes{1});  // closed: nothing, no crash
    EXPECT_EQ(host->Open("/mem/a"), SerialOpenError::Gone);
    hub.StopTimer();
}

TEST(PortList, GivenPathsFirstThenSystemPortsInNaturalOrder) {
    const auto dir = std::filesystem::temp_directory_path() / ("varo-ports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* n : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "tty0", "pts", "ttyUSB1"})
        std::ofstream(dir / n).put('x');
    const std::string d = dir.string();
    const auto sys = ListSystemSerialPorts(d);
    EXPECT_EQ(sys, (std::vector<std::string>{d + "/ttyACM0", d + "/ttyUSB1", d + "/ttyUSB2", d + "/ttyUSB10"}));
    EXPECT_TRUE(ListSystemSerialPorts(d + "/missing").empty());
    std::filesystem::remove_all(dir);

    const auto list = BuildSerialPortList({"/dev/pts/3", "/x/ttyUSB2", "/dev/pts/3"},
                                          {"/x/ttyACM0", "/x/ttyUSB2"});
    EXPECT_EQ(list, (std::vector<std::string>{"/dev/pts/3", "/x/ttyUSB2", "/x/ttyACM0"}));

    const char* argv[] = {"varo", "--port", "/dev/pts/4", "--simulate", "--port=/dev/ttyX", "--port"};
    EXPECT_EQ(SerialPortsFromArgs(6, const_cast<char**>(argv)),
              (std::vector<std::string>{"/dev/pts/4", "/dev/ttyX"}));

    ::setenv("VARO_SERIAL_PORTS", "/dev/pts/5::/dev/pts/6:", 1);
    EXPECT_EQ(SerialPortsFromEnv(), (std::vector<std::string>{"/dev/pts/5", "/dev/pts/6"}));
    ::unsetenv("VARO_SERIAL_PORTS");

    SetSerialPortListForTest({"/a", "/b"});
    EXPECT_EQ(SerialPortPath(0), "");
    EXPECT_EQ(SerialPortPath(1), "/a");
    EXPECT_EQ(SerialPortPath(2), "/b");
    EXPECT_EQ(SerialPortPath(3), "");
    EXPECT_EQ(SerialPortPath(-1), "");
}

// Runs the event loop until done() or the (generous) limit; the pty is served in real time.
bool Spin(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

// Default scans, two seconds apart.
ParamSet QuickScanLive() {
    ParamSet live;
    live.origin = -480;
    live.scanVoltage = 500;
    live.scanRate = 250;
    live.interval = 2;
    return live;
}

class PtySerial : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_instrument";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(PtySerial, ProbeRunAndStopOverARealPty) {
    SimOptions o;
    o.speed = 20;  // a 2-s scan in 100 ms
    std::string err;
    auto sim = StartSimulatorOnPty(o, &err);
    ASSERT_TRUE(sim) << err;

    TtySerialPort port;
    Collector c;
    c.Attach(port);
    ASSERT_EQ(port.Open(sim->path()), SerialOpenError::None);
    EXPECT_TRUE(port.IsOpen());

    port.Write(Bytes(kProbeFrame.begin(), kProbeFrame.end()));
    ASSERT_TRUE(Spin([&] { return !c.chunks.empty(); }));
    EXPECT_EQ(c.chunks[0], Bytes{0xCC});
    EXPECT_TRUE(IsProbeAnswer(c.chunks[0]));

    // A run: the acknowledgement leads a chunk, then one full scan and its end word.
    ReplyParser parser;
    int acks = 0, data = 0, ends = 0;
    parser.onAcknowledge = [&] { ++acks; };
    parser.onReading = [&](uint8_t b1, uint8_t b2) {
        const DecodedReading d = DecodeReading(b1, b2, 0);
        if (d.kind == kReadingData) {
            ++data;
            EXPECT_GE(d.raw, 1024);
            EXPECT_LE(d.raw, 3072);
        } else if (d.kind == kReadingEndOfScan) {
            ++ends;
        }
    };
    port.SetReceiveHandler([&](std::span<const uint8_t> chunk) { parser.Feed(chunk); });
    const ParamSet live = QuickScanLive();
    const int der[2] = {60, 60};
    port.Write(JoinFrames(DownloadFrames(live, der)));
    port.Write(JoinFrames({*BuildCommandFrame(kCaseStartT, live, der), *BuildCommandFrame(kCaseStart, live, der)}));
    ASSERT_TRUE(Spin([&] { return ends >= 1; }));
    EXPECT_EQ(acks, 1);
    EXPECT_EQ(data, 501);

    port.Write(Bytes(kStopFrame.begin(), kStopFrame.end()));
    // A machine that held the reader up hands the answer on in one read with the readings
    // before it, where it is no answer: once the instrument has answered (and stopped), the
    // stop goes again and its answer comes on a quiet line.
    if (!Spin([&] { return acks >= 2; }) && sim->AcksSent() >= 2) port.Write(Bytes(kStopFrame.begin(), kStopFrame.end()));
    ASSERT_TRUE(Spin([&] { return acks >= 2; }));
    EXPECT_EQ(sim->ScansSent(), 1);

    port.DiscardBuffers();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    port.Write(Bytes{1, 2, 3});  // closed: nothing happens
}

TEST_F(PtySerial, NumberedScansArriveWholeAndInOrder) {
    SimOptions o;
    o.speed = 50;
    o.numberScans = true;
    o.faults.splitRate = 0.5;
    o.faults.garbageRate = 0.1;
    std::string err;
    auto sim = StartSimulatorOnPty(o, &err);
    ASSERT_TRUE(sim) << err;
    TtySerialPort port;
    ASSERT_EQ(port.Open(sim->path()), SerialOpenError::None);
    ReplyParser parser;
    std::vector<std::vector<int>> scans{{}};
    parser.onReading = [&](uint8_t b1, uint8_t b2) {
        const DecodedReading d = DecodeReading(b1, b2, 0);
        if (d.kind == kReadingData) scans.back().push_back(d.raw);
        if (d.kind == kReadingEndOfScan) scans.emplace_back();
    };
    port.SetReceiveHandler([&](std::span<const uint8_t> chunk) { parser.Feed(chunk); });
    const ParamSet live = QuickScanLive();
    const int der[2] = {60, 60};
    port.Write(JoinFrames(DownloadFrames(live, der)));
    port.Write(JoinFrames({*BuildCommandFrame(kCaseStart, live, der)}));
    constexpr size_t kScans = 15;
    ASSERT_TRUE(Spin([&] { return scans.size() > kScans; }, 20000));
    for (size_t s = 0; s < kScans; ++s) {
        ASSERT_EQ(scans[s].size(), 501u) << "scan " << s;
        EXPECT_EQ(DecodeScanNumber(scans[s][0], scans[s][1]), static_cast<int>(s + 1));
    }
}

// Readings in small pieces at the line rate come in a few chunks, not one chunk a piece,
// while no reply is awaited, and an 0xCC after a quiet gap still begins a chunk of its own.
TEST_F(PtySerial, PiecesAtTheLineRateAreGatheredAndALoneAcknowledgementKeepsItsChunk) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    TtySerialPort port;
    ASSERT_EQ(port.Open(name), SerialOpenError::None);
    port.SetReplyAwaited([] { return false; });
    Collector c;
    c.Attach(port);

    constexpr int kPieces = 60;
    Bytes sent;
    for (int i = 0; i < kPieces; ++i) {
        auto w = EncodeReading(0, 1000 + i);
        sent.insert(sent.end(), w.begin(), w.end());
    }
    const Bytes tail{0x55, 0xAA, 0x10, 0x00};
    // The writer's own pacing is what a loaded machine stretches: it measures how long the
    // pieces took, and sends the 0xCC and the tail only once what came before was handed on,
    // so that no late wake-up of the reader can join them to it.
    std::atomic<size_t> handedOn{0};
    std::atomic<long long> spanUs{0};
    c.onChunk = [&](size_t n) { handedOn += n; };
    const size_t total = sent.size() + 1 + tail.size();
    std::thread writer([&] {
        using namespace std::chrono_literals;
        const auto waitHandedOn = [&](size_t n) {
            for (int i = 0; i < 5000 && handedOn < n; ++i) std::this_thread::sleep_for(1ms);
        };
        const auto first = std::chrono::steady_clock::now();
        for (int i = 0; i < kPieces; ++i) {
            [[maybe_unused]] ssize_t n = ::write(master, sent.data() + 4 * i, 4);
            if (i + 1 < kPieces) std::this_thread::sleep_for(347us);  // 4 bytes at 11,520 bytes/s
        }
        spanUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - first).count();
        waitHandedOn(sent.size());
        std::this_thread::sleep_for(20ms);
        [[maybe_unused]] ssize_t n = ::write(master, "\xCC", 1);
        waitHandedOn(sent.size() + 1);
        std::this_thread::sleep_for(20ms);
        n = ::write(master, tail.data(), tail.size());
    });
    auto received = [&] { return handedOn.load(); };
    QTimer wake;  // the loop below waits for events; never for longer than this
    wake.start(10);
    QElapsedTimer clock;
    clock.start();
    while (received() < total && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    writer.join();
    ::close(master);
    ::close(slave);

    Bytes all;
    for (const Bytes& b : c.chunks) all.insert(all.end(), b.begin(), b.end());
    Bytes expected = sent;
    expected.push_back(0xCC);
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(all, expected);
    // A chunk per gathering period, not one per piece: about 21 ms of pieces make about seven.
    size_t readingChunks = 0, bytes = 0;
    while (bytes < sent.size()) bytes += c.chunks[readingChunks++].size();
    EXPECT_EQ(bytes, sent.size());
    const size_t periods = static_cast<size_t>(spanUs.load() / (1000 * TtySerialPort::kReadGatherMs)) + 3;
    EXPECT_LE(readingChunks, std::min(periods, size_t(kPieces / 2))) << "pieces over " << spanUs.load() << " us";
    ASSERT_LT(readingChunks, c.chunks.size());
    EXPECT_EQ(c.chunks[readingChunks], (Bytes{0xCC}));
}

// Whether the port handed on the bytes before a reply while one was awaited, judged on the
// instrument's thread only once the port had its chance: every byte before the reply stood in
// the tty (or was handed on already) and the event loop then went round twice. A port that
// still holds bytes back is at fault; a machine too busy to give the loop that chance proves
// nothing either way, and such a round is played again.
struct ReaderChance {
    enum Verdict { NotGiven, HandedOn, HeldBack };
    using Clock = PtyInstrument::Clock;

    // GUI thread: the event loop, round after round, until done() or the limit.
    void Spin(const std::function<bool()>& done, int limitMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < limitMs) {
            QCoreApplication::processEvents();
            ++loops;
        }
    }
    // Instrument thread, once want bytes were written: the verdict, given no sooner than at
    // notBefore (the reply's moment) where the machine allows.
    Verdict Judge(PtyInstrument& d, size_t want, Clock::time_point notBefore) {
        using namespace std::chrono_literals;
        const auto giveUp = std::max(notBefore, Clock::now()) + 200ms;
        // In this order: a byte handed on was read from the tty before.
        const auto inTheLine = [&] { return size_t(d.Unread()) + handedOn >= want; };
        while (!inTheLine() && Clock::now() < giveUp && !d.Stopping()) d.SleepFor(50us);
        if (!inTheLine()) return NotGiven;
        const uint64_t then = loops;
        d.SleepUntil(notBefore);
        for (;;) {
            const uint64_t now = loops;  // before handedOn: a round's chunks are in when it counts
            if (handedOn >= want) return HandedOn;
            if (now >= then + 2) return HeldBack;
            if (Clock::now() >= giveUp || d.Stopping()) return NotGiven;
            d.SleepFor(50us);
        }
    }

    std::atomic<size_t> handedOn{0};
    std::atomic<uint64_t> loops{0};  // event loop rounds done
};

// While a reply is awaited, an 0xCC that follows other bytes closely begins a chunk of its
// own: readings in pieces at 1 ms pacing and at the line rate, the 0xCC 0.5, 1 or 2 ms after
// the last piece (also after an end word in two pieces 0.3 ms apart), readings going on after it.
TEST_F(PtySerial, AnAwaitedReplyBeginsItsChunkHoweverCloseTheBytesBeforeIt) {
    using namespace std::chrono_literals;
    using us = std::chrono::microseconds;
    const struct {
        us pacing;
        us gap;
        bool splitEndWord;
    } cases[] = {
        {1000us, 500us, false}, {1000us, 1000us, false}, {1000us, 2000us, false},
        {347us, 500us, false},  {347us, 1000us, false},  {347us, 2000us, false},
        {1000us, 500us, true},  {1000us, 1000us, true},  {347us, 500us, true},
    };
    std::string notJudged;
    for (const auto& k : cases) {
        const std::string name = "pacing " + std::to_string(k.pacing.count()) + " us, 0xCC " +
                                 std::to_string(k.gap.count()) + " us after" + (k.splitEndWord ? ", end word in two" : "");
        SCOPED_TRACE(name);
        ReaderChance::Verdict verdict = ReaderChance::NotGiven;
        for (int round = 0; round < 10 && verdict == ReaderChance::NotGiven; ++round) {
            PtyInstrument inst;
            ASSERT_TRUE(inst.Ok());
            TtySerialPort port;
            ASSERT_EQ(port.Open(inst.Path()), SerialOpenError::None);
            port.SetReplyAwaited([] { return true; });
            std::vector<Bytes> chunks;
            ReaderChance chance;
            port.SetReceiveHandler([&](std::span<const uint8_t> chunk) {
                chunks.emplace_back(chunk.begin(), chunk.end());
                chance.handedOn += chunk.size();
            });
            Bytes before, after;
            for (int i = 0; i < 30; ++i) {
                auto w = EncodeReading(0, 1500 + i);
                before.insert(before.end(), w.begin(), w.end());
            }
            if (k.splitEndWord) before.insert(before.end(), {0x55, 0xAA, 0x10, 0x00});
            for (int i = 0; i < 10; ++i) {
                auto w = EncodeReading(0, 2500 + i);
                after.insert(after.end(), w.begin(), w.end());
            }
            std::atomic<int> seen{ReaderChance::NotGiven};
            inst.Run([&](PtyInstrument& d) {
                auto t = PtyInstrument::Clock::now() + 20ms;
                const size_t readings = before.size() - (k.splitEndWord ? 4 : 0);
                for (size_t i = 0; i < readings; i += 4) {
                    d.SleepUntil(t);
                    d.Write(Bytes(before.begin() + long(i), before.begin() + long(i) + 4));
                    t += k.pacing;
                }
                t -= k.pacing;
                if (k.splitEndWord) {
                    d.SleepUntil(t + k.pacing);
                    d.Write({0x55});
                    t += k.pacing + 300us;
                    d.SleepUntil(t);
                    d.Write({0xAA, 0x10, 0x00});
                }
                seen = chance.Judge(d, before.size(), t + k.gap);
                d.Write({0xCC});
                t = std::max(t + k.gap, PtyInstrument::Clock::now());
                for (size_t i = 0; i < after.size(); i += 4) {
                    t += k.pacing;
                    d.SleepUntil(t);
                    d.Write(Bytes(after.begin() + long(i), after.begin() + long(i) + 4));
                }
            });
            Bytes expected = before;
            const size_t replyAt = expected.size();
            expected.push_back(0xCC);
            expected.insert(expected.end(), after.begin(), after.end());
            chance.Spin([&] { return chance.handedOn >= expected.size(); }, 5000);
            inst.Stop();
            Bytes all;
            bool replyBegins = false;
            for (const Bytes& b : chunks) {
                if (all.size() == replyAt) replyBegins = true;
                all.insert(all.end(), b.begin(), b.end());
            }
            ASSERT_EQ(all, expected);
            verdict = static_cast<ReaderChance::Verdict>(seen.load());
            if (verdict == ReaderChance::HandedOn) {
                EXPECT_TRUE(replyBegins);
            }
            EXPECT_NE(verdict, ReaderChance::HeldBack) << "the port held bytes back while a reply was awaited";
        }
        if (verdict == ReaderChance::NotGiven) notJudged += (notJudged.empty() ? "" : "; ") + name;
    }
    if (!notJudged.empty())
        GTEST_SKIP() << "never judged, the event loop did not run between the bytes and the 0xCC in 10 rounds: "
                     << notJudged;
}

// A write ends a gathering period: a reply to it never shares a chunk with the readings
// that were being gathered when it was written (no reply was awaited until then). A port that
// went on gathering may still hand them on in time by chance: five rounds are judged.
TEST_F(PtySerial, AWriteKeepsItsReplyApartFromTheBytesGatheredBeforeIt) {
    using namespace std::chrono_literals;
    int judged = 0;
    for (int round = 0; round < 20 && judged < 5; ++round) {
        PtyInstrument inst;
        ASSERT_TRUE(inst.Ok());
        TtySerialPort port;
        ASSERT_EQ(port.Open(inst.Path()), SerialOpenError::None);
        bool awaited = false;
        port.SetReplyAwaited([&] { return awaited; });
        std::vector<Bytes> chunks;
        ReaderChance chance;
        // The host asks a millisecond after a gathered read, from a timer: the port is
        // gathering the readings that came meanwhile.
        QTimer ask;
        ask.setSingleShot(true);
        ask.setInterval(1);
        QObject::connect(&ask, &QTimer::timeout, [&] {
            awaited = true;
            port.Write(Bytes(kStopFrame.begin(), kStopFrame.end()));
        });
        port.SetReceiveHandler([&](std::span<const uint8_t> chunk) {
            chunks.emplace_back(chunk.begin(), chunk.end());
            chance.handedOn += chunk.size();
            if (!awaited && chunk.size() >= 8 && !ask.isActive()) ask.start();
        });
        std::atomic<int> seen{ReaderChance::NotGiven};
        std::atomic<size_t> replyAt{0};
        inst.Run([&](PtyInstrument& d) {
            auto t = PtyInstrument::Clock::now() + 20ms;
            size_t written = 0;
            // Readings at the line rate until the stop frame is in, then the 0xCC 0.35 ms later.
            for (int i = 0; i < 200 && d.Count(0x07) == 0; ++i) {
                auto w = EncodeReading(0, 1000 + i);
                d.Write(Bytes(w.begin(), w.end()));
                written += 4;
                t += 347us;
                d.SleepUntil(t);
            }
            if (d.Count(0x07) == 0) return;  // the host was not in time: the round proves nothing
            seen = chance.Judge(d, written, PtyInstrument::Clock::now() + 350us);
            replyAt = written;
            d.Write({0xCC});
        });
        chance.Spin([&] { return inst.Done() && (replyAt == 0 || chance.handedOn >= replyAt + 1); }, 5000);
        inst.Stop();
        const auto verdict = static_cast<ReaderChance::Verdict>(seen.load());
        if (replyAt == 0) continue;
        ASSERT_EQ(chance.handedOn, replyAt + 1);
        if (verdict == ReaderChance::NotGiven) continue;
        ++judged;
        if (verdict == ReaderChance::HandedOn) {
            size_t at = 0;
            bool begins = false;
            for (const Bytes& b : chunks) {
                if (at == replyAt) begins = !b.empty() && b[0] == 0xCC;
                at += b.size();
            }
            EXPECT_TRUE(begins);
        }
        ASSERT_NE(verdict, ReaderChance::HeldBack) << "the port held bytes back while a reply was awaited";
    }
    if (judged == 0)
        GTEST_SKIP() << "never judged, the host's stop frame or the event loop did not come in time in 20 rounds";
}

TEST_F(PtySerial, OpenErrorsAndHangUp) {
    TtySerialPort port;
    EXPECT_EQ(port.Open("/dev/varo-no-such-port"), SerialOpenError::Gone);
    EXPECT_FALSE(port.IsOpen());

    // The line hangs up 150 ms after the simulator starts; a machine that took longer to
    // open it twice gave the case nothing to judge, and it is tried again.
    SimOptions o;
    o.faults.hangUpAfterMs = 150;
    std::unique_ptr<PtySimulator> sim;
    SerialOpenError first = SerialOpenError::Other, again = SerialOpenError::Other;
    TtySerialPort second;
    bool judged = false;
    for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
        std::string err;
        QElapsedTimer clock;
        clock.start();
        sim = StartSimulatorOnPty(o, &err);
        ASSERT_TRUE(sim) << err;
        first = port.Open(sim->path());
        again = second.Open(sim->path());
        judged = clock.elapsed() < 150 || (first == SerialOpenError::None && again == SerialOpenError::InUse);
    }
    if (!judged) GTEST_SKIP() << "the machine never opened the port twice within the line's 150 ms in 5 tries";
    ASSERT_EQ(first, SerialOpenError::None);
    EXPECT_EQ(again, SerialOpenError::InUse);

    Collector c;
    c.Attach(port);
    ASSERT_TRUE(Spin([&] { return !c.events.empty(); }));
    EXPECT_EQ(c.events[0], SerialEvent::HangUp);
    EXPECT_FALSE(port.IsOpen());

    if (::geteuid() != 0) {
        const auto f = std::filesystem::temp_directory_path() / ("varo-noperm-" + std::to_string(::getpid()));
        std::ofstream(f).put('x');
        std::filesystem::permissions(f, std::filesystem::perms::none);
        EXPECT_EQ(port.Open(f.string()), SerialOpenError::NoPermission);
        std::filesystem::remove(f);
    }
}

// A process beside the test: running until the test is done, gone already (its PID is then
// no process's), or a zombie: ended, but not reaped until the test is done (kill still
// reaches it).
enum class Holder { Runs, Gone, Zombie };

class ChildProcess {
public:
    explicit ChildProcess(bool running) : ChildProcess(running ? Holder::Runs : Holder::Gone) {}
    explicit ChildProcess(Holder how) : how_(how) {
        pid_ = ::fork();
        if (pid_ == 0) {
            while (how == Holder::Runs) ::pause();
            ::_exit(0);
        }
        if (pid_ > 0 && how == Holder::Gone) ::waitpid(pid_, nullptr, 0);
        if (pid_ > 0 && how == Holder::Zombie) {
            // Ended once its state says so; waitid with WNOWAIT leaves it unreaped.
            siginfo_t info{};
            ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0 && how_ != Holder::Gone) {
            if (how_ == Holder::Runs) ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    Holder how_;
};

// A pseudo-terminal whose slave end the port opens, and the name of its lock file.
// An empty lock folder of this test process's own; empty when it cannot be made.
std::string FreshLockFolder() {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("varo-locks-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(folder);
    return ::mkdir(folder.c_str(), 0755) == 0 ? folder : std::string();
}

struct Pty {
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        std::string below = path.substr(5);  // "/dev/pts/7" -> "pts_7"
        std::replace(below.begin(), below.end(), '/', '_');
        lockName = "LCK.." + below;
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    int master = -1, slave = -1;
    std::string path, lockName;
};

// A pseudo-terminal and an empty lock folder of its own, removed with it.
struct PtyAndLockFolder {
    Pty pty;
    std::string folder = FreshLockFolder();
    std::string lock = folder + "/" + pty.lockName;
    bool Ok() const { return !pty.path.empty() && !folder.empty(); }
    ~PtyAndLockFolder() { std::filesystem::remove_all(folder); }
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string AsciiLock(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The port's lock file follows the convention every serial program on Linux shares: another
// program's lock is respected while its holder runs (in the ASCII form or in Qt's), and is
// left untouched; a lock of a process that no longer runs is stale: removed where the
// folder allows it, else left and ignored. The lock taken is this process's PID in the
// ASCII form, removed again at close.
TEST_F(PtySerial, TheLockFileIsRespectedWhileItsHolderRunsAndAStaleOneDoesNotBlock) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    struct Case {
        const char* name;
        Holder holder;
        bool qtForm;      // "PID\nprogram\nhost\n", as Qt's lock files are
        bool othersFile;  // another user's, in a sticky folder: this user may not remove it
        SerialOpenError expected;
        bool lockStays;   // what stood there stays byte for byte
    };
    const Case cases[] = {
        {"a running program's, ASCII form", Holder::Runs, false, false, SerialOpenError::InUse, true},
        {"a running program's, Qt's form", Holder::Runs, true, false, SerialOpenError::InUse, true},
        {"a running program's of another user, in a sticky folder", Holder::Runs, false, true, SerialOpenError::InUse,
         true},
        {"a stale one", Holder::Gone, false, false, SerialOpenError::None, false},
        {"a stale one, Qt's form", Holder::Gone, true, false, SerialOpenError::None, false},
        {"a stale one of another user, in a sticky folder", Holder::Gone, false, true, SerialOpenError::None, true},
        {"a zombie's (ended, not reaped yet)", Holder::Zombie, false, false, SerialOpenError::None, false},
        {"a zombie's of another user, in a sticky folder", Holder::Zombie, false, true, SerialOpenError::None, true},
    };
    std::string leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.othersFile && ::geteuid() != 0) {  // no other user to own the lock
            leftOut += std::string(leftOut.empty() ? "" : "; ") + c.name;
            continue;
        }
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        const std::string folder = FreshLockFolder();
        ASSERT_FALSE(folder.empty());
        if (c.othersFile) {
            ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        }
        const std::string lock = folder + "/" + pty.lockName;
        ChildProcess holder(c.holder);
        ASSERT_GT(holder.pid(), 0);
        const std::string text = c.qtForm ? std::to_string(holder.pid()) + "\nqtprogram\n" + host + "\n"
                                          : AsciiLock(holder.pid());
        std::ofstream(lock) << text;
        if (c.othersFile) {
            // The port is this user's; the lock belongs to someone else.
            ASSERT_EQ(::chown(lock.c_str(), OwnUser::uid() + 1, OwnUser::uid() + 1), 0);
            ASSERT_EQ(::chown(pty.path.c_str(), OwnUser::uid(), static_cast<gid_t>(-1)), 0);
        }
        const ino_t before = InodeOf(lock);
        {
            std::unique_ptr<OwnUser> user;
            if (c.othersFile) {
                user = std::make_unique<OwnUser>();
                if (!user->ok()) GTEST_SKIP() << "no user id of its own";
            }
            TtySerialPort port;
            port.SetLockFolder(folder);
            EXPECT_EQ(port.Open(pty.path), c.expected);
            if (c.lockStays) {
                EXPECT_EQ(FileText(lock), text);
                EXPECT_EQ(InodeOf(lock), before);
            } else {
                EXPECT_EQ(FileText(lock), AsciiLock(::getpid()));
            }
            if (port.IsOpen()) {
                TtySerialPort second;  // the lock, flock and the exclusive mode keep it out
                second.SetLockFolder(folder);
                EXPECT_EQ(second.Open(pty.path), SerialOpenError::InUse);
            }
            port.Close();
            if (c.lockStays) {
                EXPECT_EQ(FileText(lock), text);
                EXPECT_EQ(InodeOf(lock), before);
            } else {
                EXPECT_FALSE(std::filesystem::exists(lock));
            }
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
        EXPECT_EQ(left, c.lockStays ? std::vector<std::string>{pty.lockName} : std::vector<std::string>{});
        std::filesystem::remove_all(folder);
    }
    if (!leftOut.empty()) GTEST_SKIP() << "left out, another user's lock needs root: " << leftOut;
}

// A port named through a link takes the device's own lock; what stands in the lock's place
// and is no plain lock file (a link) is never followed nor removed; a lock of ours that was
// replaced meanwhile is not removed at close.
TEST_F(PtySerial, TheLockIsTheDevicesAndOnlyOursIsRemoved) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const std::string folder = FreshLockFolder();
    ASSERT_FALSE(folder.empty());
    const std::string lock = folder + "/" + pty.lockName, link = folder + "/instrument",
                      target = folder + "/elsewhere";
    ASSERT_EQ(::symlink(pty.path.c_str(), link.c_str()), 0);
    TtySerialPort port;
    port.SetLockFolder(folder);

    ASSERT_EQ(port.Open(link), SerialOpenError::None);
    EXPECT_EQ(FileText(lock), AsciiLock(::getpid()));
    // Replaced by a running program's lock while the port is open: it stays at close.
    ChildProcess other(true);
    const std::string theirs = AsciiLock(other.pid());
    {
        std::ofstream(lock + ".new") << theirs;
        ASSERT_EQ(::rename((lock + ".new").c_str(), lock.c_str()), 0);
    }
    port.Close();
    EXPECT_EQ(FileText(lock), theirs);

    // A link in the lock's place, even to a stale lock: in use, the link and its target kept.
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ChildProcess gone(false);
    std::ofstream(target) << AsciiLock(gone.pid());
    ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
    EXPECT_EQ(port.Open(pty.path), SerialOpenError::InUse);
    EXPECT_TRUE(std::filesystem::is_symlink(lock));
    EXPECT_EQ(FileText(target), AsciiLock(gone.pid()));
    std::filesystem::remove_all(folder);
}

// A stale lock that another program replaces or removes between the look at it and its
// removal is judged again: a running holder's lock that stands now is respected and stays,
// and the port is never opened without a lock of ours while it stands.
TEST_F(PtySerial, AStaleLockReplacedBeforeItsRemovalIsJudgedAgain) {
    struct Case {
        const char* name;
        bool replacedByARunningHolder;  // else removed
        SerialOpenError expected;
    };
    const Case cases[] = {
        {"replaced by a running program's lock", true, SerialOpenError::InUse},
        {"removed by another program", false, SerialOpenError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyAndLockFolder at;
        ASSERT_TRUE(at.Ok());
        const Pty& pty = at.pty;
        const std::string &folder = at.folder, &lock = at.lock;
        ChildProcess gone(Holder::Gone), next(Holder::Runs);
        std::ofstream(lock) << AsciiLock(gone.pid());
        int calls = 0;
        SetStaleLockHookForTest([&](const std::string& at) {
            if (calls++ > 0) return;  // once: the lock that stands then is judged as it is
            EXPECT_EQ(at, lock);
            if (!c.replacedByARunningHolder) {
                ::unlink(at.c_str());
                return;
            }
            std::ofstream(at + ".new") << AsciiLock(next.pid());
            ::rename((at + ".new").c_str(), at.c_str());
        });
        TtySerialPort port;
        port.SetLockFolder(folder);
        EXPECT_EQ(port.Open(pty.path), c.expected);
        SetStaleLockHookForTest({});
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(FileText(lock), AsciiLock(c.replacedByARunningHolder ? next.pid() : ::getpid()));
        port.Close();
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
        EXPECT_EQ(left, c.replacedByARunningHolder ? std::vector<std::string>{pty.lockName}
                                                   : std::vector<std::string>{});
    }
}

// Opens path with the lock folder given in a process of its own, which has ended (its PID
// runs no more) when this returns; that Open's outcome.
SerialOpenError OpenInAProcessOfItsOwn(const std::string& folder, const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        TtySerialPort port;
        port.SetLockFolder(folder);
        ::_exit(static_cast<int>(port.Open(path)));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return SerialOpenError::Other;
    return static_cast<SerialOpenError>(WEXITSTATUS(status));
}

// A running program's lock that took a stale one's place just before it was moved aside goes
// back under its name. Where it cannot (a third program took the name meanwhile, or the
// system refuses the rename for a reason of its own) it is never deleted: it stays under a
// name that says which lock it is, the port counts as in use, and a later Varo does not take
// it for a temporary one left behind.
TEST_F(PtySerial, ARunningProgramsLockMovedAsideIsNeverDeleted) {
    struct Case {
        const char* name;
        bool thirdTakesTheName;  // a third program's lock stands at the name as it is put back
        int putBackFails;        // the errno of the put-back rename (0: the system's own outcome)
    };
    const Case cases[] = {
        {"a third program took the name", true, 0},
        {"the rename's flags unknown to the kernel", false, ENOSYS},
        {"the rename's flags unknown to the kernel, a third program took the name", true, ENOSYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyAndLockFolder at;
        ASSERT_TRUE(at.Ok());
        const Pty& pty = at.pty;
        const std::string &folder = at.folder, &lock = at.lock, seconds = folder + "/second";
        ChildProcess gone(Holder::Gone), second(Holder::Runs), third(Holder::Runs);
        std::ofstream(lock) << AsciiLock(gone.pid());
        std::ofstream(seconds) << AsciiLock(second.pid());
        const ino_t secondsFile = InodeOf(seconds);
        SetStaleLockHookForTest([&](const std::string& at) { (void)!::rename(seconds.c_str(), at.c_str()); });
        SetPutBackRenameForTest([&](const std::string& from, const std::string& to) {
            if (c.thirdTakesTheName && !std::filesystem::exists(to)) std::ofstream(to) << AsciiLock(third.pid());
            if (c.putBackFails != 0) {
                errno = c.putBackFails;
                return -1;
            }
            return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        });
        EXPECT_EQ(OpenInAProcessOfItsOwn(folder, pty.path), SerialOpenError::InUse);
        SetStaleLockHookForTest({});
        SetPutBackRenameForTest({});
        EXPECT_EQ(FileText(lock), AsciiLock(c.thirdTakesTheName ? third.pid() : second.pid()));
        const auto others = [&] {
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().filename() != pty.lockName) names.push_back(e.path().filename());
            return names;
        };
        if (!c.thirdTakesTheName) {
            EXPECT_EQ(InodeOf(lock), secondsFile);
            EXPECT_EQ(others(), std::vector<std::string>{});
            continue;
        }
        const std::vector<std::string> moved = others();
        EXPECT_EQ(moved.size(), 1u) << "the lock moved aside is kept once";
        if (moved.size() != 1u) continue;
        EXPECT_EQ(moved[0].rfind(pty.lockName + ".", 0), 0u) << moved[0];
        EXPECT_EQ(InodeOf(folder + "/" + moved[0]), secondsFile);
        EXPECT_EQ(FileText(folder + "/" + moved[0]), AsciiLock(second.pid()));
        // The next Varo, the one that moved it gone.
        TtySerialPort later;
        later.SetLockFolder(folder);
        EXPECT_EQ(later.Open(pty.path), SerialOpenError::InUse);
        EXPECT_EQ(others(), moved);
        EXPECT_EQ(InodeOf(folder + "/" + moved[0]), secondsFile);
    }
}

// The not-found box says who holds a port in use, so that the operator can act: the lock file
// with its holder's PID and program, what else stands in the lock file's place, or the
// program that holds the device itself.
TEST_F(PtySerial, ThePortInUseBoxNamesTheLockFileAndItsHolder) {
    ManualTimerService timers;
    ScriptedPrompts prompts;
    SetTimers(&timers);
    SetPrompts(&prompts);
    struct Case {
        const char* name;
        std::function<std::string(const std::string& lock, const std::string& port, std::unique_ptr<OtherProgram>&)>
            make;  // makes what holds the port, returns what the box says of it
    };
    const Case cases[] = {
        {"a running program's lock",
         [](const std::string& lock, const std::string&, std::unique_ptr<OtherProgram>& other) {
             other = std::make_unique<OtherProgram>();
             std::ofstream(lock) << AsciiLock(other->pid());
             return "锁文件 " + lock + "，PID " + std::to_string(other->pid()) + "，程序 sleep";
         }},
        {"a FIFO",
         [](const std::string& lock, const std::string&, std::unique_ptr<OtherProgram>&) {
             ::mkfifo(lock.c_str(), 0644);
             return "锁文件 " + lock + " 是管道（FIFO），不是普通文件";
         }},
        {"a folder",
         [](const std::string& lock, const std::string&, std::unique_ptr<OtherProgram>&) {
             ::mkdir(lock.c_str(), 0755);
             return "锁文件 " + lock + " 是文件夹，不是文件";
         }},
        {"a link",
         [](const std::string& lock, const std::string&, std::unique_ptr<OtherProgram>&) {
             (void)!::symlink("/nowhere", lock.c_str());
             return "锁文件 " + lock + " 是链接，不是普通文件";
         }},
        {"a lock without a PID",
         [](const std::string& lock, const std::string&, std::unique_ptr<OtherProgram>&) {
             std::ofstream(lock) << "in use\n";
             return "锁文件 " + lock + " 中没有 PID";
         }},
        {"a program holding the device's flock",
         [](const std::string&, const std::string& port, std::unique_ptr<OtherProgram>& other) {
             other = std::make_unique<OtherProgram>(port);
             return "PID " + std::to_string(other->pid()) + "，程序 sleep";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        const std::string folder = FreshLockFolder();
        ASSERT_FALSE(folder.empty());
        std::unique_ptr<OtherProgram> other;
        const std::string held = c.make(folder + "/" + pty.lockName, pty.path, other);
        if (other) {
            ASSERT_TRUE(other->ok());
        }
        SetSerialPortFactory([folder] {
            auto port = std::make_unique<TtySerialPort>();
            port->SetLockFolder(folder);
            return port;
        });
        SetSerialPortListForTest({pty.path});
        prompts = ScriptedPrompts();
        {
            CSearchDialog search;
            search.OnInitDialog();
            for (int step = 0; step < 3 && !search.Finished(); ++step) search.OnTimer();
            EXPECT_TRUE(search.Finished());
        }
        EXPECT_EQ(prompts.messages, std::vector<std::string>{std::string(kMsgNotFound) + "\n" + pty.path +
                                                             kNotFoundInUse + "（" + held + "）"});
        SetSerialPortFactory({});
        SetSerialPortListForTest({});
        std::filesystem::remove_all(folder);
    }
    SetPrompts(nullptr);
    SetTimers(nullptr);
    g_Port = 0;
}

// The lock is made whole under a temporary name that carries the maker's PID, then linked into
// place. One left by a Varo killed in between is removed by the next one when that PID no
// longer runs; a running maker's, another name's, a link and a folder of such a name stay, and
// so does a running program's lock that a Varo killed before it could put it back had moved
// aside under such a name.
TEST_F(PtySerial, ALockLeftHalfMadeByAProcessThatNoLongerRunsIsRemoved) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const std::string folder = FreshLockFolder();
    ASSERT_FALSE(folder.empty());
    ChildProcess gone(Holder::Gone), zombie(Holder::Zombie), running(Holder::Runs);
    auto name = [](pid_t pid, const char* suffix) { return ".varo-lck." + std::to_string(pid) + "." + suffix; };
    const std::vector<std::string> removed = {name(gone.pid(), "Ab12Cd"), name(zombie.pid(), "Zz99Yy")};
    const std::vector<std::string> stay = {name(running.pid(), "Ef34Gh"), ".varo-lck.Ij56Kl",
                                           name(gone.pid(), "Mn78Op.x"), "varo-lck." + std::to_string(gone.pid()) + ".Qr90St"};
    for (const std::string& n : removed) std::ofstream(folder + "/" + n) << "  ";
    for (const std::string& n : stay) std::ofstream(folder + "/" + n) << "  ";
    const std::string whole = name(gone.pid(), "Wh33Le"), movedAside = name(gone.pid(), "Mv44Ed");
    std::ofstream(folder + "/" + whole) << AsciiLock(gone.pid());
    std::ofstream(folder + "/" + movedAside) << AsciiLock(running.pid());
    const std::string link = name(gone.pid(), "Li11Nk"), dir = name(gone.pid(), "Di22Rr");
    ASSERT_EQ(::symlink((folder + "/" + removed[0]).c_str(), (folder + "/" + link).c_str()), 0);
    ASSERT_EQ(::mkdir((folder + "/" + dir).c_str(), 0755), 0);

    TtySerialPort port;
    port.SetLockFolder(folder);
    ASSERT_EQ(port.Open(pty.path), SerialOpenError::None);
    port.Close();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = stay;
    expected.push_back(link);
    expected.push_back(dir);
    expected.push_back(movedAside);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    std::filesystem::remove_all(folder);
}

// The lock folder the environment names is taken only where it is an absolute folder that
// takes files; unset, empty or any other value, the system's: the lock is never left out. A
// value that cannot be used is said on stderr.
TEST_F(PtySerial, TheEnvironmentsLockFolderIsTakenOnlyWhereItIsUsable) {
    const char* const before = std::getenv(kPortLockFolderVariable);
    const std::string saved = before ? before : "";
    const std::string folder = FreshLockFolder();
    ASSERT_FALSE(folder.empty());
    // The system's folders are the test's own: what other programs left in /var/lock plays no part.
    const std::string system = folder + "/system";
    ASSERT_EQ(::mkdir(system.c_str(), 0755), 0);
    SetSystemLockFoldersForTest({folder + "/no-such-folder", system});
    const std::string file = folder + "/plain";
    std::ofstream(file) << "";
    struct Case {
        const char* name;
        const char* value;  // nullptr: unset
        bool taken;
        const char* why;  // said on stderr (nullptr: nothing is)
    };
    const Case cases[] = {
        {"an absolute folder", folder.c_str(), true, nullptr},
        {"unset", nullptr, false, nullptr},
        {"empty", "", false, nullptr},
        {"relative", "locks", false, "不是绝对路径"},
        {"missing", "/varo-no-such-folder", false, "不存在"},
        {"a file", file.c_str(), false, "不是文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        if (c.value)
            ::setenv(kPortLockFolderVariable, c.value, 1);
        else
            ::unsetenv(kPortLockFolderVariable);
        TtySerialPort port;
        testing::internal::CaptureStderr();
        const SerialOpenError opened = port.Open(pty.path);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, SerialOpenError::None);
        EXPECT_EQ(FileText((c.taken ? folder : system) + "/" + pty.lockName), AsciiLock(::getpid()));
        if (c.taken) {
            EXPECT_FALSE(std::filesystem::exists(system + "/" + pty.lockName));
        }
        EXPECT_EQ(said, c.why ? "varo: VARO_LOCK_DIR（" + std::string(c.value) + "）" + c.why + "，串口锁文件放在 " +
                                    system + "\n"
                              : "");
        port.Close();
    }
    SetSystemLockFoldersForTest({});
    if (before)
        ::setenv(kPortLockFolderVariable, saved.c_str(), 1);
    else
        ::unsetenv(kPortLockFolderVariable);
    std::filesystem::remove_all(folder);
}

// The tests of this program take their port lock files in a folder of their own: a lock in the
// system's folder under a pseudo-terminal's name (another user's, its PID now another running
// process's) does not find the test's port in use.
TEST_F(PtySerial, ThePtyTestsTakeTheirLockFilesInAFolderOfTheirOwn) {
    const char* own = std::getenv(kPortLockFolderVariable);
    ASSERT_NE(own, nullptr) << "no lock folder of the tests' own";
    ASSERT_TRUE(std::filesystem::is_directory(own));
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    const std::string system = FreshLockFolder();
    ASSERT_FALSE(system.empty());
    SetSystemLockFoldersForTest({system});
    ChildProcess other(Holder::Runs);
    const std::string theirs = system + "/" + pty.lockName;
    std::ofstream(theirs) << AsciiLock(other.pid());
    TtySerialPort port;
    EXPECT_EQ(port.Open(pty.path), SerialOpenError::None);
    EXPECT_EQ(FileText(std::string(own) + "/" + pty.lockName), AsciiLock(::getpid()));
    port.Close();
    SetSystemLockFoldersForTest({});
    EXPECT_EQ(FileText(theirs), AsciiLock(other.pid()));
    std::filesystem::remove_all(system);
}

}  // namespace

#include "sim/simulator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kByteMs = 1000.0 / 11520.0;  // 115200 baud, 10 bits a byte
constexpr double kSettleMs = 50.0;             // from the acknowledgement to the first point
constexpr double kAckGapMs = 5.0;              // quiet line around a late acknowledgement
constexpr int kPoints = 501;

std::vector<uint8_t> Word(int kind, int value) {
    const uint8_t b1 = static_cast<uint8_t>(((kind & 0x0F) << 4) | ((value >> 8) & 0x0F));
    return {0x55, 0xAA, b1, static_cast<uint8_t>(value & 0xFF)};
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool IsRunStart(int cmd) {
    // Run start, self test, and the debug tests that are full runs
    // (range, compensation, noise, derivative).
    return cmd == 0x06 || cmd == 0x1A || cmd == 0x14 || cmd == 0x16 || cmd == 0x19 || cmd == 0x2F;
}

bool IsRawStream(int cmd) { return cmd == 0x17 || cmd == 0x18 || cmd == 0x31; }

// Full-scale current (μA) of one evaluation span at a range step, as the instrument's
// range resistors give it: 40, 25, 15, 10, 6, 4, 2.5, ... μA for steps 1, 2, 3, ...
double FullScaleMicroAmps(int step) {
    step = Clamp(step, 1, 23);
    static const double kFactor[5] = {0.015, 0.1, 0.06, 0.04, 0.025};
    return std::pow(10.0, 4 - (step + 1) / 5) * kFactor[(step + 2) % 5] * 0.1;
}

constexpr double kRangeTestLow = 1124.0;  // pulse base of the range test, counts

}  // namespace

double SimMicroAmpsPerCount(int rangeStep) {
    // A height of c counts reads c x 0.244140625 x 0.02 x full scale.
    return FullScaleMicroAmps(rangeStep) * 0.244140625 * 0.02;
}

double SimRangeTestCounts(const SimOptions& options, int rangeStep) {
    const double band = rangeStep <= 6 ? 1.0 : rangeStep <= 11 ? 0.1 : rangeStep <= 16 ? 0.01 : 0.001;
    const size_t k = static_cast<size_t>(std::max(0, rangeStep - 1));
    const double err = k < options.rangeTestError.size() ? options.rangeTestError[k] : 0.0;
    return options.rangeTestMicroAmps * band * (1.0 + err) / SimMicroAmpsPerCount(rangeStep);
}

int DecodeScanNumber(int raw0, int raw1) {
    return ((raw0 - 1024) & 0x3FF) | (((raw1 - 1024) & 0x3FF) << 10);
}

Simulator::Simulator(SimOptions options) : options_(std::move(options)), rng_(options_.seed) {}

void Simulator::SetOptions(const SimOptions& options) {
    const uint32_t oldSeed = options_.seed;
    options_ = options;
    if (options.seed != oldSeed) rng_.seed(options.seed);
}

double Simulator::Noise() {
    if (options_.noise <= 0.0) return 0.0;
    std::normal_distribution<double> d(0.0, options_.noise);
    return d(rng_);
}

bool Simulator::Chance(double p) {
    if (p <= 0.0) return false;
    if (p >= 1.0) return true;
    std::uniform_real_distribution<double> d(0.0, 1.0);
    return d(rng_) < p;
}

double Simulator::ScanDurationMs() const {
    if (settings_.timingHigh >= 0 && settings_.timingLow >= 0) {
        // The timing pair carries 65535 - t with t = scan time in 1/4000 s (halved when big).
        const int t = 65535 - ((settings_.timingHigh << 8) | settings_.timingLow);
        const double ms = t * (settings_.timingHalved ? 2.0 : 1.0) / 4.0;
        if (ms > 0.0) return ms;
    }
    if (settings_.scanRate <= 0 || settings_.scanVoltage <= 0) return 2000.0;
    return 1000.0 * settings_.scanVoltage / settings_.scanRate;
}

int Simulator::RawForPoint(int point, int scanNumber, bool withNoise) {
    const double noise = withNoise ? Noise() : 0.0;
    int v;
    // Test scans, symmetric about point 250 so that they read alike in every test method.
    const int fromEdge = std::min(point, 500 - point);
    const bool inPulse = fromEdge >= 100;
    if (testCmd_ == 0x14) {
        // Range test: a pulse from the calibration source, its height following the range.
        const double h = SimRangeTestCounts(options_, settings_.range);
        v = Clamp(static_cast<int>(std::lround(kRangeTestLow + (inPulse ? h : 0.0) + noise)), 1024, 3072);
    } else if (testCmd_ == 0x16) {
        // Compensation test: a 40 μA square wave; a compensation off the middle tilts each
        // half-period, so it looks symmetric only when the compensation is right.
        const double h = std::min(1800.0, 40.0 / SimMicroAmpsPerCount(settings_.range));
        const double tilt = 0.5 * settings_.compensation * ((point % 100) - 50);
        const double level = ((point / 100) % 2 ? 1150.0 + h : 1150.0) + tilt;
        v = Clamp(static_cast<int>(std::lround(level + noise)), 1024, 3072);
    } else if (testCmd_ == 0x19) {
        // Noise test: a square wave at the most sensitive range; only the noise matters.
        v = Clamp(static_cast<int>(std::lround(((point / 100) % 2 ? 2400.0 : 1400.0) + noise)), 1024, 3072);
    } else if (testCmd_ == 0x1A) {
        // Self test: the internal triangle, up to the middle of the scan and down again.
        v = Clamp(static_cast<int>(std::lround(1224.0 + 6.4 * fromEdge + noise)), 1024, 3072);
    } else {
        // The curve as the host evaluates it (eval index p): baseline, charging slope and one
        // peak per element at p = (origin - E) * 500 / scanVoltage, or at the element's scan
        // point when it has no potential of its own; the derivative test
        // gives the first derivative of the peaks about the middle of the span.
        const bool derivative = testCmd_ == 0x2F;
        const bool anodic = settings_.method == 1 || settings_.method == 3;
        const int p = anodic ? 500 - point : point;
        const double mvPerPoint = settings_.scanVoltage > 0 ? settings_.scanVoltage / 500.0 : 1.0;
        double c = derivative ? 2048.0 : options_.baseline + options_.slope * p;
        for (const SimElement& e : options_.elements) {
            const double at = std::isnan(e.potentialMv) ? e.scanPoint
                                                        : (settings_.originMv - e.potentialMv) / mvPerPoint;
            const double sigma = std::max(0.5, e.widthMv / mvPerPoint);
            const double x = (p - at) / sigma;
            const double g = e.countsPerUnit * e.concentration * std::exp(-0.5 * x * x);
            c += derivative ? -x * g : g;
        }
        // Anodic methods: the peak is the curve's minimum on the reversed scan.
        if (anodic) c = 4096.0 - c;
        v = Clamp(static_cast<int>(std::lround(c + noise)), 1024, 3072);
    }
    if (options_.numberScans && point < 2) {
        v = 1024 + (point == 0 ? (scanNumber & 0x3FF) : ((scanNumber >> 10) & 0x3FF));
        return v;  // raw, whatever the work mode: the number must survive
    }
    // In work mode 1 the host stores 4096 - v; send it so that the curve keeps its shape.
    if (settings_.workMode == 1) v = 4096 - v;
    return v;
}

std::vector<int> Simulator::MakeScan(int scanNumber, bool withNoise) {
    std::vector<int> s;
    s.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) s.push_back(RawForPoint(i, scanNumber, withNoise));
    return s;
}

void Simulator::Emit(std::vector<uint8_t> bytes, bool ownChunk) {
    if (hungUp_ || bytes.empty()) return;
    double start = std::max(now_, lineFreeMs_);
    // A chunk of its own needs a quiet line before it, or a reader would get it glued to
    // the bytes that came just before.
    if (ownChunk && lineFreeMs_ > 0.0) start = std::max(start, lineFreeMs_ + kAckGapMs);
    lineFreeMs_ = start + kByteMs * static_cast<double>(bytes.size());
    out_.push_back(Pending{lineFreeMs_, std::move(bytes), ownChunk});
}

void Simulator::RequestAck(bool lossy) {
    if (lossy && Chance(options_.faults.lostAckRate)) return;
    if (mode_ == Mode::Scanning && nextPoint_ > 0) {
        ackAfterScan_ = true;  // never inside the stream: it must start a chunk
        return;
    }
    if (ackAtMs_ >= 0.0) return;  // one is on its way
    ackAtMs_ = now_ + std::max(0, options_.faults.ackDelayMs);
}

void Simulator::StartRun(int testCmd) {
    if (mode_ == Mode::Scanning || mode_ == Mode::Interval) {
        // Already running: a repeated start (the host's retry) only asks for the acknowledgement.
        RequestAck(true);
        return;
    }
    testCmd_ = testCmd == 0x06 ? 0 : testCmd;
    if (testCmd_ == 0x14) settings_.range = 1;
    if (testCmd_ == 0x19) settings_.range = 23;
    mode_ = Mode::Scanning;
    nextPoint_ = 0;
    ackAfterScan_ = false;
    RequestAck(true);
    BeginScan(now_ + std::max(0, options_.faults.ackDelayMs) + kSettleMs);
}

void Simulator::BeginScan(double atMs) {
    mode_ = Mode::Scanning;
    ++scanNumber_;
    nextPoint_ = 0;
    scanStartMs_ = atMs;
    pointMs_ = ScanDurationMs() / 500.0;
    scanLength_ = kPoints;
    if (Chance(options_.faults.shortScanRate)) {
        std::uniform_int_distribution<int> d(1, kPoints - 1);
        scanLength_ = d(rng_);
    }
}

void Simulator::SendPoint() {
    const int v = RawForPoint(nextPoint_, scanNumber_, true);
    std::vector<uint8_t> w = Word(0, v);
    if (Chance(options_.faults.garbageRate)) {
        // Line noise between readings; never a header or an acknowledgement byte.
        std::uniform_int_distribution<int> n(1, 3), b(0, 255);
        std::vector<uint8_t> g;
        for (int i = n(rng_); i > 0; --i) {
            uint8_t x = static_cast<uint8_t>(b(rng_));
            if (x == 0x55 || x == 0xCC) x = 0x11;
            g.push_back(x);
        }
        w.insert(w.begin(), g.begin(), g.end());
    }
    Emit(std::move(w), false);
    ++nextPoint_;
}

void Simulator::SendEndWord() {
    Emit(Word(1, 0), false);
    if (nextPoint_ == kPoints) ++scansSent_;
    if (testCmd_ == 0x14) {
        // The range test steps the range after each scan, as the host does.
        int& r = settings_.range;
        r = r == 6 ? 10 : r == 11 ? 14 : r == 16 ? 1 : r + 1;
    }
    mode_ = Mode::Interval;
    nextPoint_ = 0;
    intervalEndMs_ = now_ + 1000.0 * std::max(1, settings_.interval);
    if (probeAfterScan_) {
        probeAfterScan_ = false;
        Emit({0xCC}, true);
    }
    if (ackAfterScan_) {
        ackAfterScan_ = false;
        ackAtMs_ = std::max(lineFreeMs_, now_) + kAckGapMs + std::max(0, options_.faults.ackDelayMs);
    }
}

void Simulator::Stop() {
    const bool cut = mode_ == Mode::Scanning && nextPoint_ > 0;
    // A stop inside a scan ends it with its end word so the host is not left inside a scan.
    if (cut) SendEndWord();
    mode_ = Mode::Idle;
    testCmd_ = 0;
    ackAfterScan_ = false;
    if (Chance(options_.faults.lostAckRate)) return;
    if (ackAtMs_ < 0.0)
        ackAtMs_ = (cut ? lineFreeMs_ + kAckGapMs : now_) + std::max(0, options_.faults.ackDelayMs);
}

void Simulator::HandleFrame(uint8_t cmd, uint8_t p1, uint8_t p2) {
    switch (cmd) {
    case 0x00: settings_.range = p1; break;
    case 0x01: settings_.workMode = p1; break;
    case 0x02:
        settings_.originMv = (0x80 - p1) * 32;
        settings_.scanVoltage = p2 * 5;
        break;
    case 0x03: settings_.compensation = p1 - 0x7F; break;
    case 0x04: settings_.method = p1; break;
    case 0x0B:
        settings_.timingHigh = p1;
        settings_.timingHalved = p2 == 0xFF;
        break;
    case 0x0C:
        settings_.timingLow = p1;
        settings_.timingHalved = p2 == 0xFF;
        break;
    case 0x0D: settings_.interval = (p1 << 8) | (settings_.interval & 0xFF); break;
    case 0x0E: settings_.interval = (settings_.interval & ~0xFF) | p1; break;
    case 0x0F: settings_.scanRate = (p1 + 1) * 50; break;
    case 0x57:
        settings_.derivative[0] = p1;
        settings_.derivative[1] = p2;
        break;
    case 0x0A:
        // Probe of the instrument search: a lone 0xCC, at once unless a scan is streaming
        // (then right after its end word).
        if (mode_ == Mode::Scanning && nextPoint_ > 0)
            probeAfterScan_ = true;
        else
            Emit({0xCC}, true);
        break;
    case 0x07: Stop(); break;
    case 0x11:
        // Stripping: the deposition is over, the next scan starts at once.
        if (mode_ == Mode::Interval) BeginScan(now_ + kSettleMs);
        break;
    default:
        if (IsRunStart(cmd)) {
            StartRun(cmd);
        } else if (IsRawStream(cmd)) {
            if (mode_ == Mode::Idle || mode_ == Mode::RawStream) {
                mode_ = Mode::RawStream;
                testCmd_ = cmd;
                nextRawMs_ = now_ + options_.rawStreamPeriodMs;
            }
        } else if (cmd == 0x13 || cmd == 0x15 || cmd == 0x30 || cmd == 0x32 || cmd == 0x33) {
            if (mode_ == Mode::Idle) testCmd_ = cmd;  // test states without output
        }
        // 0x08, 0x09, 0x10, 0x54 and unknown commands: nothing to answer.
        break;
    }
}

void Simulator::Receive(std::span<const uint8_t> bytes) {
    if (hungUp_) return;
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    size_t i = 0;
    while (i < rx_.size()) {
        if (rx_[i] != 0x55) {
            ++i;
            continue;
        }
        if (i + 1 >= rx_.size()) break;
        if (rx_[i + 1] != 0xAA) {
            ++i;
            continue;
        }
        if (i + 5 > rx_.size()) break;
        HandleFrame(rx_[i + 2], rx_[i + 3], rx_[i + 4]);
        i += 5;
    }
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(i));
}

double Simulator::NextEventMs() const {
    double t = INFINITY;
    if (ackAtMs_ >= 0.0) t = std::min(t, ackAtMs_);
    if (mode_ == Mode::Scanning) t = std::min(t, scanStartMs_ + nextPoint_ * pointMs_);
    if (mode_ == Mode::Interval) t = std::min(t, intervalEndMs_);
    if (mode_ == Mode::RawStream) t = std::min(t, nextRawMs_);
    if (options_.faults.hangUpAfterMs >= 0 && !hungUp_)
        t = std::min(t, static_cast<double>(options_.faults.hangUpAfterMs));
    return t;
}

double Simulator::MsUntilNextOutput() const {
    if (hungUp_) return INFINITY;
    double t = NextEventMs();
    for (const Pending& p : out_) t = std::min(t, p.releaseMs);
    return std::max(0.0, t - now_);
}

void Simulator::RunEvent() {
    if (options_.faults.hangUpAfterMs >= 0 && now_ >= options_.faults.hangUpAfterMs) {
        hungUp_ = true;
        out_.clear();
        return;
    }
    if (ackAtMs_ >= 0.0 && now_ >= ackAtMs_) {
        ackAtMs_ = -1.0;
        Emit({0xCC}, true);
        ++acksSent_;
        return;
    }
    switch (mode_) {
    case Mode::Scanning:
        if (nextPoint_ < scanLength_)
            SendPoint();
        else
            SendEndWord();
        break;
    case Mode::Interval:
        BeginScan(now_);
        break;
    case Mode::RawStream: {
        const double base = testCmd_ == 0x17 ? 2048.0 : 3276.0;  // zero point; 500 mV output
        Emit(Word(0, Clamp(static_cast<int>(std::lround(base + Noise())), 0, 4095)), false);
        nextRawMs_ += std::max(1, options_.rawStreamPeriodMs);
        break;
    }
    case Mode::Idle:
        break;
    }
}

void Simulator::Flush(std::vector<std::vector<uint8_t>>& out) {
    size_t n = 0;
    const size_t cap = static_cast<size_t>(std::max(1, options_.chunkBytes));
    std::vector<uint8_t> cur;
    auto close = [&] {
        if (cur.empty()) return;
        if (cur.size() > 1 && Chance(options_.faults.splitRate)) {
            std::uniform_int_distribution<size_t> d(1, cur.size() - 1);
            const size_t at = d(rng_);
            out.emplace_back(cur.begin(), cur.begin() + static_cast<std::ptrdiff_t>(at));
            out.emplace_back(cur.begin() + static_cast<std::ptrdiff_t>(at), cur.end());
        } else {
            out.push_back(cur);
        }
        cur.clear();
    };
    for (; n < out_.size() && out_[n].releaseMs <= now_; ++n) {
        Pending& p = out_[n];
        if (p.ownChunk) {
            close();
            out.push_back(std::move(p.bytes));
            continue;
        }
        if (!cur.empty() && cur.size() + p.bytes.size() > cap) close();
        cur.insert(cur.end(), p.bytes.begin(), p.bytes.end());
    }
    close();
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::vector<uint8_t>> Simulator::Advance(double ms) {
    std::vector<std::vector<uint8_t>> chunks;
    if (hungUp_) return chunks;
    const double target = now_ + std::max(0.0, ms) * std::max(1e-6, options_.speed);
    for (;;) {
        const double t = NextEventMs();
        if (!(t <= target) || hungUp_) break;
        if (t > now_) now_ = t;
        RunEvent();
    }
    if (!hungUp_) now_ = target;
    Flush(chunks);
    return chunks;
}

#pragma once
// The simulated instrument: the instrument's side of the serial protocol plus synthetic
// polarograms. The core is a plain state machine driven by Receive (bytes from the host)
// and Advance (time passing), which returns the chunks the instrument sends meanwhile; it
// needs no threads and no wall clock. Runners serve it on a pseudo-terminal
// (sim/pty_runner.h) or on an in-memory port (sim/memory_link.h).
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

// One element in the cell: a peak at its potential, height proportional to concentration.
struct SimElement {
    // NaN: no potential of its own; the peak follows the scan the instrument was told and
    // sits at point scanPoint of the evaluated curve (inside the default measurement window
    // 0..100 whatever the origin and scan voltage).
    double potentialMv = std::numeric_limits<double>::quiet_NaN();
    double concentration = 1.0;
    double countsPerUnit = 300.0;  // peak height in counts per unit of concentration
    double widthMv = 10.0;         // standard deviation of the peak shape
    double scanPoint = 30.0;       // used when potentialMv is NaN
};

struct SimFaults {
    double lostAckRate = 0.0;     // probability that an acknowledgement is not sent
    int ackDelayMs = 0;           // acknowledgements leave this late
    double splitRate = 0.0;       // probability that a chunk is cut at a random place
    double garbageRate = 0.0;     // probability per chunk of a few garbage bytes before it
    double shortScanRate = 0.0;   // probability that a scan ends early (end word after fewer points)
    long long hangUpAfterMs = -1; // the line hangs up after this much simulated time (-1 never)
};

struct SimOptions {
    std::vector<SimElement> elements{SimElement{}};
    double speed = 1.0;        // >1 runs faster than real time (and than the line rate)
    double noise = 2.0;        // noise in counts (standard deviation)
    double baseline = 1300.0;  // counts at the scan's first point (cathodic methods)
    double slope = 0.5;        // charging current: counts per point
    bool numberScans = false;  // scan number in points 0 and 1 (see DecodeScanNumber)
    int rawStreamPeriodMs = 20;  // readings of the streaming test states, one per period
    int chunkBytes = 64;       // bytes per chunk of a streaming scan (before faults)
    // Range test: the calibration source gives this current at range steps 1..6, a tenth of
    // it at 7..11 and a hundredth at 12..16; rangeTestError[k] is the relative error of range
    // step k + 1 (missing entries: none).
    double rangeTestMicroAmps = 35.0;
    std::vector<double> rangeTestError;
    uint32_t seed = 1;
    SimFaults faults;
};

// The current (μA) that one count of a peak height stands for at a range step (1..23).
double SimMicroAmpsPerCount(int rangeStep);
// The range test's pulse height in counts at a range step (before noise).
double SimRangeTestCounts(const SimOptions& options, int rangeStep);

// Points 0 and 1 of a numbered scan carry the scan number (1-based) in 10-bit pieces:
// raw readings 1024 + (n & 0x3FF) and 1024 + ((n >> 10) & 0x3FF).
int DecodeScanNumber(int raw0, int raw1);

// The settings the instrument holds (from the parameter frames).
struct SimSettings {
    int range = 5;
    int originMv = -480;
    int compensation = 0;
    int method = 0;
    int workMode = 0;
    int scanVoltage = 500;
    int scanRate = 250;
    int timingHigh = -1, timingLow = -1;  // last 0x0B/0x0C P1 (-1 none yet)
    bool timingHalved = false;
    int interval = 5;
    int derivative[2] = {60, 60};
};

class Simulator {
public:
    enum class Mode {
        Idle,       // waits for commands
        Scanning,   // streaming the readings of a scan
        Interval,   // between scans of a run
        RawStream,  // a test state that streams raw readings (zero, scan rate, 500 mV)
    };

    explicit Simulator(SimOptions options = {});

    // Bytes from the host (any split; frames are reassembled).
    void Receive(std::span<const uint8_t> bytes);
    // Lets ms of simulated time pass; returns the chunks sent meanwhile, in order.
    std::vector<std::vector<uint8_t>> Advance(double ms);
    // Simulated ms until Advance would next run an event or release bytes (INFINITY when
    // the instrument waits for the host); a runner may sleep that long (divided by speed).
    double MsUntilNextOutput() const;
    // True once a hang-up fault fired (the runner then drops the line).
    bool HungUp() const { return hungUp_; }

    Mode mode() const { return mode_; }
    const SimSettings& settings() const { return settings_; }
    const SimOptions& options() const { return options_; }
    void SetOptions(const SimOptions& options);
    // Scans fully sent (end word included) since construction; number of the scan in progress.
    int ScansSent() const { return scansSent_; }
    int CurrentScanNumber() const { return scanNumber_; }
    int AcksSent() const { return acksSent_; }
    int TestCode() const { return testCmd_; }
    long long NowMs() const { return static_cast<long long>(now_); }
    // Duration of one scan (ms of simulated time at speed 1): scan voltage / scan rate.
    double ScanDurationMs() const;
    // The raw readings of point 0..500 of a scan as they would be sent (no noise when
    // withNoise is false); useful to check the shape.
    std::vector<int> MakeScan(int scanNumber, bool withNoise);

private:
    struct Pending {
        double releaseMs;  // when its last byte has left the line
        std::vector<uint8_t> bytes;
        bool ownChunk;     // a chunk of its own (acknowledgements, probe answers)
    };

    void HandleFrame(uint8_t cmd, uint8_t p1, uint8_t p2);
    void StartRun(int testCmd);
    void Stop();
    void RequestAck(bool lossy);
    void BeginScan(double atMs);
    void SendPoint();
    void SendEndWord();
    double NextEventMs() const;
    void RunEvent();
    void Emit(std::vector<uint8_t> bytes, bool ownChunk);
    void Flush(std::vector<std::vector<uint8_t>>& out);
    int RawForPoint(int point, int scanNumber, bool withNoise);
    double Noise();
    bool Chance(double p);

    SimOptions options_;
    SimSettings settings_;
    std::mt19937 rng_;
    Mode mode_ = Mode::Idle;
    double now_ = 0.0;  // instrument time, ms
    bool hungUp_ = false;
    std::vector<uint8_t> rx_;  // host bytes not yet forming a frame
    int testCmd_ = 0;          // command byte of the test state (0 none)
    int scansSent_ = 0;
    int scanNumber_ = 0;
    int acksSent_ = 0;
    // The scan in progress.
    int scanLength_ = 501;  // data points this scan sends (fewer for a short scan)
    int nextPoint_ = 0;
    double scanStartMs_ = 0.0;
    double pointMs_ = 4.0;
    double intervalEndMs_ = 0.0;
    double nextRawMs_ = 0.0;
    double ackAtMs_ = -1.0;     // a scheduled acknowledgement
    bool ackAfterScan_ = false; // asked for while a scan streams: sent after its end word
    bool probeAfterScan_ = false;
    std::vector<Pending> out_;
    double lineFreeMs_ = 0.0;  // the line is busy sending until then
};

#pragma once
// Acquisition engine: turns readings into scans, keeps the ring of the last ten scans and
// paces the conversation with the instrument between scans. Free functions with module-level
// state (the scan buffers and request flags live in model/program_state.h), all on the GUI
// thread.
#include <cstdint>
#include <vector>

// Bytes waiting for the byte pump; queued frames leave one byte per 10 ms between scans.
extern std::vector<uint8_t> g_TxQueue;
// Queued bytes up to and including the last byte of the first stop frame still in g_TxQueue
// (0: none). When the pump has handed that byte to the port, g_StopFrameSent := 1.
extern int g_StopFrameBytesLeft;
// 1 once a stop frame has been written whole since the stop was requested: only then is an
// 0xCC the stop's acknowledgement (an earlier one is a late answer to a start).
extern int g_StopFrameSent;
// Clock times (Timers().NowMs()) of the last chunk that arrived on the line and of the last
// reading in it: a scan that has sent nothing for longer than it can pause between two
// readings has broken off, and a line silent while a stop is awaited has lost its
// instrument.
extern long long g_LastByteAtMs;
extern long long g_LastReadingAtMs;
// When the stop now awaited was asked of the instrument (OnStop, between scans).
extern long long g_StopAskedAtMs;
// 1 while a scan taken for broken off may still go on: its readings came back late (a USB
// bridge or a loaded host held them), before the stop was answered.
extern int g_ScanBrokenOff;

// Periods of the five acquisition timers (ms).
constexpr int kDisplayPeriodMs = 30;
constexpr int kTickPeriodMs = 200;
constexpr int kPumpPeriodMs = 10;
constexpr int kStopRetryPeriodMs = 600;
constexpr int kStartRetryPeriodMs = 600;
// Pause before a stop that waited for the end of a scan.
constexpr int kStopAfterScanPauseMs = 150;
// A stop held back in the last second before the next scan goes out this many ticks after
// the interval has run out, when no scan has come (the instrument stopped, its
// acknowledgement missed): the next scan would have begun well before.
constexpr int kStopGraceTicks = 5;
// Quiet (ms, on the clock) after which a scan has broken off (its end word will not come):
// then a stop awaited or held for the end of the scan goes out as on any tick. Inside a scan
// the readings come one point apart (scan voltage / scan rate / 500 s: at most 40 ms within
// the settings' ranges, 1000 mV at 50 mV/s; the timing frames cannot ask for more than
// 65.5 ms); the interval, the stripping deposition and the test method lie between scans,
// not inside one. One second is many times any pause of a scan that still runs.
constexpr int kScanQuietMs = 1000;
// A line on which nothing at all has arrived for this long (ms) while a stop is awaited has
// lost its instrument: a scan sends a point at least every 40 ms, and a stop is answered at
// once. The recording ends as if the stop had been acknowledged.
constexpr int kInstrumentSilentMs = 3000;

// Stored form of a reading: clamped to 1024..3072, inverted in work mode 1.
int StoredReading(int value);

// One complete reading (B1, B2 of g_RxWord).
void OnSample(uint8_t b1, uint8_t b2);

// The five timer procedures.
void DisplayTimerProc();
void ControlTickProc();
void BytePumpProc();
void StopRetryProc();
void StartRetryProc();

// Appends a queued frame 55 AA cmd 01 CC to g_TxQueue.
void QueueFrame(uint8_t cmd);

// Sends at once the rest of the queued frame the pump has begun (nothing at a frame
// boundary), so that a frame written directly never lands inside it.
void FinishFrameInProgress();
// Empties the queue, a frame begun included (the port is gone, or a new run begins after
// FinishFrameInProgress).
void DropQueuedFrames();

// Stops every acquisition timer that runs and marks all five ids -1.
void StopAcquisitionTimers();

// Installs the display tick into the model's display timer (idempotent).
void InstallEngine();

// Puts every engine variable back to its value at program start (tests, and a fresh panel).
void ResetEngine();

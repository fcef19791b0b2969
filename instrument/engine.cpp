// One piece of logic with control.cpp: the acquisition. Here the engine's side: the reading
// handler, the ring and the five timer procedures; control.cpp starts the timers and owns the
// port, and the procedures call back into it through g_pControl (OnStop, SendByte,
// SendCommand, EnableArrowButtons).
#include "instrument/engine.h"

#include <algorithm>

#include "instrument/control.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "platform/timer.h"

std::vector<uint8_t> g_TxQueue;
int g_StopFrameBytesLeft = 0;
int g_StopFrameSent = 0;
long long g_LastByteAtMs = 0;
long long g_LastReadingAtMs = 0;
long long g_StopAskedAtMs = 0;
int g_ScanBrokenOff = 0;

namespace {

// Scan buffer length; a normal scan uses indices 0..500.
constexpr int kScanCapacity = 2000;
constexpr int kLastPoint = 500;
constexpr int kRingSize = 10;
constexpr size_t kFrameLength = std::tuple_size_v<Frame>;

void StopTimer(int& id)
{
    if (id != -1) Timers().Stop(id);
    id = -1;
}

// The number of scans one recording may hold: the ring keeps ten.
int EffectiveRecordTarget()
{
    return std::clamp(g_Processor.m_RecordTarget, 1, kRingSize);
}

void AppendScanRows()
{
    if (!g_InstrumentHooks.appendScanResult) return;
    if (g_DualPeakMode == 1) {
        const ElementSlot saved = g_Processor.m_Current;
        g_Processor.m_Current = g_Processor.m_Element[0];
        g_InstrumentHooks.appendScanResult();
        g_Processor.m_Current = g_Processor.m_Element[1];
        g_InstrumentHooks.appendScanResult();
        g_Processor.m_Current = saved;
    } else {
        g_InstrumentHooks.appendScanResult();
    }
}

void EvaluateScan()
{
    if (g_DualPeakMode == 1) {
        const int saved = g_DualPeakSel;
        g_DualPeakSel = 0;
        g_Processor.EvaluateCurrentPeak();
        g_DualPeakSel = 1;
        g_Processor.EvaluateCurrentPeak();
        g_DualPeakSel = saved;
    } else {
        g_Processor.EvaluateCurrentPeak();
    }
    g_Processor.RedrawLiveCurve();
}

// Range test: the live range walks through the steps the instrument distinguishes.
int NextTestRange(int range)
{
    switch (range) {
    case 6: return 10;
    case 11: return 14;
    case 16: return 1;
    default: return range + 1;
    }
}

void OnEndOfScan(int value)
{
    CCurveProcessor& p = g_Processor;
    if (g_SampleCount >= kLastPoint) {
        // Once a recording holds its target, later scans (arriving before the stop takes
        // effect) must not overwrite the ring the record is filled from.
        const bool recordingFull =
            p.m_State == 2 && p.m_RecordedCount >= EffectiveRecordTarget();
        if (!recordingFull) {
            p.m_RingNext = p.m_RingNext >= kRingSize ? 1 : p.m_RingNext + 1;
            p.m_RingLast = p.m_RingNext - 1;
            std::copy(g_Scan, g_Scan + kScanCapacity, g_ScanRing[p.m_RingLast]);
            if (p.m_State == 2) {
                p.m_RecordedCount = p.m_RecordedCount >= kRingSize ? 1 : p.m_RecordedCount + 1;
                p.RedrawLiveView();
                AppendScanRows();
                if (p.m_RecordedCount >= EffectiveRecordTarget() && g_pControl)
                    g_pControl->OnStop();  // the scan is still active: stops after it
            }
        }
    }
    if (p.m_ScanActive == 1) {
        if (g_InstrumentHooks.evaluateRangeTest) g_InstrumentHooks.evaluateRangeTest();
        if (p.m_TestCode == 101) p.m_Live.range = NextTestRange(p.m_Live.range);
        g_TickCount = 0;
        g_ContinueRequest = 1;
        g_StripRequest = 0;
        g_SampleSeen = 0;
    }
    p.m_ScanActive = 0;
    g_ScanBrokenOff = 0;
    g_SampleCount = 0;
    // The end word shows in point 0's place until the next scan; what it displaced is kept
    // (only once: a second end word without samples displaces nothing of the scan).
    if (g_EndWordInPoint0 == 0) g_ScanPoint0 = g_Scan[0];
    g_EndWordInPoint0 = 1;
    g_Scan[0] = StoredReading(value);
    if (g_StopAfterScan == 1) {
        Timers().Sleep(kStopAfterScanPauseMs);
        if (g_pControl) g_pControl->OnStop();
    }
}

void OnDataSample(int value)
{
    CCurveProcessor& p = g_Processor;
    if (p.m_ScanActive == 0) {
        // A scan taken for broken off whose readings come back goes on where it stopped.
        if (g_ScanBrokenOff == 0) {
            g_SampleCount = -1;
            g_ScanComplete = 0;
            g_StopAfterScan = 0;
        }
        g_ScanBrokenOff = 0;
    }
    if (g_SampleCount + 1 >= kScanCapacity) return;
    ++g_SampleCount;
    g_SampleSeen = 1;
    p.m_ScanActive = 1;
    // Store first: the evaluation at point 500 must see the whole scan.
    g_Scan[g_SampleCount] = StoredReading(value);
    if (g_SampleCount == 0) g_EndWordInPoint0 = 0;
    // The evaluation reads points 0..500 only: readings past point 500 (a lost end word)
    // would give the same result again, so it runs once, when point 500 arrives.
    if (g_SampleCount == kLastPoint) {
        g_ScanComplete = 1;
        EvaluateScan();
    }
}

bool ScanQuiet() { return Timers().NowMs() - g_LastReadingAtMs >= kScanQuietMs; }

// While a scan streams, the tick and the pump keep the line free. Not for a stop that is
// awaited once the scan has gone quiet: a stopped instrument may send a reading together with
// an acknowledgement that is then missed, and the stop must still be sent again.
bool ScanHoldsTheLine()
{
    if (g_SampleSeen != 1) return false;
    return g_StopAcked != 0 || !ScanQuiet();
}

// A stop waits for the end of a scan that has gone quiet: the end word is not coming (the
// instrument broke the scan off, or restarted). The scan ends here and the stop is made;
// should its readings come back before the stop is answered, it goes on.
void EndBrokenOffScan()
{
    g_Processor.m_ScanActive = 0;
    g_SampleSeen = 0;
    g_ScanBrokenOff = 1;
    if (g_pControl) g_pControl->OnStop();
}

// Nothing at all has come for kInstrumentSilentMs since the stop now awaited was asked.
bool InstrumentSilent()
{
    return Timers().NowMs() - std::max(g_LastByteAtMs, g_StopAskedAtMs) >= kInstrumentSilentMs;
}

// Bytes of the frame at the queue's head that the pump has not sent yet, once it has sent
// its first (0: the queue's head is a frame boundary).
size_t g_FrameBytesLeft = 0;

// One queued byte to the port; once the stop frame's last byte is out its answer is awaited.
void SendQueuedByte()
{
    const uint8_t b = g_TxQueue.front();
    g_TxQueue.erase(g_TxQueue.begin());
    g_FrameBytesLeft = (g_FrameBytesLeft == 0 ? kFrameLength : g_FrameBytesLeft) - 1;
    if (g_pControl) g_pControl->SendByte(b);
    if (g_StopFrameBytesLeft > 0 && --g_StopFrameBytesLeft == 0) {
        // Its last byte is with the port: the instrument can answer it from now on.
        g_StopPending = 0;
        g_StopFrameSent = 1;
    }
}

void QueueBytes(std::initializer_list<uint8_t> bytes)
{
    g_TxQueue.insert(g_TxQueue.end(), bytes.begin(), bytes.end());
    // The pump holds its timer while the queue is empty; wake it for these bytes.
    if (g_PumpTimer != -1) Timers().Release(g_PumpTimer);
}

}  // namespace

int StoredReading(int value)
{
    int v = std::clamp(value, 1024, 3072);
    if (g_Processor.m_Live.workMode == 1) v = 4096 - v;
    return v;
}

void OnSample(uint8_t b1, uint8_t b2)
{
    const int kind = (b1 >> 4) & 0x0F;
    const int value = ((b1 & 0x0F) << 8) | b2;
    // A chunk's readings arrived with it.
    g_LastReadingAtMs = g_LastByteAtMs;
    const int state = g_Processor.m_State;
    if (state == 1 || state == 2) {
        if (kind == 1)
            OnEndOfScan(value);
        else if (kind == 0)
            OnDataSample(value);
    }
    const int code = g_Processor.m_TestCode;
    if (code == 104 || code == 105 || code == 110) g_Processor.m_RawReading = value;
}

void DisplayTimerProc()
{
    CCurveProcessor& p = g_Processor;
    ++p.m_DisplayTick;
    if (p.m_DisplayTick > 30) p.m_DisplayTick = 0;
    p.DrawCurveBuffered();
}

void QueueFrame(uint8_t cmd) { QueueBytes({0x55, 0xAA, cmd, 0x01, 0xCC}); }

void ControlTickProc()
{
    ++g_TickCount;
    if (g_StopAfterScan == 1 && g_Processor.m_ScanActive == 1 && ScanQuiet()) EndBrokenOffScan();
    if (ScanHoldsTheLine()) return;
    const CCurveProcessor& p = g_Processor;
    // Wide: an interval from a foreign parameter file must not overflow.
    const long long intervalTicks = static_cast<long long>(p.m_Live.interval) * 5;
    const long long limit = intervalTicks - 5;
    // The next scan would have begun well before this: none came, so the instrument is not
    // scanning (it took the stop, its acknowledgement was missed) and a stop cuts nothing.
    const bool noNextScan = g_TickCount >= intervalTicks + kStopGraceTicks;
    const bool lastSecond = g_TickCount >= limit && !noNextScan &&
                            (p.m_Live.method == 0 || p.m_Live.method == 1) && p.m_TestCode != 101;
    if (lastSecond) {
        // A stop in the last second before the next scan would cut the scan short.
        g_StopRequest = 0;
    } else if (g_StopRequest == 1) {
        QueueFrame(0x07);
        if (g_StopFrameBytesLeft == 0) g_StopFrameBytesLeft = static_cast<int>(g_TxQueue.size());
        g_StopPending = 1;
        g_StopRequest = 0;
        g_Cmd8Request = 0;
        g_Cmd9Request = 0;
        g_ContinueRequest = 0;
        if (g_pControl) g_pControl->EnableArrowButtons();
        return;
    }
    if (g_Cmd8Request == 1) {
        QueueFrame(0x08);
        g_Cmd8Request = 0;
    } else if (g_Cmd9Request == 1) {
        QueueFrame(0x09);
        g_Cmd9Request = 0;
    } else if (g_ContinueRequest == 1 && g_TickCount < limit) {
        QueueFrame(0x10);
    } else if (g_StripRequest == 1) {
        QueueFrame(0x11);
        g_StripRequest = 0;
    }
    if (g_pControl) g_pControl->EnableArrowButtons();
}

void BytePumpProc()
{
    if (g_TxQueue.empty()) {
        // Nothing to send for most of a scan: no wake-up every 10 ms until bytes are queued.
        if (g_PumpTimer != -1) Timers().Hold(g_PumpTimer);
        return;
    }
    if (ScanHoldsTheLine()) return;
    SendQueuedByte();
}

void FinishFrameInProgress()
{
    while (g_FrameBytesLeft > 0 && !g_TxQueue.empty()) SendQueuedByte();
}

void DropQueuedFrames()
{
    g_TxQueue.clear();
    g_TxQueue.shrink_to_fit();
    g_FrameBytesLeft = 0;
    g_StopFrameBytesLeft = 0;
}

void StopRetryProc()
{
    if (g_StopAcked == 0) {
        if (InstrumentSilent() && g_pControl) {
            g_pControl->OnInstrumentSilent();
            return;
        }
        g_StopAfterScan = 0;
        g_StopRequest = 1;
    } else {
        StopTimer(g_StopRetryTimer);
    }
}

void StartRetryProc()
{
    if (g_StartAcked == 0) {
        if (g_pControl) g_pControl->SendCommand(g_Processor.m_TestCode == 107 ? 107 : 10);
    } else {
        StopTimer(g_StartRetryTimer);
    }
}

void StopAcquisitionTimers()
{
    StopTimer(g_DisplayTimer);
    StopTimer(g_TickTimer);
    StopTimer(g_PumpTimer);
    StopTimer(g_StopRetryTimer);
    StopTimer(g_StartRetryTimer);
}

void InstallEngine() { g_ModelHooks.displayTick = DisplayTimerProc; }

void ResetEngine()
{
    StopAcquisitionTimers();
    std::fill(g_Scan, g_Scan + kScanCapacity, 0);
    for (auto& row : g_ScanRing) std::fill(row, row + kScanCapacity, 0);
    g_EndWordInPoint0 = 0;
    g_ScanPoint0 = 0;
    g_SampleCount = -1;
    g_ScanComplete = 0;
    g_SampleSeen = 0;
    g_StopAfterScan = 0;
    g_StopRequest = 0;
    g_Cmd8Request = 0;
    g_Cmd9Request = 0;
    g_ContinueRequest = 0;
    g_StripRequest = 0;
    g_TickCount = 0;
    g_StopPending = 0;
    g_StartAcked = 1;
    g_StopAcked = 1;
    g_StopFrameSent = 0;
    g_LastByteAtMs = 0;
    g_LastReadingAtMs = 0;
    g_StopAskedAtMs = 0;
    g_ScanBrokenOff = 0;
    DropQueuedFrames();
}

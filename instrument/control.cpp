// One piece of logic with engine.cpp: the acquisition. Here the panel's side: the port, the
// commands of its buttons and the start of the timers; engine.cpp holds the timer procedures
// and the reading handler that carry a run between them and call back through g_pControl
// (stop after the last scan of a recording, send a byte, re-send a start, arrow buttons).
#include "instrument/control.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "instrument/engine.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/timer.h"

CControl* g_pControl = nullptr;
int g_ControlStarted = 0;
InstrumentHooks g_InstrumentHooks;

namespace {

bool Running() { return g_Processor.m_State == 1 || g_Processor.m_State == 2; }

int ElementSlotIndex(int index) { return index == 1 ? 1 : 0; }

// A stop asked for (by the operator, or at the recording's target) and not yet answered.
bool StopInProgress()
{
    return g_StopAfterScan == 1 || g_StopRequest == 1 || g_StopPending == 1 || g_StopAcked == 0 ||
           g_StopRetryTimer != -1;
}

void AdvanceSeriesPos(int e)
{
    int& pos = g_Processor.m_SeriesPos[e];
    pos = pos >= 0 && pos < 19 ? pos + 1 : 0;
    if (g_InstrumentHooks.markSeriesPositions) g_InstrumentHooks.markSeriesPositions();
}

void NumberPlus()
{
    if (g_InstrumentHooks.numberPlus)
        g_InstrumentHooks.numberPlus();
    else if (g_Processor.m_SolutionNumber < std::numeric_limits<int>::max())
        ++g_Processor.m_SolutionNumber;
}

}  // namespace

void ClampParamSet(ParamSet& params)
{
    params.scanVoltage = std::max(params.scanVoltage, 50);
    params.scanRate = std::max(params.scanRate, 50);
    params.range = std::clamp(params.range, 1, 23);
    // Below 2 s the control tick's window for a stop is empty and a run could never be stopped.
    params.interval = std::max(params.interval, 2);
}

CControl::CControl()
{
    if (!g_pControl) g_pControl = this;
    InstallEngine();
    // The panel exists before any port is open: no acknowledgement is awaited yet.
    g_StartAcked = 1;
    g_StopAcked = 1;
    m_Parser.onAcknowledge = [this] {
        // Start first, then stop: both can be awaited when a chunk arrives.
        if (g_StartAcked == 0) {
            g_StartAcked = 1;
            OnStartAcknowledged();
        }
        if (g_StopAcked == 0 && g_StopFrameSent == 1) {
            g_StopAcked = 1;
            g_StopFrameSent = 0;
            OnStopAcknowledged();
        }
    };
    m_Parser.onReading = [](uint8_t b1, uint8_t b2) { OnSample(b1, b2); };
    for (int id : {kBtnRun, kBtnRecord, kBtnStop, kBtnStrip, kBtnSettings, kBtnUp, kBtnDown,
                   kBtnRangeDown, kBtnRangeUp})
        m_Buttons[id] = true;
    m_RangeText = std::to_string(g_Processor.m_Live.range);
}

CControl::~CControl()
{
    if (m_HangUpTimer != -1) Timers().Stop(m_HangUpTimer);
    if (m_comm) {
        m_comm->SetReceiveHandler(nullptr);
        m_comm->SetEventHandler(nullptr);
    }
    if (g_pControl == this) g_pControl = nullptr;
}

// ---------------------------------------------------------------------------------------
// Serial link

bool CControl::OpenPort()
{
    if (!m_comm) {
        m_comm = CreateSerialPort();
        m_comm->SetReceiveHandler([this](std::span<const uint8_t> chunk) { OnCommReceived(chunk); });
        m_comm->SetEventHandler([this](SerialEvent e) { OnPortEvent(e); });
        // From a start to its acknowledgement and from a stop (OnStop) to the stop's, every
        // byte must reach the parser as it arrives: an 0xCC counts only at a chunk's start.
        m_comm->SetReplyAwaited([] { return g_StartAcked == 0 || g_StopAcked == 0; });
    }
    if (m_comm->IsOpen()) m_comm->Close();
    const std::string path = SerialPortPath(g_Port);
    if (path.empty()) {
        Prompts().ShowMessage(kMsgCannotOpen);
        return false;
    }
    const SerialOpenError err = m_comm->Open(path);
    if (err == SerialOpenError::InUse) {
        Prompts().ShowMessage(kMsgPortInUse);
        return false;
    }
    if (err != SerialOpenError::None || !m_comm->IsOpen()) {
        Prompts().ShowMessage(kMsgCannotOpen);
        return false;
    }
    m_comm->DiscardBuffers();
    m_Parser.Reset();
    return true;
}

void CControl::ClosePort()
{
    if (m_comm && m_comm->IsOpen()) m_comm->Close();
}

bool CControl::PortIsOpen() const { return m_comm && m_comm->IsOpen(); }

void CControl::WriteBytes(std::span<const uint8_t> bytes)
{
    // A closed (or never opened) port takes nothing.
    if (!PortIsOpen()) return;
    m_Writing = true;
    m_comm->Write(bytes);
    m_Writing = false;
}

void CControl::WriteFrame(const Frame& frame)
{
    // Every frame leaves whole: one the pump has begun is finished first.
    FinishFrameInProgress();
    WriteBytes(std::span<const uint8_t>(frame));
}

void CControl::SendCommand(int frameCase)
{
    if (auto f = BuildCommandFrame(frameCase, g_Processor.m_Live, g_Processor.m_Derivative))
        WriteFrame(*f);
}

void CControl::SendSettingGroup(int group)
{
    for (const Frame& f : SettingGroupFrames(group, g_Processor.m_Live, g_Processor.m_Derivative))
        WriteFrame(f);
}

void CControl::DownloadSettings()
{
    if (g_Port == 0) {
        Prompts().ShowMessage(kMsgNoInstrument);
        return;
    }
    for (int group : kDownloadGroupOrder) SendSettingGroup(group);
}

void CControl::TakeLastSettings()
{
    CCurveProcessor& p = g_Processor;
    if (p.m_Presets.size() > 10) {
        p.m_Live = p.m_Presets[10];
        ClampParamSet(p.m_Live);
    }
}

void CControl::LoadParameterSet()
{
    TakeLastSettings();
    DownloadSettings();
}

void CControl::SendByte(uint8_t byte) { WriteBytes(std::span<const uint8_t>(&byte, 1)); }

void CControl::SendTestCommand(int testCode)
{
    g_Processor.m_TestCode = PendingTestCodeAfter(testCode);
    if (auto f = BuildTestFrame(testCode)) WriteFrame(*f);
}

void CControl::OnCommReceived(std::span<const uint8_t> chunk)
{
    // The whole chunk is taken: a port here may deliver more than 2048 bytes at once, and
    // cutting it would lose readings.
    if (!chunk.empty()) g_LastByteAtMs = Timers().NowMs();
    m_Parser.Feed(chunk);
}

void CControl::OnPortEvent(SerialEvent event)
{
    if (event != SerialEvent::HangUp) return;
    if (m_Writing) {
        // Reported from inside a write: finish the operation under way first.
        if (m_HangUpTimer == -1)
            m_HangUpTimer = Timers().Start(0, [this] {
                m_HangUpTimer = -1;
                OnPortHangUp();
            }, true);
        return;
    }
    OnPortHangUp();
}

void CControl::EndAcquisitionUnanswered()
{
    const bool acquiring = Running();
    StopAcquisitionTimers();
    // An open port gets the frame the pump has begun whole: the instrument may come back.
    FinishFrameInProgress();
    DropQueuedFrames();
    g_StopRequest = g_Cmd8Request = g_Cmd9Request = g_ContinueRequest = g_StripRequest = 0;
    g_StopPending = 0;
    g_StopFrameSent = 0;
    g_StopAfterScan = 0;
    g_ScanBrokenOff = 0;
    g_StartAcked = 1;
    g_SampleSeen = 0;
    g_Processor.m_ScanActive = 0;
    if (acquiring) {
        // End as an acknowledged stop would: recorded scans become records, files are written.
        g_StopAcked = 1;
        OnStopAcknowledged();
    }
    g_StopAcked = 1;
}

void CControl::OnPortHangUp()
{
    ClosePort();
    EndAcquisitionUnanswered();
    // The instrument is gone: later starts say so instead of writing into nothing.
    g_Port = 0;
    Prompts().ShowMessage(kMsgPortLost);
}

void CControl::OnInstrumentSilent()
{
    const CCurveProcessor& p = g_Processor;
    const bool kept = p.m_State == 2 && p.m_RecordedCount > 0;
    EndAcquisitionUnanswered();
    // The port stays open and g_Port as it is: 运行 starts again, should the instrument be back.
    Prompts().ShowNonBlocking(kept ? kMsgNoAnswerScansKept : kMsgNoAnswer);
}

void CControl::StoreAwaitedRecording()
{
    const CCurveProcessor& p = g_Processor;
    if (p.m_State == 2 && p.m_RecordedCount > 0 && StopInProgress()) EndAcquisitionUnanswered();
}

// ---------------------------------------------------------------------------------------
// State machine

void CControl::OnInitialUpdate()
{
    if (g_ControlStarted) return;
    g_ControlStarted = 1;
    EnableButton(kBtnRun);
    EnableButton(kBtnStrip);
    EnableButton(kBtnRecord);
    EnableButton(kBtnSettings);
    DisableButton(kBtnStop);
    // A failed open has been reported; downloading into a closed port would only add a
    // second message or write nothing. The last settings still become live, also with no
    // instrument found: the shut-down write would otherwise replace them with the built-in
    // ones.
    if (g_Port != 0 && OpenPort())
        LoadParameterSet();
    else
        TakeLastSettings();
    ShowRange();
    EnableIdleControls(1);
}

void CControl::PrepareStart()
{
    CCurveProcessor& p = g_Processor;
    StopAcquisitionTimers();
    g_PeakPickMode = 0;
    p.m_Window[0].evaluated = 0;
    p.m_Window[1].evaluated = 0;
    p.StartAcquisition();
    EnableIdleControls(0);
    p.m_ScanActive = 0;
    g_ScanBrokenOff = 0;
    g_SampleSeen = 0;
    g_ContinueRequest = 1;
    g_StopRequest = 0;
    // A stop of the previous run that was never acknowledged, or that never left the queue,
    // must not end this run at once or block every later stop.
    g_StopAcked = 1;
    g_StopPending = 0;
    g_StopFrameBytesLeft = 0;
    g_StopFrameSent = 0;
    // The queue is dropped at a frame boundary: the instrument never gets half a frame.
    FinishFrameInProgress();
    DropQueuedFrames();
    if (PortIsOpen()) {
        m_comm->DiscardBuffers();
        // The rest of a reading cut by the discard is gone: finishing it with the next bytes
        // would make a sample of two readings and shift the scan that follows.
        m_Parser.Reset();
    }
    g_StartAcked = 0;
}

void CControl::StartStartRetry()
{
    if (g_StartRetryTimer != -1) Timers().Stop(g_StartRetryTimer);
    g_StartRetryTimer = Timers().Start(kStartRetryPeriodMs, StartRetryProc);
}

void CControl::OnRun()
{
    if (g_Port == 0) {
        Prompts().ShowMessage(kMsgNoInstrument);
        return;
    }
    if (g_Processor.m_TestCode == 107) {
        RunWithCode(107);
        return;
    }
    PrepareStart();
    SendCommand(kCaseStartT);
    SendCommand(kCaseStart);
    StartStartRetry();
}

void CControl::RunWithCode(int frameCase)
{
    PrepareStart();
    SendCommand(frameCase);
    StartStartRetry();
}

void CControl::StartTest(int testCode)
{
    if (g_Port == 0) {
        Prompts().ShowMessage(kMsgNoInstrument);
        return;
    }
    CCurveProcessor& p = g_Processor;
    if (p.m_TestCode == 107) {
        RunWithCode(107);
        return;
    }
    PrepareStart();
    p.m_TestCode = testCode;
    if (testCode == 101) p.m_Live.range = 1;
    if (testCode == 106) p.m_Live.range = 23;
    p.RedrawLiveView();
    SendTestCommand(testCode);
    StartStartRetry();
}

void CControl::OnStartAcknowledged()
{
    if (g_TickTimer != -1) Timers().Stop(g_TickTimer);
    if (g_PumpTimer != -1) Timers().Stop(g_PumpTimer);
    g_TickTimer = Timers().Start(kTickPeriodMs, ControlTickProc);
    g_PumpTimer = Timers().Start(kPumpPeriodMs, BytePumpProc);
    UpdateButtons();
    if (g_InstrumentHooks.clearScanLists) g_InstrumentHooks.clearScanLists();
}

void CControl::OnRecord()
{
    if (g_Port == 0) {
        Prompts().ShowMessage(kMsgNoInstrument);
        return;
    }
    CCurveProcessor& p = g_Processor;
    if (p.m_State != 1) OnRun();
    p.m_State = 2;
    p.m_RingNext = 0;
    p.m_RingLast = -1;
    p.m_RecordedCount = 0;
    UpdateButtons();
}

void CControl::OnStop()
{
    if (g_StopRequest == 1 || g_StopPending == 1 || g_StopRetryTimer > 0) return;
    if (g_Processor.m_ScanActive == 1) {
        g_StopAfterScan = 1;
        g_Cmd8Request = g_Cmd9Request = g_ContinueRequest = g_StripRequest = 0;
        return;
    }
    g_StopAfterScan = 0;
    g_StopAcked = 0;
    g_StopAskedAtMs = Timers().NowMs();
    g_StopRequest = 1;
    g_StopRetryTimer = Timers().Start(kStopRetryPeriodMs, StopRetryProc);
}

void CControl::OnStripping()
{
    if (g_Port == 0) {
        Prompts().ShowMessage(kMsgNoInstrument);
        return;
    }
    const int method = g_Processor.m_Live.method;
    if (Running() && (method == 2 || method == 3)) {
        g_StripRequest = 1;
        g_ContinueRequest = 0;
    }
}

void CControl::OnSettings()
{
    if (g_InstrumentHooks.toggleSettings) g_InstrumentHooks.toggleSettings();
}

void CControl::OnStopAcknowledged()
{
    CCurveProcessor& p = g_Processor;
    auto stop = [](int& id) {
        if (id != -1) Timers().Stop(id);
        id = -1;
    };
    stop(g_TickTimer);
    stop(g_PumpTimer);
    stop(g_DisplayTimer);
    SendSettingGroup(7);
    if (p.m_State == 1) {
        p.m_State = 0;
        p.RedrawLiveView();
    } else if (p.m_State == 2) {
        if (p.m_RecordedCount > 0) {
            p.m_State = 3;
            StoreRecording();
            if (g_InstrumentHooks.drawDisplayRecord) g_InstrumentHooks.drawDisplayRecord();
        } else {
            p.m_State = 0;
            p.RedrawLiveView();
        }
        g_Frame.m_bRestoreElementRange = 1;
        if (g_InstrumentHooks.selectElementPreset)
            g_InstrumentHooks.selectElementPreset();
        else
            DefaultSelectElementPreset();
    }
    EnableIdleControls(1);
    UpdateButtons();
    p.SaveWorkFile();
    p.SaveWorkBackup();
    if (p.m_TestCode != 0 && g_InstrumentHooks.testFinished)
        g_InstrumentHooks.testFinished(p.m_TestCode);
}

void CControl::UpdateButtons()
{
    switch (g_Processor.m_State) {
    case 0:
    case 3:
        EnableButton(kBtnRun);
        EnableButton(kBtnRecord);
        DisableButton(kBtnStop);
        EnableButton(kBtnStrip);
        break;
    case 1:
        DisableButton(kBtnRun);
        EnableButton(kBtnRecord);
        EnableButton(kBtnStop);
        EnableButton(kBtnStrip);
        break;
    case 2:
        DisableButton(kBtnRun);
        DisableButton(kBtnRecord);
        EnableButton(kBtnStop);
        EnableButton(kBtnStrip);
        break;
    default:
        break;
    }
}

void CControl::EnableButton(int id)
{
    m_Buttons[id] = true;
    Changed();
}

void CControl::DisableButton(int id)
{
    m_Buttons[id] = false;
    Changed();
}

void CControl::EnableArrowButtons()
{
    if (m_Buttons[kBtnUp] && m_Buttons[kBtnDown]) return;
    m_Buttons[kBtnUp] = true;
    m_Buttons[kBtnDown] = true;
    Changed();
}

bool CControl::IsButtonEnabled(int id) const
{
    auto it = m_Buttons.find(id);
    return it != m_Buttons.end() && it->second;
}

void CControl::EnableIdleControls(int flag)
{
    g_Processor.m_Idle = flag;
    if (g_InstrumentHooks.enableElementRadios) g_InstrumentHooks.enableElementRadios(flag == 1);
}

void CControl::OnUpButton()
{
    if (!Running() || g_SampleSeen != 0) return;
    if (g_Processor.m_Live.workMode == 1)
        g_Cmd9Request = 1;
    else
        g_Cmd8Request = 1;
    g_TickCount = 0;
    m_Buttons[kBtnUp] = m_Buttons[kBtnDown] = false;
    Changed();
}

void CControl::OnDownButton()
{
    if (!Running() || g_SampleSeen != 0) return;
    if (g_Processor.m_Live.workMode == 1)
        g_Cmd8Request = 1;
    else
        g_Cmd9Request = 1;
    g_TickCount = 0;
    m_Buttons[kBtnUp] = m_Buttons[kBtnDown] = false;
    Changed();
}

namespace {

void RangeChanged(CControl& c)
{
    if (g_InstrumentHooks.settingsOpen && g_InstrumentHooks.settingsOpen()) {
        if (g_InstrumentHooks.settingsShowRow) g_InstrumentHooks.settingsShowRow(0);
        c.SendSettingGroup(0);
    } else {
        c.SendSettingGroup(0);
        if (g_InstrumentHooks.redrawCurves) g_InstrumentHooks.redrawCurves();
    }
    c.ShowRange();
}

}  // namespace

void CControl::OnRangeDown()
{
    int& r = g_Processor.m_Live.range;
    if (g_Processor.m_Idle != 1 || r < 1 || r > 23) return;
    r = r == 1 ? 23 : r - 1;
    RangeChanged(*this);
}

void CControl::OnRangeUp()
{
    int& r = g_Processor.m_Live.range;
    if (g_Processor.m_Idle != 1 || r < 1 || r > 23) return;
    r = r == 23 ? 1 : r + 1;
    RangeChanged(*this);
}

void CControl::ShowRange()
{
    CCurveProcessor& p = g_Processor;
    m_RangeText = std::to_string(p.m_Live.range);
    p.m_ElementRange[ElementSlotIndex(p.m_Current.index)] = p.m_Live.range;
    Changed();
}

void CControl::Changed()
{
    if (g_InstrumentHooks.controlChanged) g_InstrumentHooks.controlChanged();
}

// ---------------------------------------------------------------------------------------
// Storing a recording

void CControl::AppendRecord(bool secondOfDual)
{
    const CRecord* first = secondOfDual && !g_Records.empty() ? g_Records.back().get() : nullptr;
    auto rec = std::make_unique<CRecord>();
    CRecord* r = rec.get();
    g_CurrentRecord = r;
    r->Fill();
    // The two records of one scan share the first one's id, the second marked by code 1.
    if (first) r->m_Id = DualPeakSecondId(first->m_Id);
    r->EvaluatePeak();
    g_Records.push_back(std::move(rec));
    if (g_InstrumentHooks.appendLastResult) g_InstrumentHooks.appendLastResult();
}

void CControl::StoreRecording()
{
    CCurveProcessor& p = g_Processor;
    const bool dual = g_DualPeakMode == 1;
    if (dual) {
        const ElementSlot saved = p.m_Current;
        p.m_Current = p.m_Element[0];
        AppendRecord(false);
        p.m_Current = p.m_Element[1];
        AppendRecord(true);
        p.m_Current = saved;
    } else {
        AppendRecord(false);
    }
    p.SaveWorkFile();
    g_Frame.m_nDisplayedIndex = static_cast<int>(g_Records.size()) - 1;
    if (g_CurrentRecord) g_DisplayRecord.CopyFrom(*g_CurrentRecord);

    if (p.m_AutoSeries != 1) return;
    if (p.m_SolutionType == 0) {
        if (dual) {
            AdvanceSeriesPos(0);
            AdvanceSeriesPos(1);
        } else {
            AdvanceSeriesPos(ElementSlotIndex(p.m_Current.index));
        }
    }
    if (p.m_Element[1].enabled == 1) {
        if (dual) {
            p.m_Current = p.m_Element[0];
            if (p.m_AutoNumber == 1) NumberPlus();
        } else if (p.m_Current.index == 0) {
            p.m_Current = ElementSlot{1, p.m_Element[1].name, p.m_Element[1].index};
        } else {
            p.m_Current = p.m_Element[0];
            if (p.m_AutoNumber == 1) NumberPlus();
        }
    } else {
        p.m_Current = p.m_Element[0];
        if (p.m_AutoNumber == 1) NumberPlus();
    }
    if (g_InstrumentHooks.applyElementSwitch) g_InstrumentHooks.applyElementSwitch(p.m_Current.index);
    g_Frame.m_bRestoreElementRange = 1;
}

// ---------------------------------------------------------------------------------------

void DefaultSelectElementPreset()
{
    CCurveProcessor& p = g_Processor;
    const int e = p.m_Current.index;
    if (e == 0 || e == 1) {
        const int k = p.m_ElementPreset[e];
        // The parameter-set bar: slots 0..9, not while scanning.
        if (k >= 0 && k <= 9 && k < static_cast<int>(p.m_Presets.size()) && !Running()) {
            p.m_Live = p.m_Presets[k];
            if (g_Frame.m_bRestoreElementRange == 1) {
                p.m_Live.range = p.m_ElementRange[e];
                g_Frame.m_bRestoreElementRange = 0;
            }
            ClampParamSet(p.m_Live);
            if (g_InstrumentHooks.settingsOpen && g_InstrumentHooks.settingsOpen()) {
                if (g_InstrumentHooks.settingsRefreshAll) g_InstrumentHooks.settingsRefreshAll();
            } else if (g_pControl) {
                g_pControl->DownloadSettings();
            }
            if (g_pControl) g_pControl->ShowRange();
        }
    }
    if (g_pControl) g_pControl->DownloadSettings();
}

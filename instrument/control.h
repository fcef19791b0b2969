#pragma once
// The instrument control panel's logic: the serial link's operations (open, frames,
// download, receive), the acquisition state machine (run, record, stop, stripping, tests,
// acknowledgements) and the storing of a finished recording. Headless: the pane widget
// (instrument/ui) shows the button states and forwards clicks.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "instrument/frames.h"
#include "platform/serial_port.h"

// Button ids of the panel.
enum ControlButton {
    kBtnRun = 1000,
    kBtnRecord = 1001,
    kBtnStop = 1002,
    kBtnStrip = 1003,
    kBtnSettings = 1004,
    kBtnUp = 1006,
    kBtnDown = 1007,
    kBtnRangeDown = 1008,
    kBtnRangeUp = 1009,
};

// Texts shown to the operator.
inline constexpr const char* kMsgNoInstrument = "没有找到仪器！";
inline constexpr const char* kMsgCannotOpen = "不能打开端口";
inline constexpr const char* kMsgPortInUse = "该端口已经被其他设备占用";
inline constexpr const char* kMsgPortLost = "仪器连接已断开！";
inline constexpr const char* kMsgNoAnswer = "仪器没有应答！";
inline constexpr const char* kMsgNoAnswerScansKept = "仪器没有应答！已记录的扫描已保存。";

// Keeps a parameter set inside what the frames and tables can take: scan voltage and scan
// rate at least 50 (they divide), range step 1..23 (it indexes the range table). Values
// inside the bounds are left as they are (no snapping to steps).
void ClampParamSet(ParamSet& params);

class CControl {
public:
    CControl();
    ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // --- serial link -------------------------------------------------------------------
    // Opens g_Port (a number in the port list). False, after the operator was told, when the
    // port could not be opened.
    bool OpenPort();
    void ClosePort();
    bool PortIsOpen() const;
    SerialPort* Port() const { return m_comm.get(); }
    // Writes the frame of a frame case (built from m_Live and m_Derivative) at once.
    void SendCommand(int frameCase);
    void SendSettingGroup(int group);
    // Without an instrument: "没有找到仪器！" and nothing sent; else groups 7,6,4,3,0,1,2,5.
    void DownloadSettings();
    // Makes slot 10 ("default", the settings of the last exit) live and downloads it.
    void LoadParameterSet();
    // Only the first half: slot 10 becomes m_Live, nothing is sent.
    void TakeLastSettings();
    void SendByte(uint8_t byte);
    void SendTestCommand(int testCode);
    // One received chunk: acknowledgements, then the reading parser.
    void OnCommReceived(std::span<const uint8_t> chunk);

    // --- state machine -----------------------------------------------------------------
    // The first update of the panel: once per program run, opens the port and downloads the
    // settings of the last exit when an instrument was found.
    void OnInitialUpdate();
    void OnRun();
    void RunWithCode(int frameCase);
    void StartTest(int testCode);
    void OnRecord();
    void OnStop();
    void OnStripping();
    void OnSettings();
    void OnStartAcknowledged();
    void OnStopAcknowledged();
    void OnUpButton();
    void OnDownButton();
    void OnRangeDown();
    void OnRangeUp();
    void ShowRange();
    void UpdateButtons();
    void EnableButton(int id);
    void DisableButton(int id);
    void EnableArrowButtons();
    void EnableIdleControls(int flag);
    // Turns the finished recording into records (one, two in dual-peak mode).
    void StoreRecording();

    // --- face ----------------------------------------------------------------------------
    bool IsButtonEnabled(int id) const;
    // Text of the range display ("%d" of the live range).
    const std::string& RangeText() const { return m_RangeText; }

    // The port went away (unplugged): closes it, ends the acquisition as a stop would and
    // tells the operator. Scans already recorded are stored.
    void OnPortHangUp();
    // Nothing has come on the line for kInstrumentSilentMs while a stop is awaited: ends the
    // acquisition as a stop would, the recorded scans stored, and tells the operator without
    // waiting for an answer. The port stays open for the next start.
    void OnInstrumentSilent();
    // Varo closes: a recording whose stop is still awaited keeps its recorded scans, stored as
    // the stop's acknowledgement would store them.
    void StoreAwaitedRecording();

private:
    void PrepareStart();
    // Ends the acquisition without the instrument's answer: timers off, queue and requests
    // dropped, then as an acknowledged stop.
    void EndAcquisitionUnanswered();
    void StartStartRetry();
    void WriteFrame(const Frame& frame);
    void WriteBytes(std::span<const uint8_t> bytes);
    void OnPortEvent(SerialEvent event);
    void Changed();
    void AppendRecord(bool secondOfDual);

    std::unique_ptr<SerialPort> m_comm;
    ReplyParser m_Parser;
    std::map<int, bool> m_Buttons;
    std::string m_RangeText;
    bool m_Writing = false;
    int m_HangUpTimer = -1;
};

// The one control panel (pane (0,0) of the right splitter); null before it exists.
extern CControl* g_pControl;

// Once per program run: the first update of the panel has started the link.
extern int g_ControlStarted;

// What the result pane's element preset selection does when nobody installed it: the
// current element's assigned set becomes live (outside states 1 and 2), then all settings
// are downloaded.
void DefaultSelectElementPreset();

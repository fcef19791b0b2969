#pragma once
// Instrument search at start-up: every listed serial port gets the probe frame in turn, one
// step per second; the port whose answer is the single byte 0xCC becomes g_Port. A port that
// answers with readings is the instrument still scanning: it is stopped and probed again. A port
// that sends back a frame written to it (a device or adapter that echoes: the frame's bytes
// first, at once; see EchoFilter) is not used at all, whatever follows: once an instrument
// streams, its bytes cannot be told from an echo's, so an echo could end up in a recording.
// Headless; the start-up window (instrument/ui) only shows "正在查找仪器" while it runs.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "instrument/echo_filter.h"
#include "instrument/frames.h"
#include "platform/serial_port.h"

inline constexpr const char* kSearchText = "正在查找仪器";
inline constexpr const char* kMsgNotFound = "对不起，找不到仪器";
// One line per port that failed for a reason the operator can mend, after the path.
inline constexpr const char* kNotFoundInUse = "：被其他程序占用或锁定";
inline constexpr const char* kNotFoundNoPermission = "：没有权限打开";
// A port that echoed: "串口 " path " 回送了…".
inline constexpr const char* kNotFoundEchoBefore = "串口 ";
inline constexpr const char* kNotFoundEchoAfter = " 回送了发出的数据（回显），未作为仪器使用。";
// No serial port at all: the driver box. Its first line is the instrument's usual driver
// message; the advice says how to check the driver on Linux.
inline constexpr const char* kNoPortTitle = "查找设备";
inline constexpr const char* kMsgNoPort =
    "仪器USB通讯驱动未安装！\n"
    "请检查cp210x驱动模块是否已加载（lsmod | grep cp210x），仪器接上后应出现/dev/ttyUSB0；\n"
    "并确认当前用户属于串口设备所在的用户组（如dialout）。\n"
    "也可以用 --port 指定串口，或用 --simulate 启动模拟仪器。";
constexpr int kSearchStepMs = 1000;
// An instrument still scanning answers the probe with readings: it is stopped, and probed
// again once the stop is acknowledged or the line has been quiet this long.
constexpr int kSearchQuietLineMs = 50;
constexpr int kMaxSearchPorts = 16;

// Entry 0: index (1-based) of the port being probed; entries 1..16: port numbers (1-based
// indices into the port list) in the order found.
extern int g_SearchPorts[17];
extern int g_SearchPortCount;
extern int g_SearchLastOpened;

class CSearchDialog {
public:
    CSearchDialog();
    ~CSearchDialog();
    CSearchDialog(const CSearchDialog&) = delete;
    CSearchDialog& operator=(const CSearchDialog&) = delete;

    // Lists the ports, starts at the first and starts the one-second step timer.
    void OnInitDialog();
    // Fills g_SearchPorts and g_SearchPortCount from the port list (at most 16 ports).
    void ListSerialPorts();
    // One probing step.
    void OnTimer();
    void OnCommReceived(std::span<const uint8_t> chunk);

    bool Finished() const { return m_finished; }
    // Which ports were probed and what each did, one line (printed to stderr at the end).
    std::string Report() const;
    // The not-found box: its first line, then each port in use or not permitted.
    std::string NotFoundText() const;
    // Called once when the search ends (the dialog closes with Cancel).
    std::function<void()> onFinished;

private:
    void End();
    // A chunk of what the probed port sent, its echo taken out.
    void Read(std::span<const uint8_t> chunk, std::string& outcome);
    // The outcome entry of a probe index; spare when the index is outside the list.
    std::string& OutcomeOf(int probe, std::string& spare);
    void SendProbe();
    // Writes a frame; what comes back is checked against it for an echo.
    void WriteFrame(std::span<const uint8_t> frame);
    // The port sent back what it was sent: it is not the instrument, and gets nothing more.
    void PortEchoes(std::string& outcome);
    // The port answered with readings: the stop frame, then the probe again.
    void StopScanning();
    void ProbeAgain();
    void StartQuietTimer();
    void StopQuietTimer();

    std::unique_ptr<SerialPort> m_comm;
    // What the probed port sent, as readings (an instrument still scanning sends them).
    ReplyParser m_replies;
    enum class StopStep { None, StopSent, ProbedAgain };
    StopStep m_stop = StopStep::None;
    int m_quietTimer = -1;
    EchoFilter m_echo;
    int m_portBefore = 0;  // g_Port as the probed port was opened
    bool m_acknowledged = false;  // of the chunk being read: it began with an 0xCC
    int m_readings = 0;           // of the chunk being read
    std::vector<std::string> m_outcomes;  // per probe index - 1
    std::vector<std::string> m_holders;   // per probe index - 1: who holds a port found in use
    int m_timer = -1;
    bool m_finished = false;
};

#pragma once
// Instrument search at start-up: every listed serial port gets the probe frame in turn, one
// step per second; the port whose answer is the single byte 0xCC becomes g_Port. Headless;
// the start-up window (instrument/ui) only shows "正在查找仪器" while it runs.
#include <functional>
#include <memory>
#include <span>

#include "platform/serial_port.h"

inline constexpr const char* kSearchText = "正在查找仪器";
inline constexpr const char* kMsgNotFound = "对不起，找不到仪器";
constexpr int kSearchStepMs = 1000;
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
    // Called once when the search ends (the dialog closes with Cancel).
    std::function<void()> onFinished;

private:
    void End();

    std::unique_ptr<SerialPort> m_comm;
    int m_timer = -1;
    bool m_finished = false;
};

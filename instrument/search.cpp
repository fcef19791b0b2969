#include "instrument/search.h"

#include <algorithm>

#include "instrument/frames.h"
#include "model/program_state.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/timer.h"

int g_SearchPorts[17] = {};
int g_SearchPortCount = 0;
int g_SearchLastOpened = 0;

CSearchDialog::CSearchDialog() = default;

CSearchDialog::~CSearchDialog()
{
    if (m_timer != -1) Timers().Stop(m_timer);
    if (m_comm) {
        m_comm->SetReceiveHandler(nullptr);
        m_comm->SetEventHandler(nullptr);
        m_comm->Close();
    }
}

void CSearchDialog::ListSerialPorts()
{
    std::fill(std::begin(g_SearchPorts), std::end(g_SearchPorts), 0);
    g_SearchPortCount = 0;
    // The list has no gaps: the number of a port is its place in the list.
    const int n = static_cast<int>(SerialPortList().size());
    for (int i = 1; i <= n && g_SearchPortCount < kMaxSearchPorts; ++i)
        g_SearchPorts[++g_SearchPortCount] = i;
}

void CSearchDialog::OnInitDialog()
{
    ListSerialPorts();
    g_SearchPorts[0] = 1;
    g_SearchLastOpened = 0;
    m_finished = false;
    if (m_timer != -1) Timers().Stop(m_timer);
    m_timer = Timers().Start(kSearchStepMs, [this] { OnTimer(); });
}

void CSearchDialog::OnTimer()
{
    if (m_finished) return;
    int& probe = g_SearchPorts[0];
    if (g_SearchPortCount != 0) {
        if (!m_comm) {
            m_comm = CreateSerialPort();
            m_comm->SetReceiveHandler([this](std::span<const uint8_t> c) { OnCommReceived(c); });
        }
        if (!m_comm->IsOpen() && probe != g_SearchLastOpened && probe >= 1 &&
            probe <= g_SearchPortCount) {
            g_SearchLastOpened = probe;
            if (m_comm->Open(SerialPortPath(g_SearchPorts[probe])) != SerialOpenError::None)
                return;  // skipped on the next step
            m_comm->DiscardBuffers();
            std::vector<uint8_t> probeBytes;
            HexToBytes("55 AA 0A 01 CC", probeBytes);
            m_comm->Write(probeBytes);
            return;  // the answer has one second to arrive
        }
        if (m_comm->IsOpen()) m_comm->Close();
        ++probe;
    }
    if (probe > g_SearchPortCount) {
        if (g_Port == 0) Prompts().ShowMessage(kMsgNotFound);
        End();
    }
}

void CSearchDialog::OnCommReceived(std::span<const uint8_t> chunk)
{
    const int probe = g_SearchPorts[0];
    if (IsProbeAnswer(chunk) && probe >= 1 && probe <= g_SearchPortCount)
        g_Port = g_SearchPorts[probe];
}

void CSearchDialog::End()
{
    if (m_timer != -1) Timers().Stop(m_timer);
    m_timer = -1;
    // The control panel opens the found port with its own port object.
    if (m_comm) m_comm->Close();
    m_finished = true;
    if (onFinished) onFinished();
}

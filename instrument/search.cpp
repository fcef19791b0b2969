#include "instrument/search.h"

#include <algorithm>
#include <cstdio>

#include "instrument/frames.h"
#include "model/program_state.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/timer.h"

int g_SearchPorts[17] = {};
int g_SearchPortCount = 0;
int g_SearchLastOpened = 0;

namespace {
constexpr const char* kFound = "instrument found";
constexpr const char* kInUse = "in use";
constexpr const char* kNoPermission = "no permission";
constexpr const char* kScanning = "readings (still scanning), stopped";
constexpr const char* kEcho = "echoes what it is sent (not the instrument)";
}  // namespace

CSearchDialog::CSearchDialog()
{
    m_replies.onAcknowledge = [this] { m_acknowledged = true; };
    m_replies.onReading = [this](uint8_t b1, uint8_t b2) {
        const int kind = DecodeReading(b1, b2, 0).kind;
        if (kind == kReadingData || kind == kReadingEndOfScan) ++m_readings;
    };
}

CSearchDialog::~CSearchDialog()
{
    if (m_timer != -1) Timers().Stop(m_timer);
    StopQuietTimer();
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
    m_outcomes.assign(static_cast<size_t>(g_SearchPortCount), "not probed");
    m_holders.assign(static_cast<size_t>(g_SearchPortCount), "");
    if (n == 0) Prompts().ShowTitledMessage(kNoPortTitle, kMsgNoPort);
}

std::string& CSearchDialog::OutcomeOf(int probe, std::string& spare)
{
    if (probe < 1 || static_cast<size_t>(probe) > m_outcomes.size()) return spare;
    return m_outcomes[static_cast<size_t>(probe - 1)];
}

std::string CSearchDialog::Report() const
{
    std::string text = "instrument search:";
    if (m_outcomes.empty()) return text + " no serial port listed";
    for (size_t i = 0; i < m_outcomes.size(); ++i) {
        text += i ? "; " : " ";
        text += SerialPortPath(g_SearchPorts[i + 1]) + ": " + m_outcomes[i];
    }
    return text;
}

std::string CSearchDialog::NotFoundText() const
{
    // A port the operator can free, open up or mend must not look like a missing instrument.
    std::string text = kMsgNotFound;
    for (size_t i = 0; i < m_outcomes.size(); ++i) {
        const std::string path = SerialPortPath(g_SearchPorts[i + 1]);
        if (m_outcomes[i] == kInUse) {
            text += "\n" + path + kNotFoundInUse;
            // Who holds it, so that the operator can act: the lock file, its holder's PID, ...
            if (!m_holders[i].empty()) text += "（" + m_holders[i] + "）";
        } else if (m_outcomes[i] == kNoPermission) {
            text += "\n" + path + kNotFoundNoPermission;
        } else if (m_outcomes[i] == kEcho) {
            text += std::string("\n") + kNotFoundEchoBefore + path + kNotFoundEchoAfter;
        }
    }
    return text;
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
            // The port is open only to probe: an answer is awaited all the time.
            m_comm->SetReplyAwaited([] { return true; });
        }
        if (!m_comm->IsOpen() && probe != g_SearchLastOpened && probe >= 1 &&
            probe <= g_SearchPortCount) {
            g_SearchLastOpened = probe;
            std::string ignored;
            std::string& outcome = OutcomeOf(probe, ignored);
            switch (m_comm->Open(SerialPortPath(g_SearchPorts[probe]))) {
            case SerialOpenError::None:
                outcome = "no answer";
                break;
            case SerialOpenError::Gone:
                outcome = "absent";
                return;  // skipped on the next step
            case SerialOpenError::InUse:
                outcome = kInUse;
                m_holders[static_cast<size_t>(probe - 1)] = m_comm->InUseDetail();
                return;
            case SerialOpenError::NoPermission:
                outcome = kNoPermission;
                return;
            case SerialOpenError::Other:
                outcome = "cannot be opened";
                return;
            }
            m_comm->DiscardBuffers();
            m_replies.Reset();
            m_echo.Reset();
            m_portBefore = g_Port;
            m_stop = StopStep::None;
            SendProbe();
            return;  // the answer has one second to arrive
        }
        StopQuietTimer();
        if (m_comm->IsOpen()) m_comm->Close();
        ++probe;
    }
    if (probe > g_SearchPortCount) {
        if (g_Port == 0) Prompts().ShowMessage(NotFoundText());
        End();
    }
}

void CSearchDialog::OnCommReceived(std::span<const uint8_t> chunk)
{
    const int probe = g_SearchPorts[0];
    if (probe < 1 || probe > g_SearchPortCount || chunk.empty() || m_echo.Echoed()) return;
    std::string ignored;
    std::string& outcome = OutcomeOf(probe, ignored);
    const std::vector<std::vector<uint8_t>> rest = m_echo.Filter(chunk, Timers().NowMs());
    if (m_echo.Echoed()) {
        PortEchoes(outcome);
        return;
    }
    for (const std::vector<uint8_t>& piece : rest) Read(piece, outcome);
}

void CSearchDialog::Read(std::span<const uint8_t> chunk, std::string& outcome)
{
    // The answer: a chunk of the single byte 0xCC, not one that completes a split reading.
    const bool answer = IsProbeAnswer(chunk) && m_replies.Index() == 0;
    m_acknowledged = false;
    m_readings = 0;
    m_replies.Feed(chunk);
    if (answer) {
        // Also while the stop is on its way: the probe was not answered before it.
        g_Port = g_SearchPorts[g_SearchPorts[0]];
        outcome = kFound;
    }
    if (m_stop == StopStep::StopSent) {
        // Waiting for the stop: its acknowledgement, or a quiet line, then the probe again.
        if (m_acknowledged)
            ProbeAgain();
        else
            StartQuietTimer();
        return;
    }
    if (!answer && m_readings == 0 && outcome != kFound && outcome != kScanning)
        outcome = "answer not the instrument's";
    // Readings: the instrument is still scanning (a run the last program never stopped).
    if (m_readings > 0 && m_stop == StopStep::None) {
        if (outcome != kFound) outcome = kScanning;
        StopScanning();
    }
}

void CSearchDialog::PortEchoes(std::string& outcome)
{
    outcome = kEcho;
    // Also when it seemed to answer: what it sends cannot be trusted to be the instrument's.
    if (g_Port == g_SearchPorts[g_SearchPorts[0]]) g_Port = m_portBefore;
    StopQuietTimer();
    m_stop = StopStep::None;
}

void CSearchDialog::WriteFrame(std::span<const uint8_t> frame)
{
    m_echo.Expect(frame, Timers().NowMs());
    m_comm->Write(frame);
}

void CSearchDialog::SendProbe()
{
    std::vector<uint8_t> probeBytes;
    HexToBytes("55 AA 0A 01 CC", probeBytes);
    WriteFrame(probeBytes);
}

void CSearchDialog::StopScanning()
{
    m_stop = StopStep::StopSent;
    WriteFrame(kStopFrame);
    StartQuietTimer();
}

void CSearchDialog::StartQuietTimer()
{
    StopQuietTimer();
    m_quietTimer = Timers().Start(kSearchQuietLineMs, [this] {
        m_quietTimer = -1;  // a single shot is gone once it fired
        ProbeAgain();
    }, true);
}

void CSearchDialog::ProbeAgain()
{
    StopQuietTimer();
    if (m_stop != StopStep::StopSent || !m_comm || !m_comm->IsOpen()) return;
    m_stop = StopStep::ProbedAgain;
    SendProbe();
}

void CSearchDialog::StopQuietTimer()
{
    if (m_quietTimer != -1) Timers().Stop(m_quietTimer);
    m_quietTimer = -1;
}

void CSearchDialog::End()
{
    if (m_timer != -1) Timers().Stop(m_timer);
    m_timer = -1;
    StopQuietTimer();
    // The control panel opens the found port with its own port object.
    if (m_comm) m_comm->Close();
    m_finished = true;
    // Why no instrument was found, or which port held it: once per search.
    std::fprintf(stderr, "varo: %s\n", Report().c_str());
    if (onFinished) onFinished();
}

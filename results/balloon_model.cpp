/*
 * Computes the balloon's geometry from a measured text and decides when the balloon is shown and
 * hidden. A show request starts a single-shot delay; when it fires, the window callbacks show the
 * balloon and a periodic check hides it again once the cursor leaves the display point.
 */
#include "results/balloon_model.h"

#include "platform/timer.h"

BalloonShape MakeBalloonShape(int textWidth, int textHeight)
{
    BalloonShape s;
    // Text 100x16 gives W 124 and H 36, a window of 124x61, and a tip at (112, 51).
    s.W = textWidth + 24;
    s.H = textHeight + 20;
    s.width = s.W;
    s.height = s.H + 25;
    s.tail[0] = {s.W - 12, s.H - 10};
    s.tail[1] = {s.W - 12, s.H + 15};
    s.tail[2] = {s.W - 37, s.H - 10};
    return s;
}

BalloonPoint BalloonOrigin(const BalloonShape& s, BalloonPoint display)
{
    // This subtracts the tip, (W-12, H+15), from the display point: display (500, 300) with W 124
    // and H 36 gives (388, 249).
    return {display.x - s.W + 12, display.y - (s.H + 25) + 10};
}

BalloonTipLogic::~BalloonTipLogic() { Destroy(); }

const std::string* BalloonTipLogic::ToolText(const void* tool) const
{
    auto it = m_Tools.find(tool);
    return it == m_Tools.end() ? nullptr : &it->second;
}

void BalloonTipLogic::StopTimer(int& id)
{
    // The id is reset even when it was already -1, so a stale id is never stopped twice.
    if (id != -1) Timers().Stop(id);
    id = -1;
}

void BalloonTipLogic::Destroy()
{
    StopTimer(m_ShowTimer);
    StopTimer(m_HideTimer);
}

void BalloonTipLogic::Hide()
{
    // A balloon that is hidden before its delay ran out does not pop up afterwards.
    StopTimer(m_ShowTimer);
    StopTimer(m_HideTimer);
    m_Visible = false;
    if (hideWindow) hideWindow();
}

void BalloonTipLogic::RelayMouseMove(const void* toolUnder)
{
    const BalloonPoint cursor = Cursor();
    // An unchanged cursor leaves a pending delay running instead of restarting it.
    if (cursor == m_Display) return;
    const std::string* text = toolUnder ? ToolText(toolUnder) : nullptr;
    if (!text) {
        Hide();
        return;
    }
    m_Display = cursor;
    // Each move to a new point over a tool restarts the show delay.
    Show(*text, cursor);
}

void BalloonTipLogic::RelayButtonDown() { Hide(); }

void BalloonTipLogic::Show(const std::string& text) { Show(text, Cursor()); }

void BalloonTipLogic::Show(const std::string& text, BalloonPoint display)
{
    m_Display = display;
    m_Text = text;
    StopTimer(m_ShowTimer);
    m_ShowTimer = Timers().Start(kBalloonShowDelayMs, [this] { OnShowTimer(); }, true);
}

void BalloonTipLogic::OnShowTimer()
{
    m_ShowTimer = -1;  // one shot
    // An already visible balloon is hidden first, so it reappears at the new point.
    m_Visible = false;
    if (hideWindow) hideWindow();
    if (showWindow) showWindow(m_Text, m_Display);
    m_Visible = true;
    StopTimer(m_HideTimer);
    m_HideTimer = Timers().Start(kBalloonHideCheckMs, [this] { OnHideCheck(); });
}

void BalloonTipLogic::OnHideCheck()
{
    // The balloon stays as long as the cursor stays exactly on the display point.
    if (Cursor() == m_Display) return;
    StopTimer(m_HideTimer);
    m_Visible = false;
    if (hideWindow) hideWindow();
}

#pragma once
// The balloon tooltip without its window: shape of the balloon for a measured text, the
// registered tools with their texts, and when the balloon is shown and hidden (show delay
// 500 ms after the cursor rests on a tool, hide check every 100 ms). Timers come from the
// timer service, so tests drive it with the manual clock.
#include <functional>
#include <map>
#include <string>

struct BalloonPoint {
    int x = 0;
    int y = 0;
    bool operator==(const BalloonPoint&) const = default;
};

// Shape for a text whose DrawText extent is textWidth x textHeight.
struct BalloonShape {
    int W = 0;  // body width: text width + 24
    int H = 0;  // body height: text height + 20
    int width = 0;   // window: W
    int height = 0;  // window: H + 25 (the tail)
    BalloonPoint tail[3];  // (W-12, H-10), (W-12, H+15), (W-37, H-10)
    BalloonPoint tip() const { return tail[1]; }
};
BalloonShape MakeBalloonShape(int textWidth, int textHeight);
// Top-left corner of the window that puts the tail's tip on the display point.
BalloonPoint BalloonOrigin(const BalloonShape& s, BalloonPoint display);

inline constexpr int kBalloonShowDelayMs = 500;
inline constexpr int kBalloonHideCheckMs = 100;

class BalloonTipLogic {
public:
    ~BalloonTipLogic();
    // A second call for the same tool replaces its text.
    void AddTool(const void* tool, const std::string& text) { m_Tools[tool] = text; }
    const std::string* ToolText(const void* tool) const;
    // A mouse move in the owner; toolUnder is the window under the cursor (null for none).
    void RelayMouseMove(const void* toolUnder);
    // A button press in the owner.
    void RelayButtonDown();
    // Shows text at the display point after the show delay (restarted when pending).
    void Show(const std::string& text, BalloonPoint display);
    void Show(const std::string& text);  // at the cursor
    // The owner goes: timers stopped.
    void Destroy();

    bool Visible() const { return m_Visible; }
    BalloonPoint DisplayPoint() const { return m_Display; }
    const std::string& Text() const { return m_Text; }

    // Provided by the window: the cursor in screen coordinates, showing the balloon (shape
    // from its font, placed so the tip is on the display point) and hiding it.
    std::function<BalloonPoint()> cursorPos;
    std::function<void(const std::string& text, BalloonPoint display)> showWindow;
    std::function<void()> hideWindow;

private:
    BalloonPoint Cursor() const { return cursorPos ? cursorPos() : BalloonPoint{}; }
    void Hide();
    void OnShowTimer();
    void OnHideCheck();
    void StopTimer(int& id);

    std::map<const void*, std::string> m_Tools;
    BalloonPoint m_Display;
    std::string m_Text;
    bool m_Visible = false;
    int m_ShowTimer = -1;
    int m_HideTimer = -1;
};

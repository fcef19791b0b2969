#pragma once
// The launchers' splash (dialog 102): a small captioned window with "正在引导程序". Once it is
// up it stops Varo, then starts timer 1 (2000 ms, firing once); what the tick does is the
// launcher's. Closing the splash before (close box, Esc, Enter) ends it without that.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>

class QLabel;
class QMenu;

struct SplashLayout {
    QString caption;
    int pointSize = 22;            // font "宋体"
    int width = 106, height = 39;  // client size in dialog units
    int textX = 27, textY = 16, textW = 51, textH = 8;
    QString aboutEntry;            // window-menu entry of the about box; empty: none
};

class CSplashDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTimerId = 1;
    static constexpr int kTimerMs = 2000;

    explicit CSplashDialog(const SplashLayout& layout, QWidget* parent = nullptr);

    // Stops Varo (default: every Varo of this user); replaced by tests.
    std::function<void()> stopVaro;
    // Timer 1's work, run after the timer is stopped; the dialog is still open.
    std::function<void(CSplashDialog&)> onTimer;
    // The about box; null: the entry does nothing.
    std::function<void(QWidget* parent)> showAbout;

    // The tick of a timer (timer 1 fires only once).
    void OnTimer(int id);
    // The window menu's command (16: the about box).
    void OnSysCommand(int id);
    bool TimerRunning() const { return m_Timer.isActive(); }
    bool TimerFired() const { return m_Fired; }
    QLabel* TextLabel() const { return m_Text; }
    QMenu* WindowMenu() const { return m_Menu; }

    // Ending the splash ends its timer.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void StopAndArm();

    QTimer m_Timer;
    QLabel* m_Text = nullptr;
    QMenu* m_Menu = nullptr;
    bool m_Armed = false;
    bool m_Fired = false;
};

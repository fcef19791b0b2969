#pragma once
// The hot keys ←, ↓, → of the frame. On an X11 display they are grabbed on the root window
// and reach Varo from every program; where the display server allows no grab (Wayland,
// offscreen) they act in every Varo window instead.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>
#include <memory>

class X11KeyGrab;

class CHotKeys : public QObject, public QAbstractNativeEventFilter {
public:
    // onHotKey gets 1001 (←), 1002 (↓) or 1003 (→).
    explicit CHotKeys(std::function<void(int id)> onHotKey, QObject* parent = nullptr);
    ~CHotKeys() override;

    // Registers the three keys; true when they reach Varo from the whole desktop.
    bool Register();
    void Unregister();
    bool Registered() const { return m_Registered; }
    bool DesktopWide() const { return m_Grab != nullptr; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(int)> m_OnHotKey;
    std::unique_ptr<X11KeyGrab> m_Grab;
    bool m_Registered = false;
};

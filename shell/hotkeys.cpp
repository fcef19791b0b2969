/*
 * Routes the three hot keys to one callback along the path Register chooses. On X11 an X11KeyGrab
 * holds the keys on the root window and a native event filter matches raw key events. Elsewhere an
 * application-wide Qt event filter maps the arrow keys itself. Unregister undoes whichever path
 * was taken, and Register calls it first, so registering twice leaves one filter.
 */
#include "shell/hotkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include "shell/x11_keygrab.h"

CHotKeys::CHotKeys(std::function<void(int id)> onHotKey, QObject* parent)
    : QObject(parent), m_OnHotKey(std::move(onHotKey))
{
}

CHotKeys::~CHotKeys() { Unregister(); }

bool CHotKeys::Register()
{
    Unregister();
    m_Registered = true;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        xcb_connection_t* c = x11->connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (screen) {
            m_Grab = std::make_unique<X11KeyGrab>(c, screen->root);
            // Keys that another program holds stay with it, without a message.
            (void)m_Grab->Grab();
            qApp->installNativeEventFilter(this);
            return true;
        }
    }
    // Without a grab Register still counts as registered but returns false; keys then arrive only
    // through events delivered to this application's widgets.
    if (qApp) qApp->installEventFilter(this);
    return false;
}

void CHotKeys::Unregister()
{
    if (!m_Registered) return;
    m_Registered = false;
    if (m_Grab) {
        m_Grab->Release();
        m_Grab.reset();
        if (qApp) qApp->removeNativeEventFilter(this);
    } else if (qApp) {
        qApp->removeEventFilter(this);
    }
}

bool CHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_Grab || eventType != "xcb_generic_event_t" || !message) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; it is masked off so those count as well.
    const uint8_t type = ev->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    const int id = m_Grab->HotKeyOf(*reinterpret_cast<xcb_key_press_event_t*>(ev));
    if (id == 0) return false;
    // Releases of a grabbed key are also consumed, but only a press fires the callback.
    if (type == XCB_KEY_PRESS && m_OnHotKey) m_OnHotKey(id);
    return true;
}

bool CHotKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    // The plain arrow keys only, of the cursor block or the keypad (not with Shift, Ctrl or
    // Alt); with Num Lock on the keypad's give digits instead.
    if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    int id = 0;
    switch (k->key()) {
    case Qt::Key_Left: id = 1001; break;
    case Qt::Key_Down: id = 1002; break;
    case Qt::Key_Right: id = 1003; break;
    default: return false;
    }
    if (m_OnHotKey) m_OnHotKey(id);
    return true;
}

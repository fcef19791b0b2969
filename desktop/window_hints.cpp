#include "desktop/window_hints.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The program's X connection; null on another platform (offscreen, Wayland).
xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The window a property of 32-bit items names first, or none.
xcb_window_t WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t out = xcb_window_t(XCB_WINDOW_NONE);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        out = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return out;
}

std::string TextProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::string out;
    if (r && r->format == 8)
        out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
}

}  // namespace

Qt::WindowFlags CaptionOnlyFlags(Qt::WindowType type, bool systemMenu)
{
    Qt::WindowFlags f = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (systemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return f;
}

bool OpenboxManagesWindows()
{
    xcb_connection_t* c = X11Connection();
    if (!c) return false;
    struct Seen {
        xcb_connection_t* conn = nullptr;
        xcb_atom_t check = XCB_ATOM_NONE, name = XCB_ATOM_NONE;
        xcb_window_t wm = XCB_WINDOW_NONE;
        bool openbox = false;
    };
    static Seen seen;
    if (seen.conn != c) {
        seen = Seen{c, InternAtom(c, "_NET_SUPPORTING_WM_CHECK"), InternAtom(c, "_NET_WM_NAME"), XCB_WINDOW_NONE, false};
    }
    const xcb_window_t wm = WindowProperty(c, Root(c), seen.check);
    if (wm != seen.wm) {
        seen.wm = wm;
        std::string name = wm ? TextProperty(c, wm, seen.name) : std::string();
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        seen.openbox = name == "openbox";
    }
    return seen.openbox;
}

void TypeForWindowManager(QWidget& w)
{
    const bool toolBar = OpenboxManagesWindows();
    if (w.testAttribute(Qt::WA_X11NetWmWindowTypeToolBar) != toolBar)
        w.setAttribute(Qt::WA_X11NetWmWindowTypeToolBar, toolBar);
    // A tool window would be a utility, which not every window manager frames; named a dialog
    // it would come before the tool bar.
    const bool dialog = !toolBar && w.windowType() == Qt::Tool;
    if (w.testAttribute(Qt::WA_X11NetWmWindowTypeDialog) != dialog)
        w.setAttribute(Qt::WA_X11NetWmWindowTypeDialog, dialog);
}

bool WindowTypeOnShow::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Show && o->isWidgetType() && !e->spontaneous())
        TypeForWindowManager(*static_cast<QWidget*>(o));
    return false;
}

void OfferCaptionOnly(QWidget& w, Qt::WindowType type, bool systemMenu, Qt::WindowFlags extra)
{
    w.setWindowFlags(CaptionOnlyFlags(type, systemMenu) | extra);
    w.installEventFilter(new WindowTypeOnShow(&w));
}

namespace {

uint32_t g_LastInputTime = 0;

// X server times wrap after 49 days: the later of two is the one less than half the range
// ahead.
bool Later(uint32_t a, uint32_t b) { return b == 0 || int32_t(a - b) > 0; }

void SeenInput(uint32_t time)
{
    if (time != 0 && Later(time, g_LastInputTime)) g_LastInputTime = time;
}

// Keys come as core events; Qt takes the buttons (and touches) through XInput 2, whose device
// events carry their time at the same place.
class OperatorInputFilter : public QAbstractNativeEventFilter {
public:
    explicit OperatorInputFilter(xcb_connection_t* c)
    {
        const char name[] = "XInputExtension";
        xcb_query_extension_reply_t* r =
            xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(sizeof name - 1), name), nullptr);
        if (r && r->present) xinput_ = r->major_opcode;
        std::free(r);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        switch (e->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: SeenInput(reinterpret_cast<const xcb_key_press_event_t*>(e)->time); break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: SeenInput(reinterpret_cast<const xcb_button_press_event_t*>(e)->time); break;
        case XCB_GE_GENERIC: {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
            if (xinput_ == 0 || ge->extension != xinput_) break;
            // XI_KeyPress, XI_KeyRelease, XI_ButtonPress, XI_ButtonRelease; XI_TouchBegin, XI_TouchEnd.
            const uint16_t kind = ge->event_type;
            if ((kind >= 2 && kind <= 5) || kind == 18 || kind == 20) {
                uint32_t time = 0;
                std::memcpy(&time, reinterpret_cast<const char*>(ge) + 12, sizeof time);
                SeenInput(time);
            }
            break;
        }
        default: break;
        }
        return false;
    }

private:
    uint8_t xinput_ = 0;
};

}  // namespace

void TrackOperatorInput()
{
    static bool installed = false;
    xcb_connection_t* c = X11Connection();
    if (installed || !c || !qGuiApp) return;
    installed = true;
    qGuiApp->installNativeEventFilter(new OperatorInputFilter(c));
}

bool OnX11() { return X11Connection() != nullptr; }

bool MoveFrameTo(QWidget& w, const QPoint& topLeft)
{
    xcb_connection_t* c = X11Connection();
    const xcb_atom_t moveResize = c ? InternAtom(c, "_NET_MOVERESIZE_WINDOW") : xcb_atom_t(XCB_ATOM_NONE);
    if (moveResize == XCB_ATOM_NONE || !w.windowHandle()) return false;
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(w.winId());
    ev.type = moveResize;
    // North-west gravity (the frame's corner), x and y given, from an application.
    ev.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (1u << 12);
    ev.data.data32[1] = uint32_t(topLeft.x());
    ev.data.data32[2] = uint32_t(topLeft.y());
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return true;
}

bool WindowManagerFrame(const QWidget& w, QMargins& frame)
{
    xcb_connection_t* c = X11Connection();
    if (!c || !w.windowHandle()) return false;
    const xcb_atom_t extents = InternAtom(c, "_NET_FRAME_EXTENTS");
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w.winId()), extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    bool named = false;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));  // left, right, top, bottom
        frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
        named = true;
    }
    std::free(r);
    return named;
}

void RequestActivation(QWidget& w)
{
    xcb_connection_t* c = X11Connection();
    const xcb_atom_t active = c ? InternAtom(c, "_NET_ACTIVE_WINDOW") : xcb_atom_t(XCB_ATOM_NONE);
    if (active == XCB_ATOM_NONE || !w.windowHandle()) {
        w.activateWindow();
        return;
    }
    // Qt's own request goes with the time of the last event of any kind and names the window
    // that had the focus, often one already unmapped.
    QWindow* focus = QGuiApplication::focusWindow();
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(w.winId());
    ev.type = active;
    ev.data.data32[0] = 1;  // from an application
    ev.data.data32[1] = g_LastInputTime;
    ev.data.data32[2] = focus && focus->isVisible() ? xcb_window_t(focus->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

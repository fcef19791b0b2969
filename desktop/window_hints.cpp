#include "desktop/window_hints.h"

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

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name, bool onlyIfExists = false)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The window a property of 32-bit items names first, or none; none too where w is gone (the
// error is taken here, not left to Qt's handler).
xcb_window_t WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), &error);
    xcb_window_t out = xcb_window_t(XCB_WINDOW_NONE);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        out = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    std::free(error);
    return out;
}

// The window the running window manager names itself by: the one the root's
// _NET_SUPPORTING_WM_CHECK names, which names itself the same way. None where no window manager
// of the desktop rules runs, or where the one that set the root's property is gone.
xcb_window_t SupportingWmWindow(xcb_connection_t* c, xcb_atom_t check)
{
    const xcb_window_t wm = WindowProperty(c, Root(c), check);
    return wm != XCB_WINDOW_NONE && WindowProperty(c, wm, check) == wm ? wm : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether the running window manager lists the request or property `name` among those it
// supports (_NET_SUPPORTED on the root). A window manager without the desktop rules (twm) or
// none at all answers no request: the program then does it itself.
bool WindowManagerSupports(xcb_connection_t* c, const char* name)
{
    if (SupportingWmWindow(c, InternAtom(c, "_NET_SUPPORTING_WM_CHECK")) == XCB_WINDOW_NONE) return false;
    // An atom nobody made cannot be listed.
    const xcb_atom_t wanted = InternAtom(c, name, true);
    if (wanted == XCB_ATOM_NONE) return false;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, Root(c), InternAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool listed = false;
    if (r && r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n && !listed; ++i) listed = atoms[i] == wanted;
    }
    std::free(r);
    return listed;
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
    const xcb_window_t wm = SupportingWmWindow(c, seen.check);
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

bool OnX11() { return X11Connection() != nullptr; }

bool MoveFrameTo(QWidget& w, const QPoint& topLeft)
{
    xcb_connection_t* c = X11Connection();
    if (!c || !w.windowHandle() || !WindowManagerSupports(c, "_NET_MOVERESIZE_WINDOW")) return false;
    const xcb_atom_t moveResize = InternAtom(c, "_NET_MOVERESIZE_WINDOW");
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

bool WindowManagerNamesFrames()
{
    xcb_connection_t* c = X11Connection();
    return c && WindowManagerSupports(c, "_NET_FRAME_EXTENTS");
}

bool WindowManagerActivates()
{
    xcb_connection_t* c = X11Connection();
    return c && WindowManagerSupports(c, "_NET_ACTIVE_WINDOW");
}

void RequestActivation(QWidget& w)
{
    xcb_connection_t* c = X11Connection();
    if (!c || !w.windowHandle()) {
        w.activateWindow();
        return;
    }
    const auto window = xcb_window_t(w.winId());
    if (!WindowManagerActivates()) {
        // Nobody to ask: Qt's own, and the focus set with the server's time now. Qt's goes with
        // the time of its last event, which the server ignores once another client set the
        // focus later (twm, as the pointer crossed a window).
        w.activateWindow();
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
        std::free(error);  // unmapped meanwhile: nothing to focus
        return;
    }
    // Qt's own request goes with the time of the last event of any kind and names the window
    // that had the focus, often one already unmapped.
    QWindow* focus = QGuiApplication::focusWindow();
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = InternAtom(c, "_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 1;  // from an application
    // No time: xfwm4 takes the focus it gave the main window when the dialog went for the
    // operator's newer action and refuses a request with the time of the key that closed it;
    // without one it takes the request as made now.
    ev.data.data32[1] = XCB_CURRENT_TIME;
    ev.data.data32[2] = focus && focus->isVisible() ? xcb_window_t(focus->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

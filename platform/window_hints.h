#pragma once
// Dialogs and small fixed windows (the dual-peak selector, the mode dialog, the launchers'
// splash) offer their caption and, where they have one, the window menu with its close box:
// never a minimise or maximise button. Header only: it needs Qt Widgets and xcb, which
// platform/ does not link.
#include <QGuiApplication>
#include <QObject>
#include <QEvent>
#include <QWidget>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// The window's flags: type plus caption, and the window menu and close box when systemMenu.
inline Qt::WindowFlags CaptionOnlyFlags(Qt::WindowType type, bool systemMenu)
{
    Qt::WindowFlags f = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (systemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return f;
}

// The program's X connection; null on another platform (offscreen, Wayland).
inline xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

namespace window_hints_detail {

// The window a property of 32-bit items names first, or none.
inline xcb_window_t WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t out = xcb_window_t(XCB_WINDOW_NONE);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        out = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return out;
}

inline std::string TextProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::string out;
    if (r && r->format == 8)
        out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
}

}  // namespace window_hints_detail

// Whether the window manager running now is openbox: the name on the window that the root's
// _NET_SUPPORTING_WM_CHECK names. A window manager can be replaced while the program runs, so
// it is asked each time; the name is read again only when that window changed.
inline bool OpenboxManagesWindows()
{
    using namespace window_hints_detail;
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
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t wm = WindowProperty(c, root, seen.check);
    if (wm != seen.wm) {
        seen.wm = wm;
        std::string name = wm ? TextProperty(c, wm, seen.name) : std::string();
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        seen.openbox = name == "openbox";
    }
    return seen.openbox;
}

// The window type a dialog or small window takes, set before each mapping: a dialog, which the
// window managers that honour the Motif hints frame with caption and close only. Openbox
// ignores the hints and gives every dialog minimise (which takes the whole program with it),
// but none to a tool bar: there the window is typed as one, the dialog type listed after it.
inline void TypeForWindowManager(QWidget& w)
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

// Types its window for the running window manager each time it is about to be mapped.
class WindowTypeOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType() && !e->spontaneous())
            TypeForWindowManager(*static_cast<QWidget*>(o));
        return false;
    }
};

// Sets those flags, and the window type at each showing (the programs without the dialog
// filter of the shell, the launchers, need it too).
inline void OfferCaptionOnly(QWidget& w, Qt::WindowType type, bool systemMenu,
                             Qt::WindowFlags extra = {})
{
    w.setWindowFlags(CaptionOnlyFlags(type, systemMenu) | extra);
    w.installEventFilter(new WindowTypeOnShow(&w));
}

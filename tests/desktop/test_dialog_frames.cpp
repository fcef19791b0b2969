// Every dialog and message box on a real X server under a window manager: openbox, which goes
// by the window type and ignores the Motif hints, metacity, which follows GNOME's rules and
// the hints, xfwm4 and KWin, which prevent focus stealing (KWin frames a window only once it
// is mapped), twm, which takes none of the desktop requests and names neither itself nor its
// frames, and none at all (a bare X session). Its allowed actions hold neither minimise nor
// maximise (the main window keeps both), a dialog with a caption keeps it (the frame's top)
// and can be moved, a captionless one has none; it is focused when it comes up, stays above
// the main window, its frame lies inside the screen's work area, a modal one opens centred
// over its owner, and once it closes the focus is back on the window that opened it. Under
// twm and without a window manager, which tell nothing of actions and captions, the focus,
// the stacking and the places are looked at. The program's arguments name the screen and the
// window manager (--screen=1024x768 --wm=metacity, or openbox, xfwm4, kwin, twm, none); with
// VARO_DIALOG_SHOTS=<folder> each dialog's frame is saved there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>

#include <array>
#include <csignal>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "instrument/search.h"
#include "instrument/ui/settings_dialog.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "platform/prompts.h"
#include "platform/qt_timers.h"
#include "results/eval_commands.h"
#include "results/install.h"
#include "results/ui/datafile_ui.h"
#include "results/ui/dialogs.h"
#include "results/ui/regress_dialog.h"
#include "results/ui/series_dialog.h"
#include "results/ui/statistics_dialogs.h"
#include "shell/about_dialog.h"
#include "shell/app.h"
#include "shell/confirm_dialog.h"
#include "shell/debug_dialog_hook.h"
#include "shell/dialog_frames.h"
#include "shell/dual_peak_bar.h"
#include "shell/file_dialog.h"
#include "shell/fonts.h"
#include "shell/mainframe.h"
#include "shell/mode_dialog.h"
#include "shell/plot_init.h"
#include "shell/print_view.h"
#include "shell/shell_hooks.h"
#include "shell/startup_env.h"

namespace {

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

pid_t Spawn(const std::vector<std::string>& args, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Gone with the test, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd) close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

std::string g_Wm = "openbox";

// The program that runs a window manager: KWin's X11 one is kwin_x11.
std::string WmProgram(const std::string& wm) { return wm == "kwin" ? "kwin_x11" : wm; }

// Xfwm4 and KWin keep their settings on the session bus.
bool NeedsSessionBus(const std::string& wm) { return wm == "xfwm4" || wm == "kwin"; }

// Twm, and no window manager at all: nothing that follows the desktop rules, so nothing names
// a window's allowed actions, the active window or the stacking.
bool FollowsDesktopRules(const std::string& wm) { return wm != "twm" && wm != "none"; }

// Xvfb on the first free display with one screen of the given size, and the window manager on
// it with its stock configuration.
class Desktop {
public:
    Desktop(const std::string& screen, const std::string& wm)
    {
        if (!OnPath("Xvfb") || !Installed(wm.c_str())) return;
        if (NeedsSessionBus(wm) && !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                       screen + "x24"},
                      fds[1]);
        close(fds[1]);
        char buf[32] = {};
        ssize_t got = 0, n = 0;
        while (got < ssize_t(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - size_t(got))) > 0) {
            got += n;
            if (buf[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got <= 0) return;
        display_ = ":" + std::string(buf, size_t(got - (buf[got - 1] == '\n' ? 1 : 0)));
        setenv("DISPLAY", display_.c_str(), 1);
        // The stock configuration, not the user's; nothing of it left behind.
        home_ = std::filesystem::temp_directory_path() / ("varo-" + wm + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(home_);
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        setenv("XDG_CACHE_HOME", home_.c_str(), 1);
        wm_ = wm == "none" ? 0 : StartWm(wm);
    }
    ~Desktop()
    {
        Stop(taker_);
        Stop(wm_);
        Stop(xvfb_);
        std::error_code ec;
        if (!home_.empty()) std::filesystem::remove_all(home_, ec);
    }
    // The display is up with its window manager, or with none where none was asked for.
    bool Started() const { return wm_ >= 0; }
    // Another window manager takes over the display (the first one ends).
    void Replace(const std::string& wm) { taker_ = StartWm(wm); }
    static bool Installed(const char* wm)
    {
        return std::strcmp(wm, "none") == 0 || OnPath(WmProgram(wm).c_str());
    }
    const std::string& Display() const { return display_; }

private:
    pid_t StartWm(const std::string& wm) const
    {
        // No accessibility bridge, which would want a bus of its own.
        setenv("NO_AT_BRIDGE", "1", 1);
        if (wm == "metacity") {
            // Without a session bus: its settings in memory.
            setenv("GSETTINGS_BACKEND", "memory", 1);
            return Spawn({"metacity", "--replace", "--sm-disable"});
        }
        if (wm == "xfwm4") return Spawn({"xfwm4", "--replace", "--compositor=off", "--sm-client-disable"});
        if (wm == "kwin") {
            // A Qt program itself: on this display, not offscreen as the test's environment says.
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            return Spawn({"kwin_x11", "--replace"});
        }
        // Twm reads the user's ~/.twmrc, else the system's: the test's empty home leaves it the
        // system's.
        if (wm == "twm") return Spawn({"env", "HOME=" + std::string(home_.c_str()), "twm"});
        return Spawn({wm, "--replace", "--sm-disable"});
    }

    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    pid_t taker_ = -1;
    std::string display_;
    std::filesystem::path home_;
};

// What the X server holds of a window: read through a connection of the test's own.
class X {
public:
    explicit X(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr))
    {
        if (!xcb_connection_has_error(conn_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    ~X() { xcb_disconnect(conn_); }
    bool Ok() const { return root_ != 0; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    // A property of 32-bit items; empty when the window has none.
    std::vector<uint32_t> Property(xcb_window_t w, const char* name)
    {
        std::vector<uint32_t> out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }
    std::string Text(xcb_window_t w, const char* name)
    {
        std::string out;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (r && r->format == 8)
            out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        std::free(r);
        return out;
    }
    // The name the running window manager gives itself.
    std::string WindowManager()
    {
        const std::vector<uint32_t> check = Property(root_, "_NET_SUPPORTING_WM_CHECK");
        return check.empty() ? std::string() : Text(check[0], "_NET_WM_NAME");
    }
    // The window itself on the screen, without the frame.
    QRect Inside(xcb_window_t w)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr);
        QRect inside;
        if (g && t) inside = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return inside;
    }
    // The window manager's frame window around w: its ancestor just below the root.
    xcb_window_t TopAncestor(xcb_window_t w)
    {
        for (;;) {
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
            if (!t) return w;
            const xcb_window_t parent = t->parent;
            std::free(t);
            if (parent == root_ || parent == XCB_WINDOW_NONE) return w;
            w = parent;
        }
    }
    // The window's frame on the screen: the window itself with the frame extents around it,
    // or where the window manager names none (twm, or none runs), its frame window. Twm puts
    // that window's inside where a frame is asked to be and draws its border around it (as
    // Qt's own move of a frame finds it too): the frame is the inside of the border.
    QRect Frame(xcb_window_t w)
    {
        QRect inside = Inside(w);
        const std::vector<uint32_t> e = Property(w, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
        if (e.size() == 4) inside.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        else if (!NamesItself()) inside = InsideBorder(TopAncestor(w));
        return inside;
    }
    // Whether the running window manager names itself on the root (one that follows the
    // desktop rules does), by a window that is still there.
    bool NamesItself()
    {
        const std::vector<uint32_t> check = Property(root_, "_NET_SUPPORTING_WM_CHECK");
        return !check.empty() && Property(check[0], "_NET_SUPPORTING_WM_CHECK") == check;
    }
    // What a window manager that followed the desktop rules leaves on the root once it is gone:
    // its name for a window no longer there, the requests it took. Taken off by Forget().
    void LeaveGoneWindowManager()
    {
        const xcb_window_t gone = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, gone, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, gone, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                            32, 1, &gone);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                            32, 1, &gone);
        const xcb_atom_t took[] = {Atom("_NET_SUPPORTED"), Atom("_NET_SUPPORTING_WM_CHECK"),
                                   Atom("_NET_ACTIVE_WINDOW"), Atom("_NET_MOVERESIZE_WINDOW"),
                                   Atom("_NET_FRAME_EXTENTS")};
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32,
                            uint32_t(std::size(took)), took);
        xcb_destroy_window(conn_, gone);
        xcb_flush(conn_);
    }
    void Forget()
    {
        xcb_delete_property(conn_, root_, Atom("_NET_SUPPORTING_WM_CHECK"));
        xcb_delete_property(conn_, root_, Atom("_NET_SUPPORTED"));
        xcb_flush(conn_);
    }
    // Whether a client of the server takes the root's mapping requests: a window manager runs.
    bool Redirected()
    {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, root_), nullptr);
        const bool redirected = a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
        std::free(a);
        return redirected;
    }
    bool Viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    // The screen less the panels; KWin names none while it has no panel: the whole screen.
    QRect WorkArea()
    {
        const std::vector<uint32_t> a = Property(root_, "_NET_WORKAREA");
        return a.size() >= 4 ? QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3])) : Inside(root_);
    }
    // The active window as the window manager names it, or where it names none, the window
    // with the keyboard's focus.
    bool Active(xcb_window_t w)
    {
        if (!NamesItself()) return InputFocus() == w;
        const std::vector<uint32_t> a = Property(root_, "_NET_ACTIVE_WINDOW");
        return !a.empty() && a[0] == w;
    }
    xcb_window_t InputFocus()
    {
        xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
        const xcb_window_t focus = f ? f->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(f);
        return focus;
    }
    // Whether a lies above b in the window manager's stacking order, or where it names none,
    // a's frame window above b's among the root's children.
    bool Above(xcb_window_t a, xcb_window_t b)
    {
        std::vector<uint32_t> order = Property(root_, "_NET_CLIENT_LIST_STACKING");  // bottom first
        if (!NamesItself()) {
            order = Children(root_);
            a = TopAncestor(a);
            b = TopAncestor(b);
        }
        int ia = -1, ib = -1;
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i] == a) ia = int(i);
            if (order[i] == b) ib = int(i);
        }
        return ia >= 0 && ib >= 0 && ia > ib;
    }
    // Tells w, as a window manager does in a synthetic ConfigureNotify, that it lies at `at`.
    void TellGeometry(xcb_window_t w, const QRect& at)
    {
        xcb_configure_notify_event_t ev = {};
        ev.response_type = XCB_CONFIGURE_NOTIFY;
        ev.event = w;
        ev.window = w;
        ev.x = int16_t(at.x());
        ev.y = int16_t(at.y());
        ev.width = uint16_t(at.width());
        ev.height = uint16_t(at.height());
        xcb_send_event(conn_, 0, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
        xcb_flush(conn_);
    }
    // Takes the root's requests to map and configure its children, as a window manager does,
    // or gives them back: only where none runs.
    bool Redirect(bool on)
    {
        const uint32_t mask = on ? uint32_t(XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) : 0u;
        xcb_generic_error_t* e =
            xcb_request_check(conn_, xcb_change_window_attributes_checked(conn_, root_, XCB_CW_EVENT_MASK, &mask));
        std::free(e);
        return e == nullptr;
    }
    // Does what was asked of the root's children so far, in order; true where w was mapped.
    bool Grant(xcb_window_t w)
    {
        bool mapped = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CONFIGURE_REQUEST) {
                const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
                // The values the request holds, in the order of their mask bits.
                const uint32_t all[] = {uint32_t(r->x),     uint32_t(r->y),      r->width,     r->height,
                                        r->border_width,    r->sibling,          r->stack_mode};
                std::vector<uint32_t> values;
                for (int bit = 0; bit < 7; ++bit)
                    if (r->value_mask & (1u << bit)) values.push_back(all[bit]);
                xcb_configure_window(conn_, r->window, r->value_mask, values.data());
            } else if (type == XCB_MAP_REQUEST) {
                const auto* r = reinterpret_cast<xcb_map_request_event_t*>(e);
                xcb_map_window(conn_, r->window);
                mapped = mapped || r->window == w;
            }
            std::free(e);
        }
        xcb_flush(conn_);
        return mapped;
    }
    void PointerTo(const QPoint& p)
    {
        xcb_warp_pointer(conn_, XCB_WINDOW_NONE, root_, 0, 0, 0, 0, int16_t(p.x()), int16_t(p.y()));
        xcb_flush(conn_);
    }
    // Activates w as a pager does for the user (raised, and focused or its modal dialog);
    // where no window manager takes the request, the focus is put there as a click to focus
    // would.
    void Activate(xcb_window_t w)
    {
        if (!NamesItself()) {
            xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, w, ServerTime());
            xcb_flush(conn_);
            return;
        }
        SendToRoot(w, "_NET_ACTIVE_WINDOW", {2, ServerTime(), 0, 0, 0});
        Sync([&] { return Active(w); });
    }
    // Maximises or restores w as its caption's button does.
    void Maximize(xcb_window_t w, bool on)
    {
        SendToRoot(w, "_NET_WM_STATE",
                   {on ? 1u : 0u, Atom("_NET_WM_STATE_MAXIMIZED_VERT"), Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 1, 0});
    }

private:
    // A child of the root on the screen, inside its border.
    QRect InsideBorder(xcb_window_t w)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        QRect inside;
        if (g) inside = QRect(g->x + g->border_width, g->y + g->border_width, g->width, g->height);
        std::free(g);
        return inside;
    }
    // The children of w, the lowest first.
    std::vector<uint32_t> Children(xcb_window_t w)
    {
        std::vector<uint32_t> out;
        if (xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr)) {
            const xcb_window_t* c = xcb_query_tree_children(t);
            out.assign(c, c + xcb_query_tree_children_length(t));
            std::free(t);
        }
        return out;
    }
    void SendToRoot(xcb_window_t w, const char* type, const std::array<uint32_t, 5>& data)
    {
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = Atom(type);
        for (size_t i = 0; i < data.size(); ++i) ev.data.data32[i] = data[i];
        xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(conn_);
    }
    // The server's time now, as a user's click would carry it: the time of a property change.
    uint32_t ServerTime()
    {
        const xcb_window_t probe = xcb_generate_id(conn_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(conn_, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(conn_);
        uint32_t time = XCB_CURRENT_TIME;
        while (xcb_generic_event_t* e = xcb_wait_for_event(conn_)) {
            const bool found = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                               reinterpret_cast<xcb_property_notify_event_t*>(e)->window == probe;
            if (found) time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
            std::free(e);
            if (found) break;
        }
        xcb_destroy_window(conn_, probe);
        xcb_flush(conn_);
        return time;
    }
    // Returns once the window manager has handled every message sent before: it answers a
    // frame-extents request on a window of ours in the order it reads them. One that does not
    // support the request (KWin) is given half a second, or until the message's effect, done(),
    // is seen.
    void Sync(const std::function<bool()>& done)
    {
        const xcb_atom_t request = Atom("_NET_REQUEST_FRAME_EXTENTS");
        bool answers = false;
        for (uint32_t a : Property(root_, "_NET_SUPPORTED")) answers = answers || a == request;
        const xcb_window_t probe = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        SendToRoot(probe, "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
        QDeadlineTimer deadline(answers ? 5000 : 500);
        while (Property(probe, "_NET_FRAME_EXTENTS").empty() && !done() && !deadline.hasExpired()) usleep(2000);
        xcb_destroy_window(conn_, probe);
        xcb_flush(conn_);
    }

public:

private:
    xcb_connection_t* conn_;
    xcb_window_t root_ = 0;
};

Desktop* g_Desktop = nullptr;

// Presses a key as the operator does: through the X server (xdotool's XTEST), so that the
// program gets it with the server's time, as it gets a real key. False without xdotool.
bool PressKey(const char* key)
{
    if (!OnPath("xdotool")) return false;
    const pid_t pid = Spawn({"xdotool", "key", key});
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
std::string g_Screen = "1280x1024";

// Runs the event loop until done() holds or the window manager had seconds enough.
bool WaitFor(const std::function<bool()>& done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
    return true;
}

std::set<QWidget*> VisibleWindows()
{
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.insert(w);
    return out;
}

class DialogFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!g_Desktop || !g_Desktop->Started()) return;
        x_ = new X(g_Desktop->Display());
        dir_ = new QDir(QDir::temp().filePath(QStringLiteral("varo-frames-%1").arg(getpid())));
        dir_->mkpath(QStringLiteral("."));
        g_AppDir = dir_->path().toStdString();
        prompts_ = new QtPromptService;
        SetPrompts(prompts_);
        timers_ = new QtTimerService;
        SetTimers(timers_);
        InstallDebugDialogHook();
        InstallResults();
        frame_ = new CMainFrame;
        if (!frame_->OnCreateClient()) return;
        for (auto& wire : g_ShellHooks.frameCreated)
            if (wire) wire(*frame_);
        frame_->InitialUpdatePanes();
        if (QScreen* screen = frame_->screen()) frame_->setGeometry(screen->availableGeometry());
        frame_->showMaximized();
        // Twm gives the focus to the window the pointer enters. The pointer rests in the main
        // window's corner, where only a dialog as large as the screen comes: the focus a
        // closing dialog leaves is the program's doing, not the pointer's.
        if (g_Wm == "twm" && WaitFor([] { return frame_->windowHandle()->isExposed(); })) {
            const QRect main = x_->Inside(xcb_window_t(frame_->winId()));
            x_->PointerTo(main.bottomLeft() + QPoint(10, -10));
        }
    }
    static void TearDownTestSuite()
    {
        delete frame_;
        frame_ = nullptr;
        SetPrompts(nullptr);
        delete prompts_;
        SetTimers(nullptr);
        delete timers_;
        delete x_;
        x_ = nullptr;
        if (dir_) dir_->removeRecursively();
        delete dir_;
    }
    void SetUp() override
    {
        if (!g_Desktop || !g_Desktop->Started())
            GTEST_SKIP() << "Xvfb and " << g_Wm << " are needed (scripts/deps.sh --test installs them)";
        ASSERT_TRUE(x_ && x_->Ok());
        ASSERT_TRUE(frame_ && frame_->isVisible());
    }

    struct Seen {
        bool managed = false;
        std::vector<uint32_t> actions;
        std::vector<uint32_t> motif;    // flags, functions, decorations, ...
        std::vector<uint32_t> extents;  // left, right, top, bottom
        QRect frame;
        QRect inside;
        QRect work;
        bool focused = false;      // active once it is up
        bool aboveParent = false;  // still above the main window once that is activated
        bool resizable = false;
    };

    // What the window manager made of the window, once it manages it and its frame settled.
    static Seen Look(QWidget* w, const std::string& name)
    {
        Seen s;
        const auto id = xcb_window_t(w->winId());
        // Metacity sets no frame extents on a window it does not frame.
        const bool framed = !(w->windowFlags() & Qt::FramelessWindowHint);
        const bool rules = FollowsDesktopRules(g_Wm);
        s.managed = WaitFor([&] {
            // Twm names nothing; it frames every window it maps.
            const bool managed = rules ? !x_->Property(id, "_NET_WM_ALLOWED_ACTIONS").empty() &&
                                             (!framed || !x_->Property(id, "_NET_FRAME_EXTENTS").empty())
                                       : x_->Viewable(id) && (g_Wm == "none" || x_->TopAncestor(id) != id);
            return managed && w->windowHandle() && w->windowHandle()->isExposed();
        });
        s.work = x_->WorkArea();
        // A fit or a place that follows the real frame moves the window once more: it is
        // looked at once it has stayed where it is for a while.
        QRect last = x_->Frame(id);
        QDeadlineTimer still(300);
        WaitFor([&] {
            const QRect now = x_->Frame(id);
            if (now != last) {
                last = now;
                still.setRemainingTime(300);
            }
            return still.hasExpired() && s.work.contains(now);
        }, 3000);
        s.actions = x_->Property(id, "_NET_WM_ALLOWED_ACTIONS");
        s.motif = x_->Property(id, "_MOTIF_WM_HINTS");
        s.extents = x_->Property(id, "_NET_FRAME_EXTENTS");
        if (s.extents.empty() && !framed) s.extents.assign(4, 0);
        s.frame = x_->Frame(id);
        s.inside = x_->Inside(id);
        if (!rules)
            s.extents = {uint32_t(s.inside.left() - s.frame.left()), uint32_t(s.frame.right() - s.inside.right()),
                         uint32_t(s.inside.top() - s.frame.top()), uint32_t(s.frame.bottom() - s.inside.bottom())};
        s.resizable = w->minimumSize() != w->maximumSize();
        s.focused = WaitFor([&] { return x_->Active(id); }, 3000);
        if (const char* shots = std::getenv("VARO_DIALOG_SHOTS")) {
            // The frame window itself: a grab of the root shows new windows black under Xvfb.
            WaitFor([] { return false; }, 300);  // let it paint: only the picture waits on it
            w->screen()
                ->grabWindow(x_->TopAncestor(id))
                .save(QStringLiteral("%1/%2-%3-%4.png").arg(shots, g_Wm.c_str(), g_Screen.c_str(), name.c_str()));
        }
        if (w != frame_) {
            // Without a window manager that raises a window it activates, it is seen in front.
            if (rules) x_->Activate(xcb_window_t(frame_->winId()));
            s.aboveParent = x_->Above(id, xcb_window_t(frame_->winId()));
        }
        return s;
    }

    bool Allows(const Seen& s, const char* action) const
    {
        const xcb_atom_t a = x_->Atom(action);
        for (uint32_t v : s.actions)
            if (v == a) return true;
        return false;
    }

    // Where a window is to open: centred over its owner as Qt places it, or where the program
    // puts it (beside a pane, on the desktop's centre).
    enum Place { kOverOwner, kProgram };

    struct Case {
        Case(const char* n, std::function<void()> o) : name(n), open(std::move(o)) {}
        Case& ClosedBy(std::function<void(QWidget*)> f) { close = std::move(f); return *this; }
        Case& NoCaption() { caption = false; return *this; }
        Case& NoCloseBox() { closeBox = false; return *this; }
        Case& PlacedByProgram() { place = kProgram; return *this; }
        Case& Looking(std::function<bool(QWidget*)> f) { pick = std::move(f); return *this; }
        Case& OpenedFrom(std::function<QWidget*()> f) { opener = std::move(f); return *this; }
        // Closed by the operator's Esc, not by the program.
        Case& ClosedByEsc()
        {
            close = [](QWidget* w) {
                if (PressKey("Escape")) return;
                if (auto* d = qobject_cast<QDialog*>(w)) d->done(QDialog::Rejected);
            };
            return *this;
        }

        const char* name;
        std::function<void()> open;           // returns once the dialog is closed, or at once if modeless
        std::function<void(QWidget*)> close;  // empty: rejected
        bool caption = true;                  // its template has one
        bool closeBox = true;                 // its template has a system menu
        Place place = kOverOwner;
        std::function<bool(QWidget*)> pick;   // the window to look at; empty: the first new one
        std::function<QWidget*()> opener;     // the owner that gets the focus back; empty: the main window
    };

    // Opens the dialog, looks at the window it brings up, closes it and sees where the focus
    // goes.
    void Check(const Case& c)
    {
        SCOPED_TRACE(c.name);
        const std::set<QWidget*> before = VisibleWindows();
        QPointer<QWidget> dialog;
        QPointer<QWidget> opener;
        bool looked = false;
        bool refocused = false;
        bool focusBack = false;
        Seen seen;
        QRect owner;       // the owner's window on the screen, without its frame
        std::string wentTo;
        auto look = std::make_shared<std::function<void()>>();
        *look = [&, weak = std::weak_ptr<std::function<void()>>(look)] {
            const auto self = weak.lock();
            if (!self) return;  // the check is over
            for (QWidget* w : VisibleWindows())
                if (!before.count(w) && (!c.pick || c.pick(w))) dialog = w;
            if (!dialog) {
                QTimer::singleShot(10, *self);
                return;
            }
            opener = c.opener ? c.opener() : frame_;
            seen = Look(dialog, c.name);
            if (opener) owner = x_->Inside(xcb_window_t(opener->winId()));
            looked = true;
            // Closed while it has the focus, as the operator closes it.
            const auto id = xcb_window_t(dialog->winId());
            x_->Activate(id);
            refocused = WaitFor([&] { return x_->Active(id) && QApplication::activeWindow() == dialog; });
            if (c.close) c.close(dialog);
            else if (auto* d = qobject_cast<QDialog*>(dialog.data())) d->done(QDialog::Rejected);
            if (opener) {
                const auto back = xcb_window_t(opener->winId());
                // The program's own idea too: the next dialog it opens takes its active window
                // for owner.
                focusBack = WaitFor([&] { return x_->Active(back) && QApplication::activeWindow() == opener; });
                const std::vector<uint32_t> a = x_->Property(x_->Root(), "_NET_ACTIVE_WINDOW");
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (!a.empty() && xcb_window_t(w->winId()) == a[0]) wentTo = w->windowTitle().toStdString();
            }
        };
        QTimer::singleShot(0, *look);
        c.open();
        const bool up = WaitFor([&] { return looked; }, 10000);
        look.reset();
        ASSERT_TRUE(up) << "no window came up";
        WaitFor([&] { return !dialog || !dialog->isVisible(); });

        EXPECT_TRUE(seen.managed);
        // Twm decorates every window alike and names no actions; without a window manager
        // there is no frame.
        if (FollowsDesktopRules(g_Wm)) {
            // KWin offers minimise for every window and maximise for every one that can be
            // resized, whatever the hints say: that desktop's own rule.
            if (g_Wm != "kwin") {
                EXPECT_FALSE(Allows(seen, "_NET_WM_ACTION_MINIMIZE"));
            }
            if (g_Wm != "kwin" || !seen.resizable) {
                EXPECT_FALSE(Allows(seen, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
                EXPECT_FALSE(Allows(seen, "_NET_WM_ACTION_MAXIMIZE_VERT"));
            }
            // A caption is a frame's top, and the window can be dragged by it.
            ASSERT_EQ(seen.extents.size(), 4u);
            if (c.caption) {
                EXPECT_GT(seen.extents[2], 0u) << "no caption";
                EXPECT_TRUE(Allows(seen, "_NET_WM_ACTION_MOVE"));
            } else {
                EXPECT_EQ(seen.extents[2], 0u) << "a caption where its template has none";
            }
            if (c.closeBox) {
                EXPECT_TRUE(Allows(seen, "_NET_WM_ACTION_CLOSE"));
            }
        }
        // Typed so, a dialog is still focused when it comes up and kept above its parent.
        EXPECT_TRUE(seen.focused);
        EXPECT_TRUE(seen.aboveParent);
        // The Motif hints: where the functions are listed, neither minimise (8) nor maximise
        // (16), nor close (32) without a window menu; no such buttons among the decorations
        // (32, 64), and a title (8) where the template has a caption.
        ASSERT_GE(seen.motif.size(), 3u);
        if (seen.motif[0] & 1) {
            EXPECT_EQ(seen.motif[1] & 24u, 0u) << seen.motif[1];
            if (!c.closeBox) {
                EXPECT_EQ(seen.motif[1] & 32u, 0u) << seen.motif[1];
            }
        }
        if (seen.motif[0] & 2) {
            EXPECT_EQ(seen.motif[2] & 96u, 0u) << seen.motif[2];
            EXPECT_EQ(bool(seen.motif[2] & 8u), c.caption) << seen.motif[2];
        }
        EXPECT_TRUE(seen.work.contains(seen.frame))
            << "frame " << seen.frame.x() << "," << seen.frame.y() << " " << seen.frame.width() << "x"
            << seen.frame.height() << " beyond the work area " << seen.work.width() << "x" << seen.work.height();
        if (c.place == kOverOwner) {
            // Its inside centred over the owner's, moved in where the frame would stick out.
            ASSERT_FALSE(owner.isEmpty());
            QRect expected = seen.frame.translated(owner.center() - seen.inside.center());
            if (expected.right() > seen.work.right()) expected.moveRight(seen.work.right());
            if (expected.bottom() > seen.work.bottom()) expected.moveBottom(seen.work.bottom());
            if (expected.left() < seen.work.left()) expected.moveLeft(seen.work.left());
            if (expected.top() < seen.work.top()) expected.moveTop(seen.work.top());
            const QPoint off = seen.frame.topLeft() - expected.topLeft();
            EXPECT_LE(std::abs(off.x()), kPlaceSlack) << "frame at " << seen.frame.x() << "," << seen.frame.y()
                                                      << ", over its owner at " << expected.x() << "," << expected.y();
            EXPECT_LE(std::abs(off.y()), kPlaceSlack) << "frame at " << seen.frame.x() << "," << seen.frame.y()
                                                      << ", over its owner at " << expected.x() << "," << expected.y();
        }
        EXPECT_TRUE(refocused) << "could not be activated again";
        EXPECT_TRUE(focusBack) << "the focus went to \"" << wentTo << "\", not back to its opener";
    }

    // Qt centres a dialog by a frame it guesses before the window manager's is known.
    static constexpr int kPlaceSlack = 6;

    static X* x_;
    static QDir* dir_;
    static QtPromptService* prompts_;
    static QtTimerService* timers_;
    static CMainFrame* frame_;
};

X* DialogFrames::x_ = nullptr;
QDir* DialogFrames::dir_ = nullptr;
QtPromptService* DialogFrames::prompts_ = nullptr;
QtTimerService* DialogFrames::timers_ = nullptr;
CMainFrame* DialogFrames::frame_ = nullptr;

TEST_F(DialogFrames, MainWindowKeepsItsButtons)
{
    if (!FollowsDesktopRules(g_Wm)) GTEST_SKIP() << "no window manager here names a window's buttons";
    const Seen s = Look(frame_, "main");
    ASSERT_TRUE(s.managed);
    EXPECT_TRUE(Allows(s, "_NET_WM_ACTION_MINIMIZE"));
    EXPECT_TRUE(Allows(s, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
}

TEST_F(DialogFrames, TheNamedWindowManagerRuns)
{
    if (!FollowsDesktopRules(g_Wm)) {
        // Twm names itself nowhere: it is seen taking the root's requests, as none is.
        EXPECT_FALSE(x_->NamesItself());
        EXPECT_EQ(x_->Redirected(), g_Wm == "twm");
        return;
    }
    std::string name = x_->WindowManager();
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(name, g_Wm);
}

QWidget* VisibleOf(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(className)) return w;
    return nullptr;
}

// A series entry's value asked from the series dialog, as a double click on its first row does.
void AskSeriesValue()
{
    ToggleSeriesDialog();
    CStandardSeriesDialog* series = OpenSeriesDialog();
    if (!series) return;
    WaitFor([series] { return series->isActiveWindow(); });
    series->OnSeriesDoubleClick(0, 0);
    ToggleSeriesDialog();
}

TEST_F(DialogFrames, FramedPlacedAndFocusedUnderTheWindowManager)
{
    QWidget* owner = frame_;
    auto toggleSeries = [](QWidget*) { ToggleSeriesDialog(); };
    auto toggleSettings = [](QWidget*) { ToggleSettingsDialog(); };
    auto isBox = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
    auto isConcentration = [](QWidget* w) { return qobject_cast<CSetConcentrationDialog*>(w) != nullptr; };
    const Case cases[] = {
        Case("folder-in-use", [] { Prompts().ShowMessage(FolderInUseMessage("/tmp")); }),
        Case("no-port", [] { Prompts().ShowTitledMessage(kNoPortTitle, kMsgNoPort); }),
        Case("export-not-opened", [] { Prompts().ShowInformation("已保存"); }),
        Case("notice", [] { Prompts().ShowNonBlocking("通知"); }),
        // The program's own box, centred on the desktop.
        Case("confirm", [] { (void)Prompts().Confirm("确定？"); }).NoCaption().PlacedByProgram(),
        Case("about", [owner] { CAboutDialog(owner).exec(); }),
        Case("plot-init", [owner] { CPlotInitDialog(owner).exec(); }),
        Case("mode", [owner] { CModeDialog(owner).DoModal(); }),
        Case("series", [] { ToggleSeriesDialog(); }).ClosedBy(toggleSeries).PlacedByProgram(),
        Case("value", [] { double v = 0; (void)AskConcentrationValue(v); }),
        // The validation box over the value dialog it refuses.
        Case("value-refused",
             [] {
                 CSetConcentrationDialog d(DialogOwner());
                 QTimer::singleShot(0, &d, [&d] {
                     WaitFor([&d] { return d.isActiveWindow(); });
                     d.Edit()->setText(QStringLiteral("x"));
                     d.accept();
                     d.reject();
                 });
                 d.exec();
             })
            .Looking(isBox)
            .OpenedFrom([] { return VisibleOf("CSetConcentrationDialog"); }),
        // A series entry's value, asked from the series dialog, which gets the focus back.
        Case("series-value", AskSeriesValue)
            .Looking(isConcentration)
            .OpenedFrom([] { return static_cast<QWidget*>(OpenSeriesDialog()); }),
        Case("derivative", [] { int a = 0, b = 0; (void)AskDerivative(a, b); }),
        Case("preset-name", [] { std::string n; (void)AskPresetName(n); }),
        // Caption, no window menu.
        Case("new-measure", [owner] { CNewMeasureDialog(owner).exec(); }).NoCloseBox(),
        Case("settings", [] { ToggleSettingsDialog(); }).ClosedBy(toggleSettings).PlacedByProgram(),
        Case("print", [owner] { (void)PrintCurveView(owner); }),
        Case("document-save", [owner] { (void)AskDocumentPath(true, owner); }),
        // Qt's own, as the print dialog opens it for its output file.
        Case("qt-file", [owner] { (void)QFileDialog::getSaveFileName(owner); }),
        Case("data-file-save", [] { std::string p; (void)AskDataFilePath(true, p); }),
        Case("debug", [] { g_ShellHooks.openDebugDialog(); }).NoCaption().PlacedByProgram(),
        Case("compare", [owner] { CCompareDialog(owner).exec(); }),
        Case("standard-addition", [owner] { CAddStdDialog(owner).exec(); }),
        Case("regression", [] { RunRegressDialog(); }),
        // The selector beside the curve pane: a caption to move it by, nothing to close it.
        Case("dual-peak", [owner] { (new CDualPeakBar(owner))->Create(); })
            .ClosedBy([](QWidget* w) { delete w; })
            .NoCloseBox()
            .PlacedByProgram(),
    };
    for (const Case& c : cases) Check(c);
}

// The faults of a modal dialog's place and of the focus given back came in one opening of
// three or four: each is opened again and again. A message box and the file dialogs take
// their size only as they are shown; the value box's focus goes back to the series dialog.
TEST_F(DialogFrames, RepeatedOpeningsArePlacedAndFocusedAlike)
{
    auto isConcentration = [](QWidget* w) { return qobject_cast<CSetConcentrationDialog*>(w) != nullptr; };
    const Case cases[] = {
        Case("no-port", [] { Prompts().ShowTitledMessage(kNoPortTitle, kMsgNoPort); }),
        Case("hot-keys-off", [] { Prompts().ShowMessage(kHotKeysOffText); }),
        Case("data-file-open", [] { std::string p; (void)AskDataFilePath(false, p); }),
        Case("data-file-save", [] { std::string p; (void)AskDataFilePath(true, p); }),
        Case("series-value", AskSeriesValue)
            .Looking(isConcentration)
            .OpenedFrom([] { return static_cast<QWidget*>(OpenSeriesDialog()); })
            .ClosedByEsc(),
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        for (const Case& c : cases) Check(c);
    }
}

// A window manager too busy to keep up tells a dialog the size its window was made with, before
// the dialog's own size reached it: the dialog keeps its size and its place over its owner, not
// shrunk to its minimum beside the place it was centred for. The test plays that window
// manager on the bare display, holding the dialog's requests until it told the old size.
TEST_F(DialogFrames, ADialogKeepsItsSizeWhenTheWindowManagerTellsAnOldOne)
{
    if (g_Wm != "none") GTEST_SKIP() << "plays the window manager on a bare display";
    CNewMeasureDialog d(frame_);
    const QSize own = d.sizeHint();
    ASSERT_NE(own, d.minimumSizeHint()) << "its minimum would hide the fault";
    struct Watch : QObject {
        bool told = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            told = told || (e->type() == QEvent::Resize && e->spontaneous());
            return false;
        }
    } watch;
    d.installEventFilter(&watch);
    ASSERT_TRUE(x_->Redirect(true));
    d.show();
    const auto id = xcb_window_t(d.winId());
    // As the window was made, before its layout was known: Qt's 100 x 30.
    x_->TellGeometry(id, QRect(d.pos(), QSize(100, 30)));
    const bool told = WaitFor([&] { return watch.told; });
    bool mapped = false;
    WaitFor([&] { return (mapped = x_->Grant(id) || mapped); });
    x_->Redirect(false);
    x_->Grant(id);
    ASSERT_TRUE(told) << "the old size never reached the program";
    ASSERT_TRUE(mapped);
    const Seen seen = Look(&d, "old-size");
    ASSERT_TRUE(seen.managed);
    EXPECT_EQ(seen.inside.size(), own);
    const QRect owner = x_->Inside(xcb_window_t(frame_->winId()));
    const QPoint off = seen.inside.center() - owner.center();
    EXPECT_LE(std::abs(off.x()), kPlaceSlack) << "inside centred at " << seen.inside.center().x();
    EXPECT_LE(std::abs(off.y()), kPlaceSlack) << "inside centred at " << seen.inside.center().y();
    d.hide();
}

// A window manager that ended (a kiosk's that crashed) leaves its name and its list of
// requests on the root: nobody takes them now, and the program focuses and places the dialogs
// itself as on a bare display.
TEST_F(DialogFrames, AWindowManagerThatIsGoneIsNotAsked)
{
    if (g_Wm != "none") GTEST_SKIP() << "runs on a bare display";
    x_->LeaveGoneWindowManager();
    QWidget* owner = frame_;
    const Case cases[] = {
        Case("about", [owner] { CAboutDialog(owner).exec(); }).ClosedByEsc(),
        Case("data-file-open", [] { std::string p; (void)AskDataFilePath(false, p); }),
    };
    for (const Case& c : cases) Check(c);
    x_->Forget();
}

// The settings dialog opens with its frame's top-left corner at the bottom-left corner of the
// parameter-set bar, its size its own, moved in where it would stick out of the work area.
TEST_F(DialogFrames, TheSettingsDialogOpensBelowTheParameterSetBar)
{
    QWidget* bar = frame_->RightPane(1);
    ASSERT_TRUE(bar);
    ToggleSettingsDialog();
    CSettingsDialog* d = CurrentSettingsDialog();
    ASSERT_TRUE(d && d->HasWindow());
    const Seen seen = Look(d, "settings-place");
    ASSERT_TRUE(seen.managed);
    const QPoint corner = bar->mapToGlobal(QPoint(0, bar->height()));
    QRect expected(corner, seen.frame.size());
    if (expected.right() > seen.work.right()) expected.moveRight(seen.work.right());
    if (expected.bottom() > seen.work.bottom()) expected.moveBottom(seen.work.bottom());
    if (expected.left() < seen.work.left()) expected.moveLeft(seen.work.left());
    if (expected.top() < seen.work.top()) expected.moveTop(seen.work.top());
    EXPECT_EQ(seen.frame.topLeft(), expected.topLeft())
        << "frame at " << seen.frame.x() << "," << seen.frame.y() << ", the bar's corner at " << corner.x() << ","
        << corner.y();
    EXPECT_EQ(seen.inside.size(), d->size());
    EXPECT_TRUE(seen.work.contains(seen.frame));
    ToggleSettingsDialog();
    EXPECT_FALSE(d->HasWindow());
}

// The main window restored from its maximised state lies inside the work area, caption and
// close box included (the size it was first shown with is the whole area's).
TEST_F(DialogFrames, TheRestoredMainWindowLiesInsideTheWorkArea)
{
    if (!FollowsDesktopRules(g_Wm)) GTEST_SKIP() << "twm and a bare display take no request to maximise or restore";
    const auto id = xcb_window_t(frame_->winId());
    x_->Maximize(id, false);
    ASSERT_TRUE(WaitFor([] { return !frame_->isMaximized(); }));
    const Seen seen = Look(frame_, "main-restored");
    EXPECT_TRUE(seen.work.contains(seen.frame))
        << "frame " << seen.frame.x() << "," << seen.frame.y() << " " << seen.frame.width() << "x"
        << seen.frame.height() << " beyond the work area " << seen.work.width() << "x" << seen.work.height();
    x_->Maximize(id, true);
    EXPECT_TRUE(WaitFor([] { return frame_->isMaximized(); }));
}

// Typed for the window manager that runs when it is shown: a tool bar under openbox, a
// dialog with its frame once another took over. Last, as it leaves the other one running.
TEST_F(DialogFrames, TheTypeFollowsAWindowManagerThatTookOver)
{
    if (g_Wm != "openbox" || !Desktop::Installed("metacity")) GTEST_SKIP() << "runs from openbox to metacity";
    struct Seen {
        uint32_t type = 0;
        uint32_t top = 0;
    };
    auto show = [&] {
        Seen seen;
        CAboutDialog about(frame_);
        about.show();
        const auto id = xcb_window_t(about.winId());
        WaitFor([&] { return x_->Property(id, "_NET_FRAME_EXTENTS").size() == 4 && about.windowHandle()->isExposed(); });
        const std::vector<uint32_t> types = x_->Property(id, "_NET_WM_WINDOW_TYPE");
        const std::vector<uint32_t> extents = x_->Property(id, "_NET_FRAME_EXTENTS");
        if (!types.empty()) seen.type = types[0];
        if (extents.size() == 4) seen.top = extents[2];
        about.hide();
        return seen;
    };
    const Seen before = show();
    EXPECT_EQ(before.type, x_->Atom("_NET_WM_WINDOW_TYPE_TOOLBAR"));
    EXPECT_GT(before.top, 0u);
    g_Desktop->Replace("metacity");
    ASSERT_TRUE(WaitFor([] { return x_->WindowManager() == "Metacity"; }, 20000));
    const Seen after = show();
    EXPECT_EQ(after.type, x_->Atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_GT(after.top, 0u) << "no caption";
}

}  // namespace

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--wm=", 5) == 0) g_Wm = argv[i] + 5;
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    // A window manager that wants a session bus gets one of its own, gone with the test (with
    // the arguments as given, before gtest takes its own out).
    if (!listing && NeedsSessionBus(g_Wm) && !std::getenv("DBUS_SESSION_BUS_ADDRESS") && OnPath("dbus-run-session")) {
        static char config[] = "--config-file=" VARO_SESSION_BUS_CONFIG;
        std::vector<char*> again{const_cast<char*>("dbus-run-session"), config, const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
        again.push_back(nullptr);
        execvp(again[0], again.data());
    }
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--screen=", 9) == 0) g_Screen = argv[i] + 9;
        else if (std::strncmp(argv[i], "--wm=", 5) == 0) g_Wm = argv[i] + 5;
    std::unique_ptr<Desktop> desktop;
    if (!listing) desktop = std::make_unique<Desktop>(g_Screen, g_Wm);
    if (desktop && desktop->Started()) {
        g_Desktop = desktop.get();
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The window manager is up once it names itself on the root window, twm once it takes
        // the root's requests.
        X x(desktop->Display());
        QDeadlineTimer deadline(10000);
        auto up = [&] { return g_Wm == "none" || (g_Wm == "twm" ? x.Redirected() : x.NamesItself()); };
        while (x.Ok() && !up() && !deadline.hasExpired()) usleep(20000);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InstallChineseTranslations(app);
    SetChineseWidgetLocale();
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    CreateSharedFonts();
    InstallDialogFrames();
    // As the program's main wires it: the settings dialog below the parameter-set bar.
    SetSettingsDialogPlacer(PlaceFrameAt);
    g_ShellHooks.frameCreated.push_back([](CMainFrame& frame) { SetSettingsDialogAnchor(frame.RightPane(1)); });
    return RUN_ALL_TESTS();
}

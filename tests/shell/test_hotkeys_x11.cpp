// The arrow-key grabs on a real X server (Xvfb): held while registered, released when the
// mode is switched off, so that another client can take the keys; presses map to their ids.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/hotkeys.h"
#include "shell/x11_keygrab.h"

namespace {

// An Xvfb of its own on the first free display, for one test.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = 0, got = 0;
        while (got < ssize_t(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - size_t(got))) > 0) {
            got += n;
            if (buf[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got > 0) display_ = ":" + std::string(buf, size_t(got - (buf[got - 1] == '\n' ? 1 : 0)));
    }
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Client {
    explicit Client(const std::string& display) : conn(xcb_connect(display.c_str(), nullptr))
    {
        if (conn && !xcb_connection_has_error(conn))
            root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    }
    ~Client()
    {
        if (conn) xcb_disconnect(conn);
    }
    bool ok() const { return conn && !xcb_connection_has_error(conn) && root != 0; }
    xcb_connection_t* conn;
    xcb_window_t root = 0;
};

// The key code whose unshifted symbol is sym, 0 when none.
xcb_keycode_t CodeOf(xcb_connection_t* conn, xcb_keysym_t sym)
{
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, uint8_t(count)), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t code = 0;
    for (int k = 0; k < count && code == 0; ++k)
        if (syms[k * map->keysyms_per_keycode] == sym) code = xcb_keycode_t(setup->min_keycode + k);
    std::free(map);
    return code;
}

bool TryGrab(const Client& c, xcb_keycode_t code, uint16_t mods)
{
    xcb_generic_error_t* err = xcb_request_check(
        c.conn, xcb_grab_key_checked(c.conn, 1, c.root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(err);
    return err == nullptr;
}

TEST(HotKeyGrab, HeldUntilReleasedOnTheRootWindow)
{
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb is needed (scripts/deps.sh installs it)";
    Client varo(server.display());
    Client other(server.display());
    ASSERT_TRUE(varo.ok());
    ASSERT_TRUE(other.ok());

    X11KeyGrab ours(varo.conn, varo.root);
    X11KeyGrab theirs(other.conn, other.root);
    // Three keys, each plain and with Caps Lock, Num Lock and both (12 grabs), and the same
    // three of the keypad, plain and with Caps Lock (6): with Num Lock they type digits.
    EXPECT_EQ(ours.Grab(), 0);
    EXPECT_TRUE(ours.Grabbed());
    EXPECT_EQ(theirs.Grab(), 18);
    EXPECT_FALSE(theirs.Grabbed());
    // The keypad's 4 is ours without Num Lock only: with Num Lock another client may take it.
    const xcb_keycode_t kp4 = CodeOf(other.conn, 0xff96);
    ASSERT_NE(kp4, 0);
    EXPECT_FALSE(TryGrab(other, kp4, 0));
    EXPECT_FALSE(TryGrab(other, kp4, XCB_MOD_MASK_LOCK));
    EXPECT_TRUE(TryGrab(other, kp4, XCB_MOD_MASK_2));
    xcb_ungrab_key(other.conn, kp4, other.root, XCB_MOD_MASK_2);

    ours.Release();
    EXPECT_FALSE(ours.Grabbed());
    EXPECT_EQ(theirs.Grab(), 0);
    EXPECT_EQ(ours.Grab(), 18);  // now the other client holds them
    theirs.Release();

    // The destructor releases too.
    {
        X11KeyGrab again(varo.conn, varo.root);
        EXPECT_EQ(again.Grab(), 0);
    }
    EXPECT_EQ(theirs.Grab(), 0);
}

TEST(HotKeyGrab, KeyPressesMapToTheirIds)
{
    XServer server;
    ASSERT_FALSE(server.display().empty());
    Client c(server.display());
    ASSERT_TRUE(c.ok());
    X11KeyGrab grab(c.conn, c.root);
    ASSERT_EQ(grab.Grab(), 0);

    // Find the key codes back from the server's map, as the grab did.
    const xcb_setup_t* setup = xcb_get_setup(c.conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c.conn, xcb_get_keyboard_mapping(c.conn, setup->min_keycode, uint8_t(count)), nullptr);
    ASSERT_NE(map, nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    auto codeOf = [&](xcb_keysym_t sym) {
        for (int k = 0; k < count; ++k)
            if (syms[k * map->keysyms_per_keycode] == sym) return xcb_keycode_t(setup->min_keycode + k);
        return xcb_keycode_t(0);
    };
    struct Case {
        xcb_keysym_t sym;
        uint16_t state;
        xcb_window_t window;
        int id;
    };
    const Case cases[] = {
        {0xff51, 0, c.root, 1001},
        {0xff54, XCB_MOD_MASK_LOCK, c.root, 1002},
        {0xff53, XCB_MOD_MASK_2, c.root, 1003},        // Num Lock on (Mod2 on this server)
        {0xff51, XCB_MOD_MASK_SHIFT, c.root, 0},       // Shift+← is not ours
        {0xff51, 0, c.root + 1, 0},                    // not on the root window
        {0xff52, 0, c.root, 0},                        // ↑
        // The keypad's arrows (Num Lock off), also with Caps Lock; with Num Lock they are
        // the digits 4, 2 and 6; its ↑ (8) is not ours either.
        {0xff96, 0, c.root, 1001},
        {0xff99, 0, c.root, 1002},
        {0xff98, XCB_MOD_MASK_LOCK, c.root, 1003},
        {0xff96, XCB_MOD_MASK_2, c.root, 0},
        {0xff98, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK, c.root, 0},
        {0xff96, XCB_MOD_MASK_CONTROL, c.root, 0},
        {0xff97, 0, c.root, 0},                        // keypad ↑
    };
    for (const Case& k : cases) {
        ASSERT_NE(codeOf(k.sym), 0) << std::hex << k.sym << " has a key on this server";
        xcb_key_press_event_t e{};
        e.response_type = XCB_KEY_PRESS;
        e.detail = codeOf(k.sym);
        e.state = k.state;
        e.event = k.window;
        EXPECT_EQ(grab.HotKeyOf(e), k.id) << std::hex << k.sym << " state " << k.state;
    }
    std::free(map);
}

// Where no grab is possible (here the offscreen platform) the keys act in Varo's windows:
// the arrows of the cursor block and of the keypad alike.
TEST(HotKeyFilter, ArrowsOfBothBlocksWhereNoGrabIsPossible)
{
    std::vector<int> ids;
    CHotKeys keys([&](int id) { ids.push_back(id); });
    ASSERT_FALSE(keys.Register());
    QWidget w;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int id;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, 1001},
        {Qt::Key_Down, Qt::KeypadModifier, 1002},
        {Qt::Key_Right, Qt::KeypadModifier, 1003},
        {Qt::Key_4, Qt::KeypadModifier, 0},  // Num Lock on: a digit
        {Qt::Key_Up, Qt::KeypadModifier, 0},
        {Qt::Key_Left, Qt::ShiftModifier, 0},
        {Qt::Key_Right, Qt::ControlModifier | Qt::KeypadModifier, 0},
    };
    for (const Case& c : cases) {
        ids.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(&w, &press);
        EXPECT_EQ(ids, c.id ? std::vector<int>{c.id} : std::vector<int>{}) << c.key << " " << int(c.mods);
    }
    keys.Unregister();
    ids.clear();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::KeypadModifier);
    QApplication::sendEvent(&w, &press);
    EXPECT_TRUE(ids.empty());
}

}  // namespace

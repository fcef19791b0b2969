#pragma once
// Passive grabs of the three arrow keys on an X11 root window, so that they reach us from
// the whole desktop: those of the cursor block and, with Num Lock off, those of the keypad.
// X counts Num Lock and Caps Lock as modifiers, so every key is grabbed with each
// combination of the two (the keypad's only without Num Lock, where they type digits).
#include <xcb/xcb.h>

#include <vector>

class X11KeyGrab {
public:
    X11KeyGrab(xcb_connection_t* connection, xcb_window_t root);
    ~X11KeyGrab();
    X11KeyGrab(const X11KeyGrab&) = delete;
    X11KeyGrab& operator=(const X11KeyGrab&) = delete;

    // Grabs ← (1001), ↓ (1002) and → (1003), each also on the keypad; returns the number of
    // grabs the server refused (another client holds that key).
    int Grab();
    // Releases every grab that Grab took.
    void Release();
    bool Grabbed() const { return !m_Held.empty(); }
    // The hot-key id of a key press on the root window, 0 when it is none of ours.
    int HotKeyOf(const xcb_key_press_event_t& e) const;

private:
    struct Key {
        int id;
        xcb_keycode_t code;
        bool keypad;
    };
    struct Held {
        xcb_keycode_t code;
        uint16_t modifiers;
    };
    void FindKeys();

    xcb_connection_t* m_Conn;
    xcb_window_t m_Root;
    std::vector<Key> m_Keys;
    std::vector<Held> m_Held;
    uint16_t m_NumLock = 0;
};

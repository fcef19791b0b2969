/*
 * Makes the left, down and right arrow keys, on the main block and on the keypad, global hot keys
 * on an X server through XCB. The constructor finds their keycodes and the modifier bit Num Lock
 * uses. Grab grabs them on the root window, and HotKeyOf turns a key press into an id. Release,
 * which the destructor also runs, gives back exactly the grabs that succeeded.
 */
#include "shell/x11_keygrab.h"

#include <cstdlib>

namespace {
constexpr uint32_t kXkLeft = 0xff51;
constexpr uint32_t kXkRight = 0xff53;
constexpr uint32_t kXkDown = 0xff54;
constexpr uint32_t kXkKpLeft = 0xff96;
constexpr uint32_t kXkKpRight = 0xff98;
constexpr uint32_t kXkKpDown = 0xff99;
constexpr uint32_t kXkNumLock = 0xff7f;

// Left gives 1001, down 1002 and right 1003, for the main and keypad keys alike; any other symbol
// gives 0.
int IdOfKeysym(uint32_t sym)
{
    switch (sym) {
    case kXkLeft:
    case kXkKpLeft: return 1001;
    case kXkDown:
    case kXkKpDown: return 1002;
    case kXkRight:
    case kXkKpRight: return 1003;
    default: return 0;
    }
}

bool IsKeypad(uint32_t sym) { return sym == kXkKpLeft || sym == kXkKpRight || sym == kXkKpDown; }
}  // namespace

X11KeyGrab::X11KeyGrab(xcb_connection_t* connection, xcb_window_t root)
    : m_Conn(connection), m_Root(root)
{
    FindKeys();
}

X11KeyGrab::~X11KeyGrab() { Release(); }

void X11KeyGrab::FindKeys()
{
    if (!m_Conn) return;
    const xcb_setup_t* setup = xcb_get_setup(m_Conn);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        m_Conn, xcb_get_keyboard_mapping(m_Conn, first, uint8_t(count)), nullptr);
    if (!map) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(map);
    std::vector<xcb_keycode_t> numLockCodes;
    // The bound check keeps a short reply from being read past its end.
    for (int k = 0; k < count && (k + 1) * per <= total; ++k) {
        const xcb_keycode_t code = xcb_keycode_t(first + k);
        // The unshifted symbol of the key names it.
        const uint32_t sym = per > 0 ? syms[k * per] : 0;
        if (const int id = IdOfKeysym(sym)) {
            const bool keypad = IsKeypad(sym);
            bool known = false;
            // Only the first keycode found for each pair of id and keypad flag is kept.
            for (const Key& key : m_Keys) known = known || (key.id == id && key.keypad == keypad);
            if (!known) m_Keys.push_back(Key{id, code, keypad});
        }
        // Num Lock is looked for in every column of the key, not only the unshifted one.
        for (int j = 0; j < per; ++j)
            if (syms[k * per + j] == kXkNumLock) numLockCodes.push_back(code);
    }
    std::free(map);

    // Which modifier bit Num Lock sits on (commonly Mod2).
    xcb_get_modifier_mapping_reply_t* mods =
        xcb_get_modifier_mapping_reply(m_Conn, xcb_get_modifier_mapping(m_Conn), nullptr);
    if (!mods) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
    const int perMod = mods->keycodes_per_modifier;
    // The first of the eight modifiers that holds a Num Lock keycode wins. Keycode 0 marks an
    // empty slot and is skipped, and m_NumLock stays 0 when no match is found.
    for (int m = 0; m < 8 && m_NumLock == 0; ++m)
        for (int j = 0; j < perMod; ++j)
            for (xcb_keycode_t nl : numLockCodes)
                if (codes[m * perMod + j] == nl && nl != 0) m_NumLock = uint16_t(1u << m);
    std::free(mods);
}

int X11KeyGrab::Grab()
{
    if (!m_Conn) return 0;
    // Earlier grabs are given back first, so calling Grab twice holds each grab only once.
    Release();
    // With Num Lock on the keypad's keys type digits: its arrows are hot keys only without it.
    std::vector<uint16_t> plain = {0, XCB_MOD_MASK_LOCK};
    std::vector<uint16_t> all = plain;
    if (m_NumLock != 0) {
        all.push_back(m_NumLock);
        all.push_back(uint16_t(m_NumLock | XCB_MOD_MASK_LOCK));
    }
    int refused = 0;
    for (const Key& key : m_Keys)
        for (uint16_t mod : key.keypad ? plain : all) {
            xcb_void_cookie_t c = xcb_grab_key_checked(m_Conn, 1, m_Root, mod, key.code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Each grab is checked on its own; only the accepted ones go into m_Held, and the
            // number refused is returned.
            if (xcb_generic_error_t* err = xcb_request_check(m_Conn, c)) {
                std::free(err);
                ++refused;
            } else {
                m_Held.push_back(Held{key.code, mod});
            }
        }
    return refused;
}

void X11KeyGrab::Release()
{
    if (!m_Conn || m_Held.empty()) return;
    for (const Held& h : m_Held) xcb_ungrab_key(m_Conn, h.code, m_Root, h.modifiers);
    m_Held.clear();
    // A round trip, so the keys are free for other clients once this returns.
    free(xcb_get_input_focus_reply(m_Conn, xcb_get_input_focus(m_Conn), nullptr));
}

int X11KeyGrab::HotKeyOf(const xcb_key_press_event_t& e) const
{
    if (e.event != m_Root) return 0;
    // Caps Lock and Num Lock are ignored, and the mask keeps only the eight modifier bits,
    // dropping the mouse buttons. With any other modifier held, for example Ctrl, the press is not
    // a hot key.
    const uint16_t others = uint16_t(e.state & ~(XCB_MOD_MASK_LOCK | m_NumLock) & 0xFF);
    if (others != 0) return 0;
    for (const Key& key : m_Keys)
        if (key.code == e.detail && !(key.keypad && (e.state & m_NumLock) != 0)) return key.id;
    return 0;
}

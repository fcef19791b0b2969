#pragma once
// Small fixed windows (the dual-peak selector, the mode dialog, the launchers' splash) offer
// their caption and, where they have one, the window menu with its close box: never a
// minimise or maximise button. Header only: it needs Qt Widgets, which platform/ does not link.
#include <QWidget>

// The window's flags: type plus caption, and the window menu and close box when systemMenu.
inline Qt::WindowFlags CaptionOnlyFlags(Qt::WindowType type, bool systemMenu)
{
    Qt::WindowFlags f = type | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (systemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return f;
}

// Sets those flags. Some window managers (openbox) ignore the Motif hints that carry them and
// give every dialog minimise and maximise; they drop both for a window typed as a tool bar,
// so the X11 window type says so too (it takes effect on a window that exists: made here).
inline void OfferCaptionOnly(QWidget& w, Qt::WindowType type, bool systemMenu,
                             Qt::WindowFlags extra = {})
{
    w.setWindowFlags(CaptionOnlyFlags(type, systemMenu) | extra);
    (void)w.winId();
    w.setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
}

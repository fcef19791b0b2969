#pragma once
// What the window manager is told about Varo's dialogs and small fixed windows (the dual-peak
// selector, the mode dialog, the launchers' splash): their caption and, where they have one,
// the window menu with its close box, never a minimise or maximise button; their window type
// for the window manager that runs; requests to focus a window, granted as the application's
// are, and to put a window's frame at a point; the frame the window manager names.
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <Qt>

class QEvent;
class QWidget;

// The window's flags: type plus caption, and the window menu and close box when systemMenu.
Qt::WindowFlags CaptionOnlyFlags(Qt::WindowType type, bool systemMenu);

// Whether the window manager running now is openbox: the name on the window that the root's
// _NET_SUPPORTING_WM_CHECK names. A window manager can be replaced while the program runs, so
// it is asked each time; the name is read again only when that window changed. False off X11.
bool OpenboxManagesWindows();

// The window type a dialog or small window takes, set before each mapping: a dialog, which the
// window managers that honour the Motif hints frame with caption and close only. Openbox
// ignores the hints and gives every dialog minimise (which takes the whole program with it),
// but none to a tool bar: there the window is typed as one, the dialog type listed after it.
void TypeForWindowManager(QWidget& w);

// Types its window for the running window manager each time it is about to be mapped.
class WindowTypeOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override;
};

// Sets those flags, and the window type at each showing (the programs without the dialog
// filter of the shell, the launchers, need it too).
void OfferCaptionOnly(QWidget& w, Qt::WindowType type, bool systemMenu, Qt::WindowFlags extra = {});

// Asks the window manager to activate w, a mapped top-level window, as an application asks
// for the operator's next window (Qt's own request names a window often already unmapped and
// the time of the last event of any kind, which xfwm4 refuses). Where the window manager takes
// no such request (twm, or none runs) the program gives w the focus itself. Qt's own off X11.
void RequestActivation(QWidget& w);
// Whether the running window manager takes activation requests (lists _NET_ACTIVE_WINDOW).
// Qt asks it whenever the root lists the request, even where the window manager that listed it
// is gone; false off X11.
bool WindowManagerActivates();

// Whether the program runs on an X server (not offscreen, not Wayland).
bool OnX11();
// The frame the window manager put around w's window, as it names it (_NET_FRAME_EXTENTS);
// false until it has named one, and off X11.
bool WindowManagerFrame(const QWidget& w, QMargins& frame);
// Whether the running window manager names the frames it draws (lists _NET_FRAME_EXTENTS
// among what it supports); false without one that follows the desktop rules, and off X11.
bool WindowManagerNamesFrames();

// Asks the window manager to put the frame of w's window, a mapped top-level one, with its
// top-left corner at topLeft (_NET_MOVERESIZE_WINDOW by the frame's corner): whatever frame
// it draws and however Qt guessed it. False where it cannot be asked: off X11, or a window
// manager that does not list the request (twm), or none.
bool MoveFrameTo(QWidget& w, const QPoint& topLeft);


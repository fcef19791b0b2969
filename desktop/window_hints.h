#pragma once
// What the window manager is told about Varo's dialogs and small fixed windows (the dual-peak
// selector, the mode dialog, the launchers' splash): their caption and, where they have one,
// the window menu with its close box, never a minimise or maximise button; their window type
// for the window manager that runs; and a request to focus a window that the window manager
// grants as it grants the application's.
#include <QObject>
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

// Asks the window manager to activate w, a mapped top-level window, on the operator's behalf.
// Nothing off X11.
void RequestActivation(QWidget& w);

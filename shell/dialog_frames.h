#pragma once
// Every dialog and message box of the program, Qt's own file and print dialogs included, gets
// the frame of a modal dialog: its caption and the window menu with the close box, never a
// minimise or maximise; it is typed for the running window manager (as the small tool windows
// are), placed by Qt over its owner unless the program places it, kept inside the available
// area of its screen, and when it closes the focus goes back to the window that opened it. One
// filter on the application does it, so no dialog needs to ask; the main window is no dialog
// and keeps its buttons.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QWidget;

// A dialog's flags with that frame: caption, window menu and close box, no minimise, maximise
// or help. A dialog that chose its caption buttons itself (CustomizeWindowHint) keeps that
// choice less minimise and maximise; a frameless one stays frameless.
Qt::WindowFlags ModalFrameFlags(Qt::WindowFlags flags);

// Whether the filter gives w the modal frame's flags: a top-level dialog.
bool TakesModalFrame(const QWidget& w);
// Whether the filter types, owns, fits and refocuses w: a dialog or a small tool window.
bool TakesFrame(const QWidget& w);

// The outer rectangle of a window whose outer rectangle is `outer`, with the frame `frame`
// around an inside of at least `minimum`, made to lie inside `avail`: smaller where it is
// larger than avail (never below the minimum), then moved in where it still sticks out.
QRect FitFrameInside(const QRect& outer, const QMargins& frame, const QSize& minimum, const QRect& avail);

// Puts w's frame with its top-left corner at topLeft on the screen (w keeps its size), moved in
// where it would stick out of the screen's available area: by the frame the filter guesses
// before the window is mapped, by the window manager's own once it is.
void PlaceFrameAt(QWidget& w, const QPoint& topLeft);

// Puts the filter on the application (once; the application must exist); tests take it off.
void InstallDialogFrames();
void RemoveDialogFrames();

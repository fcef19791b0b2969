#include "shell/dialog_frames.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "desktop/window_hints.h"
#include "shell/mainframe.h"

namespace {

// Set on a dialog's window while its fit waits for the window manager's real frame.
constexpr char kFitOnceFramed[] = "varoFitOnceFramed";
// Set on a dialog that was centred over its owner here, as Qt would place it.
constexpr char kCentred[] = "varoCentredOverOwner";
// Set while such a dialog is not yet mapped: a size it takes then centres it again.
constexpr char kCentring[] = "varoCentring";
// The size the program gave a window that is not yet mapped.
constexpr char kSized[] = "varoSized";
// Where the program put a window's frame (its top-left corner on the screen), for the fit by
// the real frame.
constexpr char kFrameAt[] = "varoFrameAt";

constexpr Qt::WindowFlags kNoCaptionButtons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                              Qt::WindowContextHelpButtonHint | Qt::WindowFullscreenButtonHint;

// Before the first mapping the frame is not known: the window it belongs to has the same
// window manager and theme.
QMargins GuessedFrame(const QWidget& w)
{
    if (w.windowFlags() & Qt::FramelessWindowHint) return {};
    if (QWindow* own = w.windowHandle(); own && !own->frameMargins().isNull()) return own->frameMargins();
    if (const QWidget* p = w.parentWidget())
        if (QWindow* pw = p->window()->windowHandle()) return pw->frameMargins();
    return {};
}

// outer: the window's outer rectangle with the frame `frame` around it. The widget's own
// geometry is set, so that what it hands the window when it is mapped is the fitted one.
void Fit(QWidget& w, const QRect& outer, const QMargins& frame)
{
    QScreen* screen = w.screen();
    if (!screen) return;
    const QRect fitted = FitFrameInside(outer, frame, w.minimumSize(), screen->availableGeometry());
    if (fitted != outer) w.setGeometry(fitted.marginsRemoved(frame));
}

// Before the window is mapped: the flags and the window type are read when it is.
void Frame(QWidget& w)
{
    if (TakesModalFrame(w)) {
        const Qt::WindowFlags flags = ModalFrameFlags(w.windowFlags());
        if (flags != w.windowFlags()) {
            // The window exists already: changing the widget's flags would make it anew.
            w.overrideWindowFlags(flags);
            if (QWindow* window = w.windowHandle()) window->setFlags(flags);
        }
    }
    TypeForWindowManager(w);
}

// A dialog Qt would place itself once the show event is through, over its owner or the
// screen's centre: one the program did not move, or that was placed here before.
bool QtPlacesIt(const QWidget& w)
{
    return qobject_cast<const QDialog*>(&w) && (!w.testAttribute(Qt::WA_Moved) || w.property(kCentred).toBool());
}

void FitSize(QWidget& w, const QMargins& frame)
{
    QScreen* screen = w.screen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QRect outer(avail.topLeft(), w.size().grownBy(frame));
    const QSize inside = FitFrameInside(outer, frame, w.minimumSize(), avail).size().shrunkBy(frame);
    if (inside != w.size()) w.resize(inside);
}

// The window that opened w: its parent's window, or the window it is kept above.
QWidget* Opener(const QWidget& w)
{
    if (const QWidget* p = w.parentWidget()) return p->window();
    QWindow* window = w.windowHandle();
    QWindow* parent = window ? window->transientParent() : nullptr;
    if (!parent) return nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->windowHandle() == parent) return t;
    return nullptr;
}

// The window manager gives the focus of a closed window to a window of its own choice (the
// main window, under openbox the first that is no helper): the program asks for the opener.
void ReturnFocusTo(QWidget& opener) { RequestActivation(opener); }

// Its inside centred over its owner's, moved in where the frame would stick out: Qt's place,
// but by the frame this window manager draws. Qt guesses the frame from the windows on the
// screen and, where that is a maximised main window without side borders, takes 10 x 40
// pixels: every dialog would sit that much left of and above the centre. Without an owner Qt
// centres it on the screen.
// The outer rectangle, by the frame `frame`, that centres w's inside over its owner's; null
// without an owner on the screen.
QRect CentredOverOwner(const QWidget& w, const QMargins& frame)
{
    QWidget* owner = Opener(w);
    QScreen* screen = w.screen();
    if (!owner || owner == &w || !owner->isVisible() || !screen) return {};
    const QRect inside = owner->geometry();
    QRect outer(QPoint(), w.size().grownBy(frame));
    outer.moveTopLeft(inside.center() - QPoint(w.width() / 2 + frame.left(), w.height() / 2 + frame.top()));
    return FitFrameInside(outer, frame, w.minimumSize(), screen->availableGeometry());
}

void CentreOverOwner(QWidget& w, const QMargins& frame)
{
    const QRect outer = CentredOverOwner(w, frame);
    if (outer.isNull()) return;
    // The window is not mapped yet: Qt hands the position on as its inside's.
    w.setGeometry(outer.marginsRemoved(frame));
    w.setProperty(kCentred, true);
}

// The outer rectangle, by the frame `frame`, of a window the program put at a point.
QRect FramedAt(const QWidget& w, const QMargins& frame)
{
    QScreen* screen = w.screen();
    if (!screen) return {};
    const QRect outer(w.property(kFrameAt).toPoint(), w.size().grownBy(frame));
    return FitFrameInside(outer, frame, w.minimumSize(), screen->availableGeometry());
}

// Once mapped, by the window manager's frame. The window manager is asked by the frame's
// corner: Qt's idea of the frame may still be the one before the window manager named its
// own, and a window manager that put the window in the screen's corner meanwhile (KWin, now
// and then) may not have told Qt yet, so that Qt's own move would be measured from a wrong
// frame or not be sent at all.
void PutFrame(QWidget& w, QWindow& window, const QRect& outer, const QMargins& frame)
{
    if (outer.isNull()) return;
    const QSize inside = outer.size().shrunkBy(frame);
    if (inside != w.size()) w.resize(inside);
    if (!MoveFrameTo(w, outer.topLeft())) window.setFramePosition(outer.topLeft());
}

// A dialog opened without an owner belongs to the main window, as it would on Windows: kept
// above it, not lost behind it once the main window is clicked.
void BelongToMainWindow(QWidget& w)
{
    QWindow* window = w.windowHandle();
    if (!window || w.parentWidget() || window->transientParent()) return;
    if (g_pMainFrame && g_pMainFrame != &w && g_pMainFrame->isVisible())
        window->setTransientParent(g_pMainFrame->windowHandle());
}

class DialogFrameFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Show:
            if (o->isWidgetType() && !e->spontaneous()) Showing(*static_cast<QWidget*>(o));
            break;
        case QEvent::Resize:
            if (o->isWidgetType()) Resized(*static_cast<QWidget*>(o), e->spontaneous());
            break;
        case QEvent::Hide:
            if (o->isWidgetType() && !e->spontaneous()) Hidden(*static_cast<QWidget*>(o));
            break;
        case QEvent::Expose:
            if (o->isWindowType()) Exposed(*static_cast<QWindow*>(o));
            break;
        default: break;
        }
        return false;
    }

private:
    // Sent after the window is made and before it is mapped.
    static void Showing(QWidget& w)
    {
        if (!TakesFrame(w)) return;
        Frame(w);
        BelongToMainWindow(w);
        const QMargins guess = GuessedFrame(w);
        if (w.property(kFrameAt).isValid()) {
            const QRect outer = FramedAt(w, guess);
            if (!outer.isNull()) w.setGeometry(outer.marginsRemoved(guess));
        } else if (QtPlacesIt(w)) {
            FitSize(w, guess);
            CentreOverOwner(w, guess);
            w.setProperty(kCentring, true);
        } else {
            Fit(w, w.geometry().marginsAdded(guess), guess);
        }
        w.setProperty(kSized, w.size());
        if (QWindow* window = w.windowHandle()) window->setProperty(kFitOnceFramed, true);
    }

    // Until the window is mapped its size is the program's. A window manager that reports the
    // size the window was made with, before the program's own reached it (openbox on a busy
    // machine), would leave it at its minimum, narrower than it is placed for: it is given its
    // size again. A message box takes its size in its own show event, after this filter's, and
    // is centred again by it.
    static void Resized(QWidget& w, bool spontaneous)
    {
        const QVariant sized = w.property(kSized);
        if (!sized.isValid()) return;
        if (spontaneous && w.size() != sized.toSize()) {
            w.resize(sized.toSize());
            return;
        }
        if (!spontaneous) w.setProperty(kSized, w.size());
        if (w.property(kCentring).toBool()) CentreOverOwner(w, GuessedFrame(w));
    }

    // Sent once the window is unmapped. A window manager that takes the opener for a helper
    // (a tool bar under openbox) passes the focus on to the main window instead: the focus
    // goes back to the window that opened the one closed, as it would on Windows. (The
    // application's active window is gone by now; the focus window is not.)
    static void Hidden(QWidget& w)
    {
        if (!TakesFrame(w) || !w.windowHandle() || QGuiApplication::focusWindow() != w.windowHandle()) return;
        QWidget* opener = Opener(w);
        if (opener && opener != &w && opener->isVisible() && !opener->isMinimized()) ReturnFocusTo(*opener);
    }

    // Once mapped, its size and the frame are the final ones: placed again by them (the guess
    // may have been wrong, a message box takes its size late), or fitted where it lies.
    static void Exposed(QWindow& window)
    {
        if (!window.property(kFitOnceFramed).toBool() || !window.isExposed()) return;
        window.setProperty(kFitOnceFramed, false);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() != &window) continue;
            w->setProperty(kCentring, false);
            w->setProperty(kSized, QVariant());
            PlaceOnceFramed(w, kFrameTries);
            // A window manager that takes a tool bar for a helper (openbox) gives it no focus
            // when it comes up, as it would a dialog; a modal one Qt activates itself. Without
            // a window manager that takes the request, Qt's may still go to one that is gone
            // (its list left on the root): the program gives the focus itself.
            if (w->testAttribute(Qt::WA_ShowWithoutActivating) || (w->windowFlags() & Qt::WindowDoesNotAcceptFocus))
                continue;
            if (OnX11() && !WindowManagerActivates()) RequestActivation(*w);
            else if (!w->isModal()) w->activateWindow();
        }
    }

    // KWin frames a window only after it is mapped (and puts it in the screen's corner
    // meanwhile); what Qt finds before it names the frame is none, or the difference to a
    // frame window not yet laid out.
    static constexpr int kFrameTries = 50;
    static constexpr int kFrameRetryMs = 20;

    static void PlaceOnceFramed(QPointer<QWidget> w, int tries)
    {
        if (!w || !w->isVisible() || !w->windowHandle()) return;
        QWindow& window = *w->windowHandle();
        QMargins frame = window.frameMargins();
        // A window manager that names no frames (twm) has put its own around the window before
        // mapping it, and Qt reads that one; so does one that draws none, or none at all.
        if (OnX11() && !(w->windowFlags() & Qt::FramelessWindowHint) && !WindowManagerFrame(*w, frame) &&
            WindowManagerNamesFrames()) {
            // Not named in time: left where it is, which the operator may have chosen by now.
            if (tries > 0) QTimer::singleShot(kFrameRetryMs, w, [w, tries] { PlaceOnceFramed(w, tries - 1); });
            return;
        }
        QRect placed;
        if (w->property(kFrameAt).isValid()) placed = FramedAt(*w, frame);
        else if (w->property(kCentred).toBool()) placed = CentredOverOwner(*w, frame);
        if (!placed.isNull()) PutFrame(*w, window, placed, frame);
        else Fit(*w, window.frameGeometry(), frame);
    }
};

}  // namespace

Qt::WindowFlags ModalFrameFlags(Qt::WindowFlags flags)
{
    if (flags & Qt::FramelessWindowHint) return flags;
    if (flags & Qt::CustomizeWindowHint) return flags & ~kNoCaptionButtons;
    return (flags & ~kNoCaptionButtons) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

bool TakesModalFrame(const QWidget& w)
{
    return w.isWindow() && w.windowType() == Qt::Dialog;
}

bool TakesFrame(const QWidget& w)
{
    return TakesModalFrame(w) || (w.isWindow() && w.windowType() == Qt::Tool);
}

QRect FitFrameInside(const QRect& outer, const QMargins& frame, const QSize& minimum, const QRect& avail)
{
    const QSize room = avail.size().shrunkBy(frame);
    QSize inside = outer.size().shrunkBy(frame);
    if (inside.width() > room.width()) inside.setWidth(std::max(room.width(), minimum.width()));
    if (inside.height() > room.height()) inside.setHeight(std::max(room.height(), minimum.height()));
    QRect fitted(outer.topLeft(), inside.grownBy(frame));
    // Sticking out on the right or at the bottom: moved in; one larger than avail starts at
    // its top-left, where the caption and the close box are.
    if (fitted.right() > avail.right()) fitted.moveRight(avail.right());
    if (fitted.bottom() > avail.bottom()) fitted.moveBottom(avail.bottom());
    if (fitted.left() < avail.left()) fitted.moveLeft(avail.left());
    if (fitted.top() < avail.top()) fitted.moveTop(avail.top());
    return fitted;
}

namespace {
QPointer<DialogFrameFilter> g_Filter;
}

void InstallDialogFrames()
{
    if (g_Filter || !qApp) return;
    g_Filter = new DialogFrameFilter(qApp);
    qApp->installEventFilter(g_Filter);
}

void PlaceFrameAt(QWidget& w, const QPoint& topLeft)
{
    w.setProperty(kFrameAt, topLeft);
    // Qt's own move puts the frame there where the window manager honours the gravity; the
    // filter fits it to the screen by the frame once it is known.
    w.move(topLeft);
}

void RemoveDialogFrames() { delete g_Filter.data(); }

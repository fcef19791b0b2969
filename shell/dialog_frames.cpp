#include "shell/dialog_frames.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "shell/mainframe.h"

namespace {

// Set on a dialog's window while its fit waits for the window manager's real frame.
constexpr char kFitOnceFramed[] = "varoFitOnceFramed";

constexpr Qt::WindowFlags kNoCaptionButtons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                              Qt::WindowContextHelpButtonHint | Qt::WindowFullscreenButtonHint;

// Before the first mapping the frame is not known: the window it belongs to has the same
// window manager and theme.
QMargins GuessedFrame(const QWidget& w)
{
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
    const Qt::WindowFlags flags = ModalFrameFlags(w.windowFlags());
    if (flags != w.windowFlags()) {
        // The window exists already: changing the widget's flags would make it anew.
        w.overrideWindowFlags(flags);
        if (QWindow* window = w.windowHandle()) window->setFlags(flags);
    }
    // Some window managers (openbox) ignore the Motif hints and give every dialog minimise,
    // and maximise where it can be resized; minimising a dialog there takes its parent, the
    // whole program, with it. A window typed as a tool bar gets neither (the dialog type
    // stays listed after it for the others).
    if (!w.testAttribute(Qt::WA_X11NetWmWindowTypeToolBar)) w.setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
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
        if (!TakesModalFrame(w)) return;
        Frame(w);
        BelongToMainWindow(w);
        const QMargins guess = GuessedFrame(w);
        Fit(w, w.geometry().marginsAdded(guess), guess);
        if (QWindow* window = w.windowHandle()) window->setProperty(kFitOnceFramed, true);
    }

    // Once mapped, the frame is the window manager's: fit again if the guess was wrong.
    static void Exposed(QWindow& window)
    {
        if (!window.property(kFitOnceFramed).toBool() || !window.isExposed()) return;
        window.setProperty(kFitOnceFramed, false);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() != &window) continue;
            Fit(*w, window.frameGeometry(), window.frameMargins());
            // A window manager that takes a tool bar for a helper (openbox) gives it no focus
            // when it comes up, as it would a dialog; a modal one Qt activates itself.
            if (!w->isModal() && !w->testAttribute(Qt::WA_ShowWithoutActivating) &&
                !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus))
                w->activateWindow();
        }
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

void RemoveDialogFrames() { delete g_Filter.data(); }

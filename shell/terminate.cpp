/*
 * Turns termination signals into an orderly exit through a pipe. The signal handler only writes
 * the signal number into it, and a socket notifier on the GUI thread drains the pipe and calls
 * RequestTerminate, which closes popups and dialogs and ends the event loop.
 */
#include "shell/terminate.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool g_requested = false;
int g_pipe[2] = {-1, -1};

void OnSignal(int sig)
{
    // errno is saved and restored because write may change it under the interrupted code.
    const int saved = errno;
    const char b = char(sig);
    if (g_pipe[1] != -1) (void)!write(g_pipe[1], &b, 1);
    errno = saved;
}
}  // namespace

bool TerminateRequested() { return g_requested; }
void ResetTerminateRequest() { g_requested = false; }

void RequestTerminate()
{
    g_requested = true;
    // Popup menus first, then every open dialog (innermost loops end with them).
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // A popup that refuses to close ends the loop, so it does not spin forever.
        if (!popup->close()) break;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    }
    QCoreApplication::exit(0);
}

bool InstallTerminationSignals()
{
    if (g_pipe[0] != -1) return true;
    // The pipe is non-blocking, so the handler never waits on a full pipe; the drain below
    // discards any extra bytes.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[64];
        while (read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        RequestTerminate();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    return true;
}

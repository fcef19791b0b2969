// The Varo program.
#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/qt_timers.h"
#include "shell/app.h"
#include "shell/confirm_dialog.h"
#include "shell/debug_dialog_hook.h"
#include "shell/dialog_frames.h"
#include "shell/mainframe.h"
#include "shell/shell_hooks.h"
#include "shell/startup_env.h"
#include "shell/terminate.h"
#ifdef VARO_HAVE_INSTRUMENT_UI
#include "instrument/ui/settings_dialog.h"
#endif
#ifdef VARO_HAVE_RESULTS
#include "results/install.h"
#endif
#ifdef VARO_HAVE_SIM
#include "sim/pty_runner.h"
#endif

int main(int argc, char** argv)
{
    VaroOptions options;
    std::string error;
    // A parse failure prints the error and then the usage text, and exits with 2. Exit code 1 is
    // kept for failures found later, such as a missing display or a simulator that won't start.
    if (!ParseVaroOptions(argc, argv, options, &error)) {
        std::fprintf(stderr, "varo: %s\n\n%s", error.c_str(), VaroUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(VaroUsage().c_str(), stdout);
        return 0;
    }

    // The display is checked before the QApplication is built, so a missing display ends with a
    // message and code 1. The lambda hands DisplayAvailable its environment lookup through
    // std::getenv.
    if (!DisplayAvailable(argc, argv, [](const char* n) -> const char* { return std::getenv(n); })) {
        std::fputs(NoDisplayMessage().c_str(), stderr);
        return 1;
    }
    QApplication app(argc, argv);
    InstallChineseTranslations(app);
    SetChineseWidgetLocale();
    // Qt takes the user's locale for C number functions; texts and options use the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Varo"));
    // Closing the last window does not by itself end app.exec().
    QApplication::setQuitOnLastWindowClosed(false);
    InstallDialogFrames();
#ifdef VARO_HAVE_INSTRUMENT_UI
    // The settings dialog opens below the parameter-set bar, pane (1,0) of the right column,
    // its frame put there as the dialog filter puts a frame at a point.
    SetSettingsDialogPlacer(PlaceFrameAt);
    // Each main frame, as it is created, makes its right pane 1 the anchor for the settings
    // dialog.
    g_ShellHooks.frameCreated.push_back([](CMainFrame& frame) { SetSettingsDialogAnchor(frame.RightPane(1)); });
#endif
    InstallTerminationSignals();
    // The timer and prompt services live on main's stack. They are registered globally here and
    // unregistered just before main returns, after CVaroApp has been destroyed.
    QtTimerService timers;
    SetTimers(&timers);
    QtPromptService prompts;
    SetPrompts(&prompts);

    // The ports are copied so that a simulator path can be put in front of the ones given.
    std::vector<std::string> ports = options.ports;
#ifdef VARO_HAVE_SIM
    // The simulator is held at main's scope, so it lives until after CVaroApp has exited.
    std::unique_ptr<PtySimulator> sim;
    if (options.simulate) {
        SimOptions simOptions;
        // Element 0 plays the program name, so ParseSimOptions sees an argv-shaped array. The
        // pointers in raw point into simArgv's strings and are valid only while simArgv is
        // unchanged.
        std::vector<std::string> simArgv{"varo-sim"};
        simArgv.insert(simArgv.end(), options.simArgs.begin(), options.simArgs.end());
        std::vector<char*> raw;
        for (std::string& s : simArgv) raw.push_back(s.data());
        if (!ParseSimOptions(int(raw.size()), raw.data(), simOptions, &error)) {
            std::fprintf(stderr, "varo: %s\n%s", error.c_str(), SimOptionsHelp().c_str());
            return 2;
        }
        sim = StartSimulatorOnPty(simOptions, &error);
        if (!sim) {
            std::fprintf(stderr, "varo: cannot start the simulated instrument: %s\n",
                         error.c_str());
            return 1;
        }
        // The simulator port goes first. For example, given ports {"/dev/ttyUSB0"}, the list
        // becomes {sim path, "/dev/ttyUSB0"}.
        ports.insert(ports.begin(), sim->path());
    }
#else
    if (options.simulate) {
        std::fprintf(stderr, "varo: this build has no simulated instrument\n");
        return 1;
    }
#endif
    SetGivenSerialPorts(ports);
    InstallDebugDialogHook();
#ifdef VARO_HAVE_RESULTS
    InstallResults();
#endif

    int rc = 0;
    {
        // The block ends CVaroApp's life before the prompts and timers are unregistered.
        CVaroApp theApp;
        // The event loop runs only if InitInstance succeeds and no termination was requested
        // during it. Otherwise rc stays 0.
        if (theApp.InitInstance() && !TerminateRequested()) rc = app.exec();
        // ExitInstance runs in every case, and a nonzero result from it replaces the code from
        // exec.
        if (const int exitRc = theApp.ExitInstance()) rc = exitRc;
    }
    SetPrompts(nullptr);
    SetTimers(nullptr);
    return rc;
}

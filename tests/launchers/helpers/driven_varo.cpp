// Varo as the program runs it, for the launchers' end-to-end test. It answers message boxes
// by itself, and reports what it holds:
//   shown-<pid>.txt   the unique ids of the rows in its result lists, once the window is up;
//   recorded.txt      with --record: the ids once a one-scan recording is stored and stopped.
// --simulate serves the simulated instrument on a pseudo-terminal, as varo --simulate does.
#include <QApplication>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "instrument/control.h"
#include "instrument/ui/control_pane.h"
#include "model/processor.h"
#include "model/record.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/qt_timers.h"
#include "results/install.h"
#include "results/result_form_model.h"
#include "shell/app.h"
#include "shell/terminate.h"
#include "sim/pty_runner.h"
#include "tests/support/sim_peak.h"

namespace {

void WriteFile(const std::string& name, const std::string& text)
{
    const std::string tmp = name + ".part";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), name.c_str());
    }
}

std::string ShownIds()
{
    std::string out;
    for (int l : {kListStandard1, kListStandard2, kListSample1, kListSample2})
        for (const ListRow& row : g_ResultForm.List(l).rows)
            if (!row.texts.empty()) out += row.texts.back() + "\n";
    return out;
}

std::string RecordIds()
{
    std::string out;
    for (const auto& r : g_Records) out += r->m_Id.str() + "\n";
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    bool simulate = false, record = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulate") == 0) simulate = true;
        if (std::strcmp(argv[i], "--record") == 0) record = true;
    }
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    InstallTerminationSignals();
    QtTimerService timers;
    SetTimers(&timers);
    ScriptedPrompts prompts;
    SetPrompts(&prompts);
    std::unique_ptr<PtySimulator> sim;
    if (simulate) {
        std::string error;
        sim = StartSimulatorOnPty(OnePeakOptions(1.0), &error);
        if (!sim) return 1;
        SetGivenSerialPorts({sim->path()});
    }
    InstallResults();

    int rc = 0;
    {
        CVaroApp theApp;
        if (theApp.InitInstance() && !TerminateRequested()) {
            WriteFile("shown-" + std::to_string(getpid()) + ".txt", ShownIds());
            QTimer poll;
            if (record) {
                g_Processor.m_RecordTarget = 1;
                TheControl().OnRecord();
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    if (!g_Records.empty() && g_Processor.m_Idle == 1) {
                        poll.stop();
                        WriteFile("recorded.txt", RecordIds());
                    }
                });
                poll.start(20);
            }
            rc = app.exec();
        }
        theApp.ExitInstance();
    }
    SetPrompts(nullptr);
    SetTimers(nullptr);
    return rc;
}

// Start-up of the application as the varo program runs it, in process: CVaroApp::InitInstance
// from a working directory that holds the four state files (tmp.vr with 200 records of ten
// frames, written by the model's own writers), the instrument search with an empty port list,
// the main frame with its six panes and the result lists filled, shown, up to the first paint
// of the curve pane.
//
// The search has nothing to probe, yet it ends only at its first one-second step; its time is
// reported apart (search_ms) and the start-up without it as work_ms. The message "no
// instrument" that follows the driver box (no port listed) is answered by the scripted
// prompts at once, like the box itself (a real operator clicks both away). Between two starts the program state is put back to its values at program start;
// that and the shutdown of the window are not timed.
//
// BM_FirstStartup is the first start in a fresh process (fonts, platform plugin and the like
// still cold); BM_Startup starts once untimed before it measures. Run BM_FirstStartup alone,
// once per process, for its figure:
//   for i in 1 2 3 4 5; do bench_startup --benchmark_filter=BM_FirstStartup; done
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/model_world.h"
#include "instrument/control.h"
#include "instrument/engine.h"
#include "instrument/search.h"
#include "instrument/ui/search_window.h"
#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "platform/qt_timers.h"
#include "shell/app.h"
#include "shell/curve_view.h"
#include "shell/mainframe.h"
#include "shell/result_list.h"
#include "shell/shell_hooks.h"
#include "shell/terminate.h"
#ifdef VARO_HAVE_RESULTS
#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "results/result_rows.h"
#include "results/ui/result_form.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kRecords = 200;
constexpr int kFrames = 10;

double g_QAppMs = 0;  // construction of the application object in main

// The program directory of a day's work: modepos, stand.ini, default.ini and tmp.vr.
struct WorkDir {
    WorkDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "varo-startup-XXXXXX").string();
        dir = mkdtemp(t.data());
        g_AppDir = dir;
        g_Processor = CCurveProcessor();
        CCurveProcessor& p = g_Processor;
        p.m_Element[0] = ElementSlot{1, "镉", 0};
        p.m_Element[1] = ElementSlot{1, "铅", 1};
        p.m_Current = p.m_Element[0];
        g_Records.clear();
        for (int n = 0; n < kRecords; ++n) {
            auto r = std::make_unique<CRecord>();
            const int element = n % 2, type = (n / 2) % 2;
            r->m_Element = p.m_Element[element];
            r->m_SolutionType = type;
            r->m_Concentration = type == 0 ? 0.1 * (n / 4 + 1) : -1.0;
            r->m_ConcUnit = type == 0 ? "mg/L" : "";
            r->m_Number = n / 4 + 1;
            r->m_Id = MakeRecordId(1765780000000ULL + 60000ULL * static_cast<unsigned>(n));
            r->m_FrameCount = kFrames;
            r->m_Params = ParamSet{-512, 7, 0, 0, 0, 500, 250, 5, element ? "铅" : "镉"};
            r->m_Window = MeasureWindow{100, 200, 1, 0};
            r->m_PeakUnit = "μA";
            for (int f = 0; f < kFrames; ++f)
                for (int k = 0; k <= 500; ++k) r->m_Frames[f][k] = 1024 + (k * 37 + f * 11 + n) % 2048;
            for (int k = 0; k <= 500; ++k) r->m_Curve[k] = 1024 + (k * 37 + n) % 2048;
            r->EvaluatePeak();
            g_Records.push_back(std::move(r));
        }
        ok = p.SaveDefaultPreset() && p.SaveStandardSeries() && p.SaveDefaults() && p.SaveWorkFile();
        tmpVrBytes = std::filesystem::file_size(dir + "/tmp.vr");
        g_Records.clear();
        g_Processor = CCurveProcessor();
    }
    ~WorkDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    bool ok = false;
    uintmax_t tmpVrBytes = 0;
};

// Services and hooks as app/main_varo.cpp installs them, and the state they leave.
struct Program {
    Program()
    {
        SetTimers(&timers);
        SetPrompts(&prompts);
        SetGivenSerialPorts({});
        SetSerialPortListForTest({});  // nothing to probe, whatever /dev holds
#ifdef VARO_HAVE_RESULTS
        InstallResults();
        pristineForm = g_ResultForm;
        pristineParBar = g_ParBar;
#endif
        // The same search the application runs without this hook, timed apart.
        g_ShellHooks.searchInstrument = [this] {
            searchStart = Clock::now();
            RunInstrumentSearch();
            searchEnd = Clock::now();
        };
        oldDir = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(work.dir));
    }
    ~Program()
    {
        QDir::setCurrent(oldDir);
        SetPrompts(nullptr);
        SetTimers(nullptr);
    }

    // Everything a fresh process starts with.
    void ResetToProgramStart()
    {
        ResetModelWorld();
        g_ShowAllCurves = 1;
        g_Port = 0;
        g_ControlStarted = 0;
        g_ResultPaneReady = 0;
#ifdef VARO_HAVE_RESULTS
        g_ResultForm = pristineForm;
        g_ParBar = pristineParBar;
        g_ClickedList = 0;
#endif
        ResetEngine();
        file_status::Reset();
        ResetTerminateRequest();
        prompts.messages.clear();
        prompts.titles.clear();
        g_AppDir = "/nonexistent";  // InitInstance takes the working directory
    }

    QtTimerService timers;
    ScriptedPrompts prompts;
    WorkDir work;
    QString oldDir;
#ifdef VARO_HAVE_RESULTS
    ResultFormModel pristineForm;
    ParBarModel pristineParBar;
#endif
    Clock::time_point searchStart, searchEnd;
};

std::unique_ptr<Program> g_program;
Program& TheProgram()
{
    if (!g_program) g_program = std::make_unique<Program>();
    return *g_program;
}

// Notes the first paint of a widget.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
    bool painted = false;
};

struct Phases {
    double beforeSearch = 0, search = 0, afterSearch = 0, firstPaint = 0, total = 0;
    int rows = 0;
    int width = 0, height = 0;  // of the main window as shown
};

// One start-up; the window is closed again (untimed) before it returns.
bool StartOnce(benchmark::State& state, Phases& ph)
{
    Program& prog = TheProgram();
    if (!prog.work.ok) {
        state.SkipWithError("state files could not be written");
        return false;
    }
    prog.ResetToProgramStart();
    PaintWatch watch;

    const auto t0 = Clock::now();
    auto app = std::make_unique<CVaroApp>();
    const bool up = app->InitInstance();
    const auto t1 = Clock::now();
    CMainFrame* frame = app->MainWindow();
    if (up && frame && frame->View()) {
        CVaroView* view = frame->View();
        view->installEventFilter(&watch);
        QElapsedTimer limit;
        limit.start();
        while (!watch.painted && limit.elapsed() < 10000) QApplication::processEvents();
        view->removeEventFilter(&watch);
    }
    const auto t2 = Clock::now();

    bool ok = up && frame && frame->isVisible() && watch.painted;
    if (frame) {
        ph.width = frame->width();
        ph.height = frame->height();
    }
    if (!up) state.SkipWithError("InitInstance failed");
    else if (!watch.painted) state.SkipWithError("curve pane never painted");
    if (g_Records.size() != size_t(kRecords)) {
        state.SkipWithError("tmp.vr not loaded");
        ok = false;
    }
    // With nothing to probe the search first says why no port was listed (the driver box),
    // then that no instrument was found; both are answered at once, as an operator would.
    const std::vector<std::string>& shown = prog.prompts.messages;
    const bool driverBoxFirst = shown.size() == 2 && shown[0] == kMsgNoPort &&
                                prog.prompts.titles[0] == kNoPortTitle;
    if (!driverBoxFirst || shown.back().rfind(kMsgNotFound, 0) != 0) {
        state.SkipWithError("the search did not show the driver box and then its not-found message");
        ok = false;
    }
    ph.rows = 0;
#ifdef VARO_HAVE_RESULTS
    if (g_pResultForm)
        for (int l = kListStandard1; l <= kListSample2; ++l) ph.rows += g_pResultForm->ListWidget(l)->rowCount();
    if (ph.rows != kRecords) {
        state.SkipWithError("result lists do not hold every record");
        ok = false;
    }
#endif
    ph.total = Ms(t2 - t0);
    ph.search = Ms(prog.searchEnd - prog.searchStart);
    ph.beforeSearch = Ms(prog.searchStart - t0);
    ph.afterSearch = Ms(t1 - prog.searchEnd);
    ph.firstPaint = Ms(t2 - t1);

    app.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return ok;
}

void Report(benchmark::State& state, const Phases& sum, double n)
{
    state.counters["load_ms"] = sum.beforeSearch / n;   // fonts and the four state files
    state.counters["search_ms"] = sum.search / n;       // search window, one step, no port
    state.counters["frame_ms"] = sum.afterSearch / n;   // frame, panes, lists, shown, warm-up
    state.counters["paint_ms"] = sum.firstPaint / n;    // events up to the curve pane's paint
    state.counters["work_ms"] = (sum.total - sum.search) / n;
    state.counters["rows"] = sum.rows / n;
    state.counters["tmp_vr_MB"] = double(TheProgram().work.tmpVrBytes) / 1e6;
    state.counters["window_w"] = sum.width;
    state.counters["window_h"] = sum.height;
}

void Run(benchmark::State& state)
{
    Phases sum;
    double n = 0;
    for (auto _ : state) {
        Phases ph;
        if (!StartOnce(state, ph)) break;
        state.SetIterationTime(ph.total / 1e3);
        sum.beforeSearch += ph.beforeSearch;
        sum.search += ph.search;
        sum.afterSearch += ph.afterSearch;
        sum.firstPaint += ph.firstPaint;
        sum.total += ph.total;
        sum.rows += ph.rows;
        sum.width = ph.width;
        sum.height = ph.height;
        ++n;
    }
    if (n > 0) Report(state, sum, n);
}

bool g_firstDone = false;

void BM_FirstStartup(benchmark::State& state)
{
    if (g_firstDone) {
        state.SkipWithError("only the first start of a process is a first start");
        for (auto _ : state) {
        }
        return;
    }
    g_firstDone = true;
    Run(state);
    state.counters["qapp_ms"] = g_QAppMs;
}
BENCHMARK(BM_FirstStartup)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// Later starts: the first start of the process is made before, untimed.
void BM_Startup(benchmark::State& state)
{
    if (!g_firstDone) {
        g_firstDone = true;
        Phases warmUp;
        if (!StartOnce(state, warmUp)) return;
    }
    Run(state);
}
BENCHMARK(BM_Startup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto t0 = Clock::now();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varo"));
    QApplication::setQuitOnLastWindowClosed(false);
    g_QAppMs = Ms(Clock::now() - t0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_program.reset();
    return 0;
}

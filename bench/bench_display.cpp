// One frame of the curve pane at its size in the main frame (580 x 540).
// Live (state 1): the display tick with a full ring of ten overlay scans, the scan being
// received, the window box, its label, the marks and the result line; once only composing
// the image, once the whole tick (DisplayTimerProc, then the paint that copies the image),
// and the tick while a scan streams in.
// Stored record (state 3): the record with its ten frames and marks, as DrawRecordToView
// shows it (curve pane and the three texts of the information pane).
// Headless: QT_QPA_PLATFORM=offscreen unless the environment says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <memory>

#include "instrument/engine.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "shell/curve_pane.h"
#include "shell/curve_view.h"
#include "shell/display.h"
#include "shell/fonts.h"
#include "shell/info_pane.h"
#include "shell/record_drawing.h"

namespace {

constexpr int kPaneWidth = 580;
constexpr int kPaneHeight = 540;

// A peak on a sloping baseline; frame f is shifted a little so the overlays differ.
void MakeScan(int* scan, int f)
{
    for (int k = 0; k <= 500; ++k) {
        const double x = (k - 250 - 3 * f) / 25.0;
        const double v = 1300 + 0.4 * k + (700 + 25 * f) * std::exp(-x * x) + 6 * std::sin(k * 0.7 + f);
        scan[k] = std::clamp(static_cast<int>(v), 1024, 3072);
    }
}

ParamSet LiveParams()
{
    ParamSet p;
    p.origin = -512;
    p.range = 7;
    p.method = 0;
    p.scanVoltage = 500;
    p.scanRate = 250;
    p.interval = 5;
    p.name = "镉";
    return p;
}

// Counts the paints a widget receives.
class PaintCount : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
    long long paints = 0;
};

// The curve pane and the information pane in a shown window, registered as the frame's.
struct Panes {
    Panes()
    {
        auto* layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        view = new CVaroView(&top);
        info = new CInfo(&top);
        view->setFixedSize(kPaneWidth, kPaneHeight);
        info->setFixedSize(kPaneWidth, 120);
        layout->addWidget(view);
        layout->addWidget(info);
        top.show();
        QApplication::processEvents();
        RegisterDisplayPanes(view, info);
        InstallDisplayHooks();
        info->OnInitialUpdate();
        view->installEventFilter(&viewPaints);
    }
    ~Panes() { RegisterDisplayPanes(nullptr, nullptr); }
    PaintCount viewPaints;  // outlives the widgets it watches
    QWidget top;
    CVaroView* view = nullptr;
    CInfo* info = nullptr;
};

// Made on first use, gone before the application object.
std::unique_ptr<Panes> g_panes;
Panes& ThePanes()
{
    if (!g_panes) g_panes = std::make_unique<Panes>();
    return *g_panes;
}

// Running, the tenth scan just complete: ring full, window of element 1 evaluated.
void SetUpLive(bool dualPeak)
{
    ResetEngine();
    g_Processor = CCurveProcessor();
    CCurveProcessor& p = g_Processor;
    p.m_Live = LiveParams();
    p.m_Element[0] = ElementSlot{1, "镉", 0};
    p.m_Element[1] = ElementSlot{1, "铅", 1};
    p.m_Current = p.m_Element[0];
    p.m_Window[0] = MeasureWindow{120, 260, 0, 1};
    p.m_Window[1] = MeasureWindow{300, 150, 0, 0};
    p.m_PeakUnit[0] = "μA";
    p.m_PeakUnit[1] = "μA";
    p.m_State = 1;
    for (int f = 0; f < 10; ++f) MakeScan(g_ScanRing[f], f);
    MakeScan(g_Scan, 10);
    g_SampleCount = 500;
    g_ScanComplete = 1;
    p.m_RingNext = 10;
    p.m_RingLast = 9;
    p.m_ScanActive = 1;
    g_DualPeakMode = dualPeak ? 1 : 0;
    g_DualPeakSel = 0;
    g_PeakPickMode = 0;
    for (int e = 0; e < (dualPeak ? 2 : 1); ++e) {
        p.m_Current = p.m_Element[e];
        p.EvaluateCurrentPeak();
    }
    p.m_Current = p.m_Element[0];
}

// Viewing a stored record of ten frames, evaluated, all frames shown.
void SetUpRecord(bool pickBoxes)
{
    ResetEngine();
    g_Processor = CCurveProcessor();
    g_Processor.m_State = 3;
    g_DualPeakMode = 0;
    g_ShowAllCurves = 1;
    CRecord& r = g_DisplayRecord;
    r = CRecord();
    r.m_Params = LiveParams();
    r.m_Element = ElementSlot{1, "镉", 0};
    r.m_Number = 17;
    r.m_Id = "20261215061800";
    r.m_FrameCount = 10;
    r.m_Window = MeasureWindow{120, 260, 0, 1};
    r.m_PeakUnit = "μA";
    r.m_Concentration = 0.5;
    r.m_ConcUnit = "mg/L";
    for (int f = 0; f < 10; ++f) MakeScan(r.m_Frames[f], f);
    for (int k = 0; k <= 500; ++k) {
        long long s = 0;
        for (int f = 0; f < 10; ++f) s += r.m_Frames[f][k];
        r.m_Curve[k] = static_cast<int>(s / 10);
    }
    r.EvaluatePeak();
    g_PeakPickMode = 0;
    if (pickBoxes) {
        r.FindPeaks();
        r.m_PickX = r.m_PeakBoxes.empty() ? 0 : r.m_PeakBoxes.front().first;
        g_PeakPickMode = 1;
    }
}

// ComposeLiveImage alone: the pane image the display tick builds.
void BM_LiveCompose(benchmark::State& state)
{
    SetUpLive(state.range(0) != 0);
    for (auto _ : state) {
        ++g_Processor.m_DisplayTick;
        if (g_Processor.m_DisplayTick > 30) g_Processor.m_DisplayTick = 0;
        QImage img = ComposeLiveImage(kPaneWidth, kPaneHeight);
        benchmark::DoNotOptimize(img.constBits());
        benchmark::ClobberMemory();
    }
    g_Processor = CCurveProcessor();
    ResetEngine();
}
BENCHMARK(BM_LiveCompose)->ArgName("dual")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole 30 ms tick: the engine's DisplayTimerProc (through the model hook into the curve
// view) and the paint that puts the new image on the pane. Between scans only the blinking
// labels change, so most of these ticks find nothing new to compose.
void BM_DisplayTick(benchmark::State& state)
{
    Panes& panes = ThePanes();
    SetUpLive(state.range(0) != 0);
    panes.view->repaint();
    const long long paintsBefore = panes.viewPaints.paints;
    for (auto _ : state) {
        DisplayTimerProc();
        panes.view->repaint();
        benchmark::DoNotOptimize(panes.view->Image().constBits());
        benchmark::ClobberMemory();
    }
    if (panes.view->Image().size() != QSize(kPaneWidth, kPaneHeight))
        state.SkipWithError("curve pane has the wrong size");
    state.counters["paints_per_tick"] =
        double(panes.viewPaints.paints - paintsBefore) / double(state.iterations());
    g_Processor = CCurveProcessor();
    ResetEngine();
}
BENCHMARK(BM_DisplayTick)->ArgName("dual")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The tick while a scan streams in: about eight new readings per 30 ms (250 a second), the
// ring of ten overlays behind them. Each tick draws and paints only the new columns.
void BM_DisplayTickScanning(benchmark::State& state)
{
    Panes& panes = ThePanes();
    SetUpLive(false);
    g_ScanComplete = 0;
    g_SampleCount = 0;
    panes.view->repaint();
    const long long paintsBefore = panes.viewPaints.paints;
    for (auto _ : state) {
        g_SampleCount = g_SampleCount >= 492 ? 0 : g_SampleCount + 8;
        DisplayTimerProc();
        panes.view->repaint();
        benchmark::DoNotOptimize(panes.view->Image().constBits());
        benchmark::ClobberMemory();
    }
    state.counters["paints_per_tick"] =
        double(panes.viewPaints.paints - paintsBefore) / double(state.iterations());
    g_Processor = CCurveProcessor();
    ResetEngine();
}
BENCHMARK(BM_DisplayTickScanning)->Unit(benchmark::kMillisecond);

// ComposeRecordImage alone (state 3), with the window marks or the found-peak boxes.
void BM_RecordCompose(benchmark::State& state)
{
    SetUpRecord(state.range(0) != 0);
    for (auto _ : state) {
        QImage img = ComposeRecordImage(g_DisplayRecord, kPaneWidth, kPaneHeight);
        benchmark::DoNotOptimize(img.constBits());
        benchmark::ClobberMemory();
    }
    g_Processor = CCurveProcessor();
    g_PeakPickMode = 0;
}
BENCHMARK(BM_RecordCompose)->ArgName("boxes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// DrawRecordToView: the record on the curve pane and the information pane's three texts,
// then the paint of both panes.
void BM_DrawRecordToView(benchmark::State& state)
{
    Panes& panes = ThePanes();
    SetUpRecord(state.range(0) != 0);
    panes.top.repaint();
    const long long paintsBefore = panes.viewPaints.paints;
    for (auto _ : state) {
        DrawRecordToView();
        panes.top.repaint();
        benchmark::DoNotOptimize(panes.view->Image().constBits());
        benchmark::ClobberMemory();
    }
    if (panes.view->Image().size() != QSize(kPaneWidth, kPaneHeight))
        state.SkipWithError("curve pane has the wrong size");
    state.counters["paints_per_draw"] =
        double(panes.viewPaints.paints - paintsBefore) / double(state.iterations());
    g_Processor = CCurveProcessor();
    g_PeakPickMode = 0;
}
BENCHMARK(BM_DrawRecordToView)->ArgName("boxes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateSharedFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_panes.reset();
    return 0;
}

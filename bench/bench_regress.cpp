// The regression dialog with 2000 standards: the quadratic fit alone, and the fit with the
// preview chart rebuilt as the dialog does it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>

#include <memory>

#include "model/processor.h"
#include "model/record.h"
#include "results/regress_model.h"
#include "results/ui/regress_dialog.h"
#include "shell/fonts.h"

namespace {

void MakeStandards(int n)
{
    // Cleared first, so each benchmark that calls this sees exactly n records.
    g_Records.clear();
    for (int i = 0; i < n; ++i) {
        auto r = std::make_unique<CRecord>();
        r->m_Element = ElementSlot{1, "铅", 0};
        r->m_SolutionType = 0;
        r->m_Number = i + 1;
        const double h = 0.5 + 0.01 * i + 0.003 * ((i * 7919) % 13);
        r->m_PeakValue = h;
        r->m_PeakUnit = "μA";
        r->m_Concentration = 0.2 + 0.8 * h + 0.01 * h * h;
        r->m_ConcUnit = "mg/L";
        g_Records.push_back(std::move(r));
    }
}

void BM_Fit(benchmark::State& state)
{
    MakeStandards(int(state.range(0)));
    CRegressModel m;
    std::vector<ListRow> s, p;
    // Done once before the timing loop, so each iteration times only Regress.
    m.FillLists(s, p);
    m.m_nFitMode = 1;
    std::string message;
    // DoNotOptimize keeps the unused result from letting the call be dropped.
    for (auto _ : state) benchmark::DoNotOptimize(m.Regress(message));
}
BENCHMARK(BM_Fit)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_FitWithChart(benchmark::State& state)
{
    MakeStandards(int(state.range(0)));
    CRegressDialog d;
    d.resize(1400, 800);
    d.show();
    // Lets the first layout and paint happen before timing starts.
    QApplication::processEvents();
    for (auto _ : state) {
        d.m_btnQuadratic->click();
        d.repaint();  // lay out and paint the new chart
    }
}
BENCHMARK(BM_FitWithChart)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Without a display the offscreen platform is used; a platform already set in the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateSharedFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Frees the records while the application object still exists.
    g_Records.clear();
    return 0;
}

// Live evaluation of one scan in each measurement mode.
#include <benchmark/benchmark.h>

#include <cmath>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"

namespace {

// A peak on a sloping baseline with a little deterministic ripple.
void MakeScan(int* scan)
{
    // The scan has 501 samples, with indices 0 to 500. The baseline rises from 1300 to 1500, and a
    // Gaussian of width about 25 samples is centred at 250. At k=250 the peak adds 900 to a
    // baseline of 1400.
    for (int k = 0; k <= 500; ++k) {
        const double x = (k - 250) / 25.0;
        const double v = 1300 + 0.4 * k + 900 * std::exp(-x * x) + 6 * std::sin(k * 0.7);
        scan[k] = static_cast<int>(v);
    }
}

void BM_EvaluateCurrentPeak(benchmark::State& state)
{
    MakeScan(g_Scan);
    g_Processor.m_Current = g_Processor.m_Element[0];
    // The last window field comes from state.range(0), so each run evaluates the window 50, 400 in
    // one of the modes 0 to 3.
    g_Processor.m_Window[0] = MeasureWindow{50, 400, 0, static_cast<int>(state.range(0))};
    for (auto _ : state) {
        g_Processor.EvaluateCurrentPeak();
        benchmark::DoNotOptimize(g_Processor.m_PeakValue[0]);
    }
}
BENCHMARK(BM_EvaluateCurrentPeak)->DenseRange(0, 3);

// One scan in dual-peak mode: both elements' windows, as the engine evaluates it.
void BM_EvaluateDualPeak(benchmark::State& state)
{
    MakeScan(g_Scan);
    const int mode = static_cast<int>(state.range(0));
    // Element slot 1 is filled so that dual-peak evaluation has a second element to work on.
    g_Processor.m_Element[1] = ElementSlot{1, "2", 1};
    g_Processor.m_Window[0] = MeasureWindow{50, 400, 0, mode};
    g_Processor.m_Window[1] = MeasureWindow{50, 400, 0, mode};  // the single benchmark's window, twice
    g_DualPeakMode = 1;
    for (auto _ : state) {
        // g_DualPeakSel picks which element's window the next EvaluateCurrentPeak uses, so each
        // iteration costs two evaluations.
        g_DualPeakSel = 0;
        g_Processor.EvaluateCurrentPeak();
        g_DualPeakSel = 1;
        g_Processor.EvaluateCurrentPeak();
        benchmark::DoNotOptimize(g_Processor.m_PeakValue[1]);
    }
    // The dual-peak globals are reset so that later benchmarks in this binary run in single-peak
    // mode.
    g_DualPeakMode = 0;
    g_DualPeakSel = 0;
}
BENCHMARK(BM_EvaluateDualPeak)->DenseRange(0, 3);

void BM_RecordEvaluatePeak(benchmark::State& state)
{
    // The record is static, so it is built once and shared by the four runs. Each run rewrites its
    // curve, parameters and window before timing.
    static CRecord record;
    MakeScan(record.m_Curve);
    record.m_Params = g_Processor.m_Live;
    record.m_Window = MeasureWindow{50, 400, 0, static_cast<int>(state.range(0))};
    for (auto _ : state) {
        record.EvaluatePeak();
        benchmark::DoNotOptimize(record.m_PeakValue);
    }
}
BENCHMARK(BM_RecordEvaluatePeak)->DenseRange(0, 3);

void BM_FindPeaks(benchmark::State& state)
{
    static CRecord record;
    MakeScan(record.m_Curve);
    record.m_Params = g_Processor.m_Live;
    for (auto _ : state) {
        record.FindPeaks();
        benchmark::DoNotOptimize(record.m_PeakMarks.data());
    }
}
BENCHMARK(BM_FindPeaks);

}  // namespace

BENCHMARK_MAIN();

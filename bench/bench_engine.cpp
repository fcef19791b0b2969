// One scan through the receive path: reply parser, sample decoding, the live evaluation at
// point 500 and the ring copy at the end word, in chunks of the given size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "instrument/control.h"
#include "instrument/engine.h"
#include "model/processor.h"
#include "model/program_state.h"

namespace {

std::vector<uint8_t> ScanBytes()
{
    std::vector<uint8_t> b;
    for (int k = 0; k <= 500; ++k) {
        const double x = (k - 250) / 25.0;
        const int v = static_cast<int>(1300 + 0.4 * k + 900 * std::exp(-x * x));
        auto w = EncodeReading(0, v);
        b.insert(b.end(), w.begin(), w.end());
    }
    auto end = EncodeReading(1, 0);
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

void BM_ReceiveScan(benchmark::State& state)
{
    CControl control;
    g_Processor.m_State = 1;
    g_Processor.m_Window[0] = MeasureWindow{50, 400, 0, 0};
    const std::vector<uint8_t> bytes = ScanBytes();
    const size_t chunk = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        for (size_t i = 0; i < bytes.size(); i += chunk) {
            const size_t n = std::min(chunk, bytes.size() - i);
            control.OnCommReceived(std::span<const uint8_t>(bytes.data() + i, n));
        }
        benchmark::DoNotOptimize(g_Processor.m_PeakValue[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    g_Processor.m_State = 0;
    ResetEngine();
}
BENCHMARK(BM_ReceiveScan)->Arg(1)->Arg(64)->Arg(512)->Arg(4096);

// About 0.2 MB of the receive stream in 64-byte chunks: whole scans, or the same bytes with
// two end words out of three lost (line noise turned them into readings), so that each scan
// runs on to three times its length. The second must cost no more than the first.
std::vector<uint8_t> StreamBytes(bool loseEndWords)
{
    const std::vector<uint8_t> scan = ScanBytes();
    const size_t scans = 200000 / scan.size();
    std::vector<uint8_t> b;
    for (size_t k = 0; k < scans; ++k) {
        b.insert(b.end(), scan.begin(), scan.end());
        if (loseEndWords && k % 3 != 2) {
            auto r = EncodeReading(0, 1300);
            std::copy(r.begin(), r.end(), b.end() - 4);
        }
    }
    return b;
}

void ReceiveStream(benchmark::State& state, bool loseEndWords)
{
    CControl control;
    g_Processor.m_State = 1;
    g_Processor.m_Window[0] = MeasureWindow{50, 400, 0, 0};
    const std::vector<uint8_t> bytes = StreamBytes(loseEndWords);
    // Each evaluation asks for a redraw of the curve pane: count them.
    long long redraws = 0;
    g_ModelHooks.redrawLiveCurve = [&] { ++redraws; };
    for (auto _ : state) {
        for (size_t i = 0; i < bytes.size(); i += 64) {
            const size_t n = std::min<size_t>(64, bytes.size() - i);
            control.OnCommReceived(std::span<const uint8_t>(bytes.data() + i, n));
        }
        benchmark::DoNotOptimize(g_Processor.m_PeakValue[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["redraws_per_stream"] =
        benchmark::Counter(double(redraws) / double(std::max<int64_t>(1, state.iterations())));
    g_ModelHooks.redrawLiveCurve = nullptr;
    g_Processor.m_State = 0;
    ResetEngine();
}

void BM_StreamWholeScans(benchmark::State& state) { ReceiveStream(state, false); }
void BM_StreamOverlongScans(benchmark::State& state) { ReceiveStream(state, true); }
BENCHMARK(BM_StreamWholeScans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamOverlongScans)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

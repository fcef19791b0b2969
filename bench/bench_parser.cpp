// Throughput of the reply parser, reported as a multiple of the serial line rate
// (115200 baud, 8N1: 11,520 bytes/s).
#include <benchmark/benchmark.h>

#include <random>

#include "instrument/frames.h"

namespace {

constexpr double kLineBytesPerSecond = 11520.0;

// One scan as it arrives: 501 readings and the end word, with a little line noise.
std::vector<uint8_t> ScanStream() {
    std::vector<uint8_t> s;
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> v(1024, 3072), noise(0, 9);
    for (int i = 0; i < 501; ++i) {
        const auto w = EncodeReading(kReadingData, v(rng));
        s.insert(s.end(), w.begin(), w.end());
        if (noise(rng) == 0) s.push_back(0x12);
    }
    const auto end = EncodeReading(kReadingEndOfScan, 0);
    s.insert(s.end(), end.begin(), end.end());
    return s;
}

void BM_ReplyParser(benchmark::State& state) {
    const std::vector<uint8_t> stream = ScanStream();
    const size_t chunk = static_cast<size_t>(state.range(0));
    ReplyParser parser;
    long long sum = 0;
    parser.onAcknowledge = [&sum] { ++sum; };
    parser.onReading = [&sum](uint8_t b1, uint8_t b2) {
        sum += DecodeReading(b1, b2, 0).stored;
    };
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += chunk) {
            const size_t n = std::min(chunk, stream.size() - at);
            parser.Feed(std::span<const uint8_t>(stream.data() + at, n));
        }
        benchmark::DoNotOptimize(sum);
    }
    const double bytes = static_cast<double>(stream.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // Bytes per second divided by the line rate.
    state.counters["x_line_rate"] =
        benchmark::Counter(bytes / kLineBytesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplyParser)->Arg(1)->Arg(16)->Arg(512);

}  // namespace

BENCHMARK_MAIN();

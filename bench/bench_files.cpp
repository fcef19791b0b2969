// The autosave with a full day's records: SaveWorkFile and LoadWorkFile on 200 records of
// 10 frames (about 17 MB) next to a plain write and read of the same bytes. The encode and
// write phase (what the display tick waits for) is timed apart from the final flush to disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "model/processor.h"
#include "model/record.h"
#include "model/state_archive.h"
#include "platform/archive.h"
#include "platform/atomic_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// The duration is turned into seconds as a double, so the phase times can be added up across
// iterations.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Built once, Work holds the 200 test records in g_Records, a temporary folder set as g_AppDir,
// and the full encoded state in bytes. The plain-write, load, read and decode benchmarks use those
// bytes as input, and the counters use their size.
struct Work {
    Work() {
        std::string t = (std::filesystem::temp_directory_path() / "varo-bench-XXXXXX").string();
        dir = mkdtemp(t.data());
        g_AppDir = dir;
        g_Records.clear();
        for (int n = 0; n < 200; ++n) {
            auto r = std::make_unique<CRecord>();
            r->m_Concentration = 0.1 * n;
            r->m_ConcUnit = "mg/L";
            r->m_Element = ElementSlot{1, "镉", n % 2};
            r->m_Number = n;
            r->m_Id = "20261215061800";
            r->m_FrameCount = 10;
            r->m_Params = ParamSet{-512, 7, 0, 0, 0, 500, 250, 5, "镉"};
            r->m_Window = MeasureWindow{100, 200, 1, 0};
            r->m_PeakUnit = "μA";
            for (int f = 0; f < 10; ++f)
                for (int k = 0; k <= 500; ++k) r->m_Frames[f][k] = 1024 + (k * 37 + f * 11 + n) % 2048;
            for (int k = 0; k <= 500; ++k) r->m_Curve[k] = 1024 + (k * 37 + n) % 2048;
            g_Records.push_back(std::move(r));
        }
        ArchiveWriter w;
        // One encoding up front gives the reference bytes, so the plain benchmarks move exactly
        // what SaveWorkFile would write.
        state_archive::WriteWorkState(w, g_Processor, g_Records);
        bytes = w.bytes();
    }
    ~Work() {
        g_Records.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    std::vector<uint8_t> bytes;
};

Work& TheWork() {
    // The static local builds Work on first use and shares it across every benchmark in the
    // binary.
    static Work w;
    return w;
}

// The totals are divided by the iteration count, so write_ms and fsync_ms are times per iteration,
// and MB is the size of one encoded state.
void Report(benchmark::State& state, double writeSeconds, double syncSeconds, int64_t iterations) {
    const double n = static_cast<double>(iterations);
    state.counters["write_ms"] = benchmark::Counter(writeSeconds * 1e3 / n);
    state.counters["fsync_ms"] = benchmark::Counter(syncSeconds * 1e3 / n);
    state.counters["MB"] = benchmark::Counter(static_cast<double>(TheWork().bytes.size()) / 1e6);
    state.SetBytesProcessed(iterations * static_cast<int64_t>(TheWork().bytes.size()));
}

// Only encoding, into memory.
void BM_Encode(benchmark::State& state) {
    Work& work = TheWork();
    for (auto _ : state) {
        ArchiveWriter w;
        // The buffer is sized up front from WorkStateSize, so this run measures encoding into a
        // buffer of the right size.
        w.Reserve(state_archive::WorkStateSize(g_Processor, g_Records));
        state_archive::WriteWorkState(w, g_Processor, g_Records);
        benchmark::DoNotOptimize(w.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(work.bytes.size()));
}

// SaveWorkFile's steps one by one: encode and write to the temporary file (timed), then the
// flush to disk and the rename (counted apart).
void BM_SaveWorkFile_Phases(benchmark::State& state) {
    Work& work = TheWork();
    double writeS = 0, syncS = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        AtomicFile f(work.dir + "/tmp.vr");
        bool ok = f.Open();
        ArchiveWriter w;
        w.Reserve(4u << 20);
        // The callback writes the writer's current bytes to the temporary file and empties the
        // buffer, so memory stays near the 4 MiB reserve instead of the whole state. The bytes
        // left after the last call are written on the next step.
        ok = ok && state_archive::WriteWorkState(w, g_Processor, g_Records, [&f](ArchiveWriter& aw) {
                 const bool good = f.Write(aw.bytes().data(), aw.bytes().size());
                 aw.bytes().clear();
                 return good;
             });
        ok = ok && f.Write(w.bytes().data(), w.bytes().size());
        // t1 is taken before Sync, so the write phase leaves out the flush to disk and the rename.
        const auto t1 = Clock::now();
        ok = ok && f.Sync() && f.Commit();
        const auto t2 = Clock::now();
        if (!ok) state.SkipWithError(f.error().c_str());
        writeS += Seconds(t1 - t0);
        syncS += Seconds(t2 - t1);
        // With UseManualTime, the reported time covers only encoding and writing, while the flush
        // is reported separately in fsync_ms.
        state.SetIterationTime(Seconds(t1 - t0));
    }
    Report(state, writeS, syncS, state.iterations());
}

// The same bytes, already encoded, written the same way.
void BM_PlainWrite_Phases(benchmark::State& state) {
    Work& work = TheWork();
    double writeS = 0, syncS = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        AtomicFile f(work.dir + "/plain.bin");
        // The already encoded bytes go through the same AtomicFile steps, so the difference from
        // the phase benchmark is the cost of encoding.
        bool ok = f.Open() && f.Write(work.bytes.data(), work.bytes.size());
        const auto t1 = Clock::now();
        ok = ok && f.Sync() && f.Commit();
        const auto t2 = Clock::now();
        if (!ok) state.SkipWithError(f.error().c_str());
        writeS += Seconds(t1 - t0);
        syncS += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    Report(state, writeS, syncS, state.iterations());
}

// The real call, end to end (flush included).
void BM_SaveWorkFile(benchmark::State& state) {
    // This call makes sure the records exist and g_AppDir points at the work folder before
    // SaveWorkFile runs.
    TheWork();
    for (auto _ : state)
        if (!g_Processor.SaveWorkFile()) state.SkipWithError("SaveWorkFile failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(TheWork().bytes.size()));
}

void BM_LoadWorkFile(benchmark::State& state) {
    Work& work = TheWork();
    // The encoded state is written to tmp.vr in the work folder. Each load must then produce all
    // 200 records, or the run is marked failed.
    if (!WriteFileAtomic(work.dir + "/tmp.vr", work.bytes)) state.SkipWithError("write failed");
    // The shared records are set aside so that each load fills an empty list. They are put back
    // afterwards for the benchmarks that follow.
    auto keep = std::move(g_Records);
    for (auto _ : state) {
        g_Processor.LoadWorkFile();
        if (g_Records.size() != 200) state.SkipWithError("records missing");
    }
    g_Records = std::move(keep);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(work.bytes.size()));
}

void BM_PlainRead(benchmark::State& state) {
    Work& work = TheWork();
    if (!WriteFileAtomic(work.dir + "/plain.bin", work.bytes)) state.SkipWithError("write failed");
    std::vector<uint8_t> in;
    for (auto _ : state) {
        // The same vector is reused, so each iteration reads the whole file into a buffer it
        // already has.
        if (ReadWholeFile(work.dir + "/plain.bin", in) != ReadStatus::Ok) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(in.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(work.bytes.size()));
}

// Only decoding, from memory.
void BM_Decode(benchmark::State& state) {
    Work& work = TheWork();
    for (auto _ : state) {
        // A fresh processor and record list are used each time. The three reads follow the order
        // in which the writer laid out the archive.
        CCurveProcessor p;
        RecordList records;
        ArchiveReader r(work.bytes);
        state_archive::ReadStateHeader(r, p, false);
        state_archive::ReadSeriesBlock(r, p);
        state_archive::ReadRecordList(r, records);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(work.bytes.size()));
}

}  // namespace

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
// These two benchmarks report the manual times they set, so the flush does not count toward their
// time.
BENCHMARK(BM_SaveWorkFile_Phases)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite_Phases)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWorkFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorkFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// The workbook export at the size of a long day: a comparison table of 2000 results, and a
// regression workbook of 2000 standards and 2000 samples (cells, LINEST values, sample
// formulas evaluated, file written). The opener is the headless one: no application starts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "model/processor.h"
#include "platform/workbook.h"
#include "results/compare_stats.h"
#include "results/export.h"
#include "results/result_rows.h"

namespace {

// A unique temporary folder becomes g_AppDir for the export, and the destructor deletes it with
// everything in it.
struct Folder {
    Folder()
    {
        std::string t = (std::filesystem::temp_directory_path() / "varo-bench-export-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, which is why it gets t.data() and not
        // a copy.
        dir = mkdtemp(t.data());
        g_AppDir = dir;
    }
    ~Folder()
    {
        std::error_code ec;
        // The error_code overload reports failures through ec instead of throwing, so cleanup in
        // the destructor can't raise an exception.
        std::filesystem::remove_all(dir, ec);
    }
    // Keeps the folder from filling up between iterations.
    void Clear()
    {
        std::error_code ec;
        // Only the 导出 subfolder is removed. The temporary folder itself stays, because g_AppDir
        // still names it.
        std::filesystem::remove_all(std::filesystem::path(dir) / "导出", ec);
    }
    std::string dir;
};

void BM_ComparisonExport(benchmark::State& state)
{
    Folder folder;
    RecordingOpener opener;
    SetOpener(&opener);
    g_CompareResults.clear();
    // The 2000 results share 20 names, 铅-0 to 铅-19, which repeat every 20 rows. Their values step
    // a little with i, so no two rows are alike.
    for (int i = 0; i < 2000; ++i)
        g_CompareResults.push_back(CompareResult{Format("铅-%d", i % 20), 1.5 + 0.001 * i, "μA", 10.0, "mg/L",
                                                 Format("铅-%d", i), 0.7 + 0.0005 * i, "μA", 4.6 + 0.003 * i,
                                                 "mg/L", -512.0 + 0.01 * i});
    for (auto _ : state) {
        CDelimitedText text;
        text.SetText(CompareExportText());
        int rows = 0, cols = 0;
        // Split is called twice. The first call, with no cell array, only counts rows and columns.
        // The second fills the cells that AllocCells sized from those counts.
        text.Split(rows, cols, nullptr);
        CExcelExport x;
        x.SetTemplate(g_AppDir + "/比较法默认.xlt");
        x.AllocCells(rows, cols);
        text.Split(rows, cols, x.Cells());
        if (!x.ExportTableToExcel()) state.SkipWithError("export failed");
        // Deleting the exported files is left out of the timed work.
        state.PauseTiming();
        folder.Clear();
        state.ResumeTiming();
    }
    g_CompareResults.clear();
    // The opener is cleared so that the global does not keep pointing at the local, which is
    // destroyed when the function returns.
    SetOpener(nullptr);
}
BENCHMARK(BM_ComparisonExport)->Unit(benchmark::kMillisecond);

void BM_RegressionExport(benchmark::State& state)
{
    Folder folder;
    RecordingOpener opener;
    SetOpener(&opener);
    RegressionTables& t = g_RegressionTables;
    t = RegressionTables();
    // The table starts with three header cells, followed by three cells for each standard: a
    // concentration, a peak value and the concentration again.
    t.m_strStdTable = {"浓度(mg/L)", "峰峰值(μA)", "浓度(mg/L)"};
    for (int i = 0; i < 2000; ++i) {
        const double h = 0.01 * (i + 1);
        for (const std::string& e : {Format("%.4f", 3 * h + 0.01 * (i % 7)), Format("%.5f", h),
                                     Format("%.4f", 3 * h + 0.01 * (i % 7))})
            t.m_strStdTable.push_back(e);
    }
    t.m_nStdRows = 2000;
    for (int k = 0; k < 2000; ++k) {
        // Sample rows start at sheet row 26, and each formula names its own row. For k=0 that
        // gives "=B22*B26+B23" and "=C26*D26*E26/F26". Each row has ten cells, and the last three
        // are empty.
        const int r = 26 + k;
        for (const std::string& e : {Format("铅-%d", k), Format("%.5f", 0.013 * k), Format("=B22*B%d+B23", r),
                                     std::string("1"), std::string("1"), std::string("1"),
                                     Format("=C%d*D%d*E%d/F%d", r, r, r, r), std::string(), std::string(),
                                     std::string()})
            t.m_strSampleTable.push_back(e);
    }
    t.m_nSampleRows = 2000;
    t.m_strElementName = "铅";
    for (auto _ : state) {
        CExcelExport x;
        x.SetTemplate(g_AppDir + "/模版1.xlt");
        if (!x.ExportLinearFit()) state.SkipWithError("export failed");
        state.PauseTiming();
        folder.Clear();
        state.ResumeTiming();
    }
    // The global tables are reset so that later code does not see the 2000 rows.
    t = RegressionTables();
    SetOpener(nullptr);
}
BENCHMARK(BM_RegressionExport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

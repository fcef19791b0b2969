// The workbook writers, read back from the files they write.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "model/processor.h"
#include "platform/prompts.h"
#include "platform/workbook.h"
#include "results/export.h"
#include "results/result_rows.h"
#include "tests/support/xlsx_reader.h"

namespace fs = std::filesystem;

namespace {

// "<prefix>-YYYYMMDD-HHMMSS.xlsx"
bool NewFileName(const std::string& path, const std::string& prefix)
{
    // Only the file name is checked, so the folder is irrelevant. Each 'd' in the pattern stands
    // for one ASCII digit and every other byte must match exactly. The comparison is byte by byte,
    // so a multi-byte UTF-8 prefix such as "比较法" is matched by its bytes.
    const std::string name = fs::path(path).filename().string();
    const std::string pattern = prefix + "-dddddddd-dddddd.xlsx";
    // A length mismatch rejects at once, which also keeps the index loop below from reading past
    // the end of name.
    if (name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (pattern[i] == 'd' ? !(name[i] >= '0' && name[i] <= '9') : name[i] != pattern[i]) return false;
    return true;
}

// Split runs twice: first with a null cell array, which only counts rows and columns, then with
// one pointer per row to fill the cells. Returns an empty table, with rc 0, when the counting pass
// fails.
std::vector<std::vector<std::string>> SplitAll(const std::string& text, int& rows, int& cols, int& rc)
{
    CDelimitedText t;
    t.SetText(text);
    // Preset to -7 so that a Split which returns 0 without touching its outputs shows up as -7, as
    // the empty cases expect.
    rows = cols = -7;
    rc = t.Split(rows, cols, nullptr);
    if (!rc) return {};
    // Every cell starts as "·" so that cells Split never writes stay visible in the result. For
    // example, the short last line of "a b\n\nc" leaves {"c", "·"}.
    std::vector<std::vector<std::string>> table(size_t(rows), std::vector<std::string>(size_t(cols), "·"));
    // Split receives each row as a pointer to its first string. The table must therefore not be
    // resized once these pointers are taken.
    std::vector<std::string*> ptrs;
    for (auto& r : table) ptrs.push_back(r.data());
    int r2 = 0, c2 = 0;
    // The filling pass must agree with the counting pass on both the return code and the sizes.
    EXPECT_EQ(t.Split(r2, c2, ptrs.data()), 1);
    EXPECT_EQ(r2, rows);
    EXPECT_EQ(c2, cols);
    return table;
}

// Least squares of y on x by the closed form, for comparing the writers' cached values.
void LineFit(const std::vector<double>& x, const std::vector<double>& y, double& slope, double& intercept, double& r2)
{
    // Means are taken first, then centred sums. slope = sxy/sxx, intercept = my − slope·mx, and r²
    // = sxy²/(sxx·syy). For x {1,2,3} and y {2,4,6}: mx 2, my 4, sxy 4, sxx 2, syy 8, so the slope
    // is 2, the intercept 0 and r² = 16/16 = 1.
    const double n = double(x.size());
    double mx = 0, my = 0;
    // Each term is divided by n while summing, so the loop yields the means directly.
    for (size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    slope = sxy / sxx;
    intercept = my - slope * mx;
    r2 = sxy * sxy / (sxx * syy);
}

void ExpectNear(double actual, double expected, const std::string& what)
{
    // The tolerance is relative, but never below 1e-9 absolute. For example, an expected 0.002
    // allows 1e-9, while an expected 250 allows 2.5e-7.
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// Each test gets its own temporary directory as g_AppDir, so templates and the "导出" output folder
// live under it. Recording opener and prompt objects replace the real ones, and the global
// regression tables start empty.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/varo-export-XXXXXX";
        dir = mkdtemp(tmpl);
        g_AppDir = dir;
        SetOpener(&opener);
        SetPrompts(&prompts);
        // The regression tables are global, so they are reset here and in TearDown; otherwise one
        // test's standards would leak into the next.
        g_RegressionTables = RegressionTables();
    }
    void TearDown() override
    {
        // The recorders are members of this fixture, so they are unregistered before the fixture
        // is destroyed.
        SetOpener(nullptr);
        SetPrompts(nullptr);
        g_RegressionTables = RegressionTables();
        std::error_code ec;
        // The owner gets full rights back before remove_all, so the whole tree can be entered and
        // deleted. Both calls use the error_code overloads, so TearDown never throws.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    // Exports the text through the comparison or addition writer as the dialogs do.
    int ExportText(const std::string& templ, const std::string& text, bool addition)
    {
        // The text is split once to count rows and columns, and again into the export object's
        // cell grid. Returns -1 when the text has nothing to split; otherwise it returns the
        // writer's result (1 when the workbook was written and opened, 0 otherwise, as the tests
        // below show).
        CDelimitedText t;
        t.SetText(text);
        int rows = 0, cols = 0;
        if (!t.Split(rows, cols, nullptr)) return -1;
        CExcelExport x;
        // templ starts with "/", so it is joined directly to the application directory.
        x.SetTemplate(g_AppDir + templ);
        // AllocCells must come before the second Split, which writes through x.Cells().
        x.AllocCells(rows, cols);
        t.Split(rows, cols, x.Cells());
        return addition ? x.ExportAdditionSheet() : x.ExportTableToExcel();
    }

    // Regression tables of standards (concentration, peak) and samples (name, peak) with the
    // sample formulas the regression dialog builds for the layout.
    void FillTables(const std::vector<std::pair<double, double>>& standards,
                    const std::vector<std::pair<std::string, double>>& samples, int layout)
    {
        // The standards table is three titles followed by three cells per standard: the
        // concentration with 4 decimals, the peak with 5, and the concentration again. Samples
        // take ten cells each.
        RegressionTables& t = g_RegressionTables;
        t.m_strStdTable = {"浓度(mg/L)", "峰峰值(μA)", "浓度(mg/L)"};
        for (const auto& [c, h] : standards) {
            t.m_strStdTable.push_back(Format("%.4f", c));
            t.m_strStdTable.push_back(Format("%.5f", h));
            t.m_strStdTable.push_back(Format("%.4f", c));
        }
        // The row counts must match the number of entries pushed, since the writers read the
        // tables by these counts.
        t.m_nStdRows = int(standards.size());
        t.m_nSampleRows = int(samples.size());
        t.m_strSampleTable.clear();
        for (size_t k = 0; k < samples.size(); ++k) {
            // Samples start at row 26, or at row 27 for layout 2, whose block uses B22 to B25. For
            // example, layout 2 with k = 1 gives row 28.
            const int r = int(k) + (layout == 2 ? 27 : 26);
            // Layout 1 is linear (B22·peak + B23) and layout 2 quadratic (B22·peak² + B23·peak +
            // B24). Any other layout scales the peak by the standard in row 3. For example, layout
            // 1 with k = 0 gives "=B22*B26+B23".
            std::string conc = layout == 1   ? Format("=B22*B%d+B23", r)
                               : layout == 2 ? Format("=B22*B%d*B%d+B23*B%d+B24", r, r, r)
                                             : Format("=A%d*B%d/B%d", 3, r, 3);
            // The ten cells are: name, peak, concentration formula, three factors of "1", the
            // product formula C·D·E/F in column G, and three empty cells.
            std::vector<std::string> e = {samples[k].first, Format("%.5f", samples[k].second), conc, "1", "1", "1",
                                          Format("=C%d*D%d*E%d/F%d", r, r, r, r), "", "", ""};
            t.m_strSampleTable.insert(t.m_strSampleTable.end(), e.begin(), e.end());
        }
        t.m_strElementName = "铅";
    }

    // The quadratic flag alone picks the writer; the caller chooses a template that matches it.
    int ExportFit(const std::string& templ, bool quadratic)
    {
        CExcelExport x;
        x.SetTemplate(g_AppDir + templ);
        return quadratic ? x.ExportQuadraticFit() : x.ExportLinearFit();
    }

    // Temporary directory made in SetUp and removed in TearDown.
    std::string dir;
    // Collects every path handed to the opener. Its answer field decides whether an open succeeds.
    RecordingOpener opener;
    // Collects error messages and information texts instead of showing them.
    ScriptedPrompts prompts;
};

}  // namespace

TEST(DelimitedText, SplitsLinesAndFields)
{
    // Runs of spaces and tabs separate fields, while '-' does not. Blank lines inside the text
    // become empty rows, but leading and trailing blank lines are dropped. The column count is the
    // widest line. Empty or whitespace-only text returns 0.
    struct Case {
        const char* text;
        int rc, rows, cols;
        std::vector<std::vector<std::string>> cells;  // "·" = left as it was
    } cases[] = {
        {"a b\n\nc", 1, 3, 2, {{"a", "b"}, {"·", "·"}, {"c", "·"}}},
        {"x  \t y\tz", 1, 1, 3, {{"x", "y", "z"}}},
        {"  \n one two \n\t\n", 1, 1, 2, {{"one", "two"}}},
        {"铅 1-3 2.0\n镉-1 1.5", 1, 2, 3, {{"铅", "1-3", "2.0"}, {"镉-1", "1.5", "·"}}},
        {"a\n \t \nb c", 1, 3, 2, {{"a", "·"}, {"·", "·"}, {"b", "c"}}},
        {"", 0, -7, -7, {}},
        {" \t\n \n", 0, -7, -7, {}},
    };
    for (const Case& c : cases) {
        int rows = 0, cols = 0, rc = 0;
        const auto table = SplitAll(c.text, rows, cols, rc);
        EXPECT_EQ(rc, c.rc) << c.text;
        EXPECT_EQ(rows, c.rows) << c.text;
        EXPECT_EQ(cols, c.cols) << c.text;
        EXPECT_EQ(table, c.cells) << c.text;
    }
    CDelimitedText t;
    // SetText returns the text it replaces, which is empty on the first call.
    EXPECT_EQ(t.SetText("first"), "");
    EXPECT_EQ(t.SetText("second"), "first");
}

TEST_F(ExportTest, ComparisonSheetCellByCell)
{
    // Two results; the second standard's name has a blank, so its line is one cell longer.
    const std::string text =
        "铅-1 0.12345 (μA) 12.5000 (mg/L) 铅-2 0.06172 (μA) 6.2495 (mg/L) -512.30(mV) \n"
        "=HYPERLINK(1) 2.00000 (nA) 10.0000 (mg/L) 铅 -3 1.00000 (nA) 5.0000 (mg/L) -480.00(mV) \n";
    // The second line's "铅 -3" splits into two fields, giving that row 12 cells against 11 on the
    // first.
    ASSERT_EQ(ExportText("/比较法默认.xlt", text, false), 1);

    // Exactly one workbook is opened, and it is the one LastExportPath reports, inside dir/导出.
    ASSERT_EQ(opener.opened.size(), 1u);
    const std::string path = opener.opened[0];
    EXPECT_EQ(path, LastExportPath());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir) / "导出");
    EXPECT_TRUE(NewFileName(path, "比较法"))
        << path;

    XlsxFile x(path);
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(x.SheetName(), "sheet1");
    // Row 1: one title per column, all strings.
    for (char col = 'A'; col <= 'K'; ++col) {
        const XlsxCell* c = x.Cell(std::string(1, col) + "1");
        ASSERT_NE(c, nullptr) << col;
        EXPECT_EQ(c->kind, XlsxCell::String);
        EXPECT_FALSE(c->text.empty());
    }
    CDelimitedText t;
    t.SetText(text);
    int rows = 0, cols = 0;
    ASSERT_EQ(t.Split(rows, cols, nullptr), 1);
    // The text is split again to know each expected cell. Text row i lands on sheet row i+2 and
    // column 'A'+j, which is valid while there are at most 26 columns.
    std::vector<std::vector<std::string>> table(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(cols)));
    std::vector<std::string*> ptrs;
    for (auto& r : table) ptrs.push_back(r.data());
    t.Split(rows, cols, ptrs.data());
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const std::string ref = std::string(1, char('A' + j)) + std::to_string(i + 2);
            const XlsxCell* c = x.Cell(ref);
            const std::string& v = table[size_t(i)][size_t(j)];
            // An empty string (the first line's missing twelfth field) must produce no cell at
            // all.
            if (v.empty()) {
                EXPECT_EQ(c, nullptr) << ref;
                continue;
            }
            ASSERT_NE(c, nullptr) << ref;
            // A value counts as a number only if strtod consumes all of it. "0.12345" becomes a
            // number, while "-512.30(mV)" stops at "(" and stays text. Empty strings are handled
            // above because strtod would accept "" as a complete parse.
            char* end = nullptr;
            const double num = std::strtod(v.c_str(), &end);
            if (*end == '\0') {
                EXPECT_EQ(c->kind, XlsxCell::Number) << ref;
                // Exact equality holds because the writer must store the same double that strtod
                // parses.
                EXPECT_EQ(c->number, num) << ref;
            } else {
                EXPECT_EQ(c->kind, XlsxCell::String) << ref << " " << v;
                EXPECT_EQ(c->text, v) << ref;
            }
        }
    // A name that looks like a formula stays a text.
    ASSERT_NE(x.Cell("A3"), nullptr);
    EXPECT_EQ(x.Cell("A3")->kind, XlsxCell::String);
    EXPECT_EQ(x.Cell("A3")->text, "=HYPERLINK(1)");
    // The extra field from "铅 -3" moves this row's potential from K3 to L3.
    EXPECT_EQ(x.Cell("L3")->text, "-480.00(mV)");  // shifted one column right

    // Widths: units 5, potential 10, every other column 8 (beyond the table too).
    const std::map<int, double> widths = {{1, 8}, {2, 8}, {3, 5}, {4, 8}, {5, 5}, {6, 8}, {7, 8},
                                          {8, 5}, {9, 8}, {10, 5}, {11, 10}, {12, 8}, {40, 8}, {16384, 8}};
    for (const auto& [col, w] : widths) {
        ASSERT_TRUE(x.Width(col).has_value()) << col;
        EXPECT_NEAR(*x.Width(col), w, 0.01) << col;
    }
}

TEST_F(ExportTest, AdditionSheetCellsAndWidths)
{
    const std::string text =
        "铅-1 2.00000 (μA) 1.0000 (mg/L) 1.0000 ml 铅-2 1.00000 (μA) 0.0909 (mg/L) 9.0000 ml -512.30(mV)\n";
    ASSERT_EQ(ExportText("/加入法默认.xlt", text, true), 1);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(NewFileName(opener.opened[0], "加入法"));
    XlsxFile x(opener.opened[0]);
    ASSERT_TRUE(x.ok());
    // The addition sheet has 15 titled columns: seven per result plus the potential.
    for (char col = 'A'; col <= 'O'; ++col) {
        const XlsxCell* c = x.Cell(std::string(1, col) + "1");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, XlsxCell::String);
    }
    // "1.0000" is stored as the number 1, and "ml" stays text.
    const std::map<std::string, std::pair<XlsxCell::Kind, std::string>> expected = {
        {"A2", {XlsxCell::String, "铅-1"}}, {"B2", {XlsxCell::Number, "2"}},  {"C2", {XlsxCell::String, "(μA)"}},
        {"D2", {XlsxCell::Number, "1"}},     {"F2", {XlsxCell::Number, "1"}},  {"G2", {XlsxCell::String, "ml"}},
        {"H2", {XlsxCell::String, "铅-2"}}, {"K2", {XlsxCell::Number, "0.0909"}}, {"M2", {XlsxCell::Number, "9"}},
        {"O2", {XlsxCell::String, "-512.30(mV)"}}};
    for (const auto& [ref, kv] : expected) {
        const XlsxCell* c = x.Cell(ref);
        ASSERT_NE(c, nullptr) << ref;
        EXPECT_EQ(c->kind, kv.first) << ref;
        if (kv.first == XlsxCell::Number) {
            EXPECT_EQ(c->number, std::stod(kv.second)) << ref;
        } else {
            EXPECT_EQ(c->text, kv.second) << ref;
        }
    }
    // Per result the widths are name 10, peak 10, unit 5, concentration 10, unit 5, volume 13 and
    // "ml" 5; the potential and the column after it are 10.
    const double w[] = {10, 10, 5, 10, 5, 13, 5, 10, 10, 5, 10, 5, 13, 5, 10, 10};
    for (int col = 1; col <= 16; ++col) {
        ASSERT_TRUE(x.Width(col).has_value()) << col;
        EXPECT_NEAR(*x.Width(col), w[col - 1], 0.01) << col;
    }
}

TEST_F(ExportTest, LinearWorkbookFormulasAndCachedValues)
{
    const std::vector<std::pair<double, double>> stds = {{1, 0.11}, {2, 0.205}, {4, 0.43}, {8, 0.79}, {16, 1.62}};
    FillTables(stds, {{"铅-7", 0.5}, {"=1+1", 1.25}}, 1);
    ASSERT_EQ(ExportFit("/模版1.xlt", false), 1);
    ASSERT_EQ(opener.opened.size(), 1u);
    // The linear writer names its file with this prefix.
    EXPECT_TRUE(NewFileName(opener.opened[0], "线性回归"));
    XlsxFile x(opener.opened[0]);
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(x.SheetName(), "sheet1");

    EXPECT_EQ(x.Cell("A1")->text, "浓度(mg/L)");
    EXPECT_EQ(x.Cell("B1")->text, "峰峰值(μA)");
    std::vector<double> xs, ys;
    for (size_t i = 0; i < stds.size(); ++i) {
        const std::string r = std::to_string(i + 2);
        ASSERT_EQ(x.Cell("A" + r)->kind, XlsxCell::Number);
        EXPECT_EQ(x.Cell("A" + r)->number, stds[i].first);
        EXPECT_EQ(x.Cell("B" + r)->number, stds[i].second);
        EXPECT_EQ(x.Cell("C" + r)->number, stds[i].first);
        // LINEST($A,$B) regresses concentration (column A) on peak (column B), so peaks are x and
        // concentrations are y.
        xs.push_back(stds[i].second);
        ys.push_back(stds[i].first);
    }
    // The five standards fill rows 2 to 6 only.
    EXPECT_EQ(x.Cell("A7"), nullptr);
    EXPECT_EQ(x.Cell("D20")->kind, XlsxCell::String);
    EXPECT_EQ(x.Cell("D20")->text, "铅");

    // The writer stores formulas without the leading "=". LINEST's row 1 gives the coefficients
    // and row 3, column 1 gives R².
    const std::map<std::string, std::string> formulas = {
        {"B22", "INDEX(LINEST($A$2:$A$6,$B$2:$B$6,TRUE,TRUE),1,1)"},
        {"B23", "INDEX(LINEST($A$2:$A$6,$B$2:$B$6,TRUE,TRUE),1,2)-C23"},
        {"B24", "INDEX(LINEST($A$2:$A$6,$B$2:$B$6,TRUE,TRUE),3,1)"},
        {"C26", "B22*B26+B23"}, {"G26", "C26*D26*E26/F26"},
        {"C27", "B22*B27+B23"}, {"G27", "C27*D27*E27/F27"}};
    for (const auto& [ref, f] : formulas) {
        ASSERT_NE(x.Cell(ref), nullptr) << ref;
        EXPECT_EQ(x.Cell(ref)->kind, XlsxCell::Formula) << ref;
        EXPECT_EQ(x.Cell(ref)->text, f) << ref;
        // Every formula carries a cached value, so a reader sees results without recalculating.
        EXPECT_TRUE(x.Cell(ref)->cached) << ref;
    }
    // Row 25 holds only the layout's column titles above the samples; C23 stays empty.
    for (char col = 'A'; col <= 'G'; ++col) EXPECT_EQ(x.Cell(std::string(1, col) + "25")->kind, XlsxCell::String);
    // C23 stays empty, so "-C23" subtracts zero and B23 equals the fitted intercept.
    EXPECT_EQ(x.Cell("C23"), nullptr);

    double slope = 0, intercept = 0, r2 = 0;
    LineFit(xs, ys, slope, intercept, r2);
    ExpectNear(x.Cell("B22")->number, slope, "slope");
    ExpectNear(x.Cell("B23")->number, intercept, "intercept");
    ExpectNear(x.Cell("B24")->number, r2, "R2");
    ExpectNear(x.Cell("C26")->number, slope * 0.5 + intercept, "C26");
    // With all factors 1, G27 = C27·1·1/1 = slope·1.25 + intercept.
    ExpectNear(x.Cell("G27")->number, slope * 1.25 + intercept, "G27");

    // Samples: names and the three factors as they are; a name like a formula stays text.
    EXPECT_EQ(x.Cell("A26")->text, "铅-7");
    EXPECT_EQ(x.Cell("B26")->number, 0.5);
    // The "1" factors are stored as numbers.
    for (const char* ref : {"D26", "E26", "F27"}) EXPECT_EQ(x.Cell(ref)->number, 1) << ref;
    EXPECT_EQ(x.Cell("A27")->kind, XlsxCell::String);
    EXPECT_EQ(x.Cell("A27")->text, "=1+1");
    EXPECT_EQ(x.Cell("A28"), nullptr);
    // No widths are set by the regression writers.
    EXPECT_FALSE(x.Width(1).has_value());
}

TEST_F(ExportTest, QuadraticWorkbookStartsSamplesAtRow27)
{
    // Concentration = 2 h² + 3 h + 1 exactly: the fit must give back these coefficients.
    std::vector<std::pair<double, double>> stds;
    // The data is an exact quadratic, so the fit must return 2, 3 and 1. For example, h = 0.5
    // gives 0.5 + 1.5 + 1 = 3.
    for (double h : {0.5, 1.0, 1.5, 2.0, 3.0}) stds.push_back({2 * h * h + 3 * h + 1, h});
    FillTables(stds, {{"铅-9", 2.5}}, 2);
    ASSERT_EQ(ExportFit("/模版2.xlt", true), 1);
    XlsxFile x(opener.opened.at(0));
    ASSERT_TRUE(x.ok());
    const std::map<std::string, std::string> formulas = {
        {"B22", "INDEX(LINEST($A$2:$A$6,$B$2:$B$6^{1,2},TRUE,TRUE),1,1)"},
        {"B23", "INDEX(LINEST($A$2:$A$6,$B$2:$B$6^{1,2},TRUE,TRUE),1,2)"},
        {"B24", "INDEX(LINEST($A$2:$A$6,$B$2:$B$6^{1,2},TRUE,TRUE),1,3)-C23"},
        {"B25", "INDEX(LINEST($A$2:$A$6,$B$2:$B$6^{1,2},TRUE,TRUE),3,1)"},
        {"C27", "B22*B27*B27+B23*B27+B24"}, {"G27", "C27*D27*E27/F27"}};
    for (const auto& [ref, f] : formulas) {
        ASSERT_NE(x.Cell(ref), nullptr) << ref;
        EXPECT_EQ(x.Cell(ref)->text, f) << ref;
        EXPECT_TRUE(x.Cell(ref)->cached) << ref;
    }
    // With x^{1,2}, LINEST lists the x² coefficient first, then x, then the intercept, which is
    // why R² moves down to B25.
    ExpectNear(x.Cell("B22")->number, 2, "x²");
    ExpectNear(x.Cell("B23")->number, 3, "x");
    ExpectNear(x.Cell("B24")->number, 1, "intercept");
    ExpectNear(x.Cell("B25")->number, 1, "R2");
    // 2·6.25 + 3·2.5 + 1 = 21.
    ExpectNear(x.Cell("G27")->number, 2 * 2.5 * 2.5 + 3 * 2.5 + 1, "G27");
    EXPECT_EQ(x.Cell("A27")->text, "铅-9");
    for (char col = 'A'; col <= 'G'; ++col) EXPECT_EQ(x.Cell(std::string(1, col) + "26")->kind, XlsxCell::String);
    EXPECT_EQ(x.Cell("D20")->text, "铅");
    EXPECT_TRUE(NewFileName(opener.opened[0], "二次回归"));
}

TEST_F(ExportTest, NearestStandardWorkbookAndNoSamples)
{
    FillTables({{1, 0.1}, {2, 0.2}, {4, 0.4}}, {{"铅-4", 0.25}}, 3);
    ASSERT_EQ(ExportFit("/模版3.xlt", false), 1);
    XlsxFile x(opener.opened.at(0));
    ASSERT_TRUE(x.ok());
    // Layout 3 scales by the standard in row 3: 2·0.25/0.2 = 2.5. The range ends at row 4 because
    // there are three standards.
    EXPECT_EQ(x.Cell("C26")->text, "A3*B26/B3");
    ExpectNear(x.Cell("C26")->number, 2 * 0.25 / 0.2, "C26");
    EXPECT_EQ(x.Cell("B22")->text, "INDEX(LINEST($A$2:$A$4,$B$2:$B$4,TRUE,TRUE),1,1)");
    EXPECT_TRUE(NewFileName(opener.opened[0], "线性比较"));

    // Without samples: the standards, D20 and the formula cells, nothing from row 26 on
    // but the layout's column titles.
    FillTables({{1, 0.1}, {2, 0.2}, {4, 0.4}}, {}, 1);
    ASSERT_EQ(ExportFit("/模版1.xlt", false), 1);
    XlsxFile y(opener.opened.at(1));
    ASSERT_TRUE(y.ok());
    // The row is parsed from the first digit of each reference. Every cell must lie above row 26,
    // and the only formulas are the three coefficient cells.
    for (const auto& [ref, c] : y.cells()) {
        const int row = std::stoi(ref.substr(ref.find_first_of("0123456789")));
        EXPECT_LT(row, 26) << ref;
        if (c.kind == XlsxCell::Formula) {
            EXPECT_TRUE(ref == "B22" || ref == "B23" || ref == "B24") << ref;
        }
    }
    EXPECT_EQ(y.Cell("D20")->text, "铅");
}

TEST_F(ExportTest, ManyStandardsMoveTheBlockBelowThem)
{
    struct Case {
        int standards;
        bool quadratic;
        int layout;
    } cases[] = {{20, false, 1}, {21, false, 1}, {25, false, 3}, {30, true, 2}};
    for (const Case& c : cases) {
        std::vector<std::pair<double, double>> stds;
        for (int i = 0; i < c.standards; ++i) {
            const double h = 0.1 * (i + 1);
            // The linear data gets a small i%3 wobble so R² is not exactly 1; the quadratic data
            // is exact.
            stds.push_back({c.quadratic ? 0.5 * h * h + 2 * h + 0.25 : 4 * h + 0.5 + 0.01 * (i % 3), h});
        }
        FillTables(stds, {{"铅-1", 0.35}, {"铅-2", 0.75}}, c.layout);
        opener.opened.clear();
        ASSERT_EQ(ExportFit(c.layout == 1 ? "/模版1.xlt" : c.layout == 2 ? "/模版2.xlt" : "/模版3.xlt", c.quadratic), 1);
        XlsxFile x(opener.opened.at(0));
        ASSERT_TRUE(x.ok());
        const int o = c.standards > 20 ? c.standards - 20 : 0;
        const int last = c.standards + 1;
        const std::string tag = std::to_string(c.standards);
        // Every standard is there, untouched by the block.
        for (int i = 0; i < c.standards; ++i) {
            const XlsxCell* a = x.Cell("A" + std::to_string(i + 2));
            ASSERT_NE(a, nullptr) << tag;
            EXPECT_EQ(a->kind, XlsxCell::Number) << tag << " row " << i + 2;
            // Peaks are compared after the %.5f rounding the tables hold.
            EXPECT_EQ(x.Cell("B" + std::to_string(i + 2))->number, std::stod(Format("%.5f", stds[size_t(i)].second)))
                << tag;
        }
        EXPECT_EQ(x.Cell("D" + std::to_string(20 + o))->text, "铅") << tag;
        const std::string b22 = "B" + std::to_string(22 + o), b23 = "B" + std::to_string(23 + o);
        // The LINEST range always ends at the last standard's row, standards + 1.
        const std::string range = Format("$A$2:$A$%d,$B$2:$B$%d", last, last);
        ASSERT_NE(x.Cell(b22), nullptr) << tag;
        EXPECT_EQ(x.Cell(b22)->text, "INDEX(LINEST(" + range + (c.quadratic ? "^{1,2}" : "") + ",TRUE,TRUE),1,1)") << tag;
        const std::string c23 = "C" + std::to_string(23 + o);
        if (c.quadratic) {
            EXPECT_EQ(x.Cell("B" + std::to_string(24 + o))->text,
                      "INDEX(LINEST(" + range + "^{1,2},TRUE,TRUE),1,3)-" + c23);
        } else {
            EXPECT_EQ(x.Cell(b23)->text, "INDEX(LINEST(" + range + ",TRUE,TRUE),1,2)-" + c23);
        }
        const int s0 = (c.quadratic ? 27 : 26) + o;
        const std::string r = std::to_string(s0), r1 = std::to_string(s0 + 1);
        EXPECT_EQ(x.Cell("A" + r)->text, "铅-1") << tag;
        EXPECT_EQ(x.Cell("A" + r1)->text, "铅-2") << tag;
        const std::string cf = x.Cell("C" + r)->text;
        const std::string expected =
            c.layout == 1   ? b22 + "*B" + r + "+" + b23
            : c.layout == 2 ? b22 + "*B" + r + "*B" + r + "+" + b23 + "*B" + r + "+B" + std::to_string(24 + o)
                            : "A3*B" + r + "/B3";
        EXPECT_EQ(cf, expected) << tag;
        EXPECT_EQ(x.Cell("G" + r1)->text, "C" + r1 + "*D" + r1 + "*E" + r1 + "/F" + r1) << tag;
        EXPECT_TRUE(x.Cell("G" + r1)->cached) << tag;
        // The cached value follows the moved cells.
        const double h = 0.35;
        if (c.layout == 3) {
            ExpectNear(x.Cell("C" + r)->number, x.Cell("A3")->number * h / x.Cell("B3")->number, tag);
        } else {
            const double b = x.Cell(b22)->number, cc = x.Cell(b23)->number;
            const double d = c.quadratic ? x.Cell("B" + std::to_string(24 + o))->number : 0;
            ExpectNear(x.Cell("C" + r)->number, c.quadratic ? b * h * h + cc * h + d : b * h + cc, tag);
        }
    }
}

TEST_F(ExportTest, NeverOverwritesAndReportsFailures)
{
    // Files already named for this second and the next ones stay as they are.
    const fs::path out = fs::path(dir) / "导出";
    // The names for now, now+1 and now+2 are created first. A writer that names by the current
    // second finds them taken even if the clock ticks during setup.
    fs::create_directories(out);
    const std::time_t now = std::time(nullptr);
    std::vector<fs::path> kept;
    for (int s = 0; s < 3; ++s) {
        const std::time_t t = now + s;
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
        kept.push_back(out / ("比较法-" + std::string(buf) + ".xlsx"));
        std::ofstream(kept.back()) << "keep";
    }
    const std::string text = "a 1 (μA) 2 (mg/L) b 1 (μA) 2 (mg/L) 0(mV)\n";
    ASSERT_EQ(ExportText("/比较法默认.xlt", text, false), 1);
    ASSERT_EQ(ExportText("/比较法默认.xlt", text, false), 1);
    ASSERT_EQ(opener.opened.size(), 2u);
    // Two exports in a row get different names, and none of them replaces a prepared file.
    EXPECT_NE(opener.opened[0], opener.opened[1]);
    for (const auto& p : kept) {
        std::ifstream f(p);
        std::string s;
        f >> s;
        EXPECT_EQ(s, "keep") << p;
    }
    for (const auto& p : opener.opened) EXPECT_TRUE(XlsxFile(p).ok()) << p;
    // A successful, opened export reports nothing.
    ReportExport(1);
    EXPECT_TRUE(prompts.messages.empty());  // opened: the workbook speaks for itself

    // No application for the file: written, and said so with its path as an information.
    opener.answer = false;
    // A reference, so later size checks see every information added after this point.
    const std::vector<std::string>& informations = prompts.informations;
    EXPECT_EQ(ExportText("/比较法默认.xlt", text, false), 0);
    EXPECT_TRUE(fs::exists(LastExportPath()));
    EXPECT_EQ(LastExportError(), LastExportPath());
    ReportExport(0);
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_EQ(informations.size(), 1u);
    EXPECT_EQ(informations[0], "工作簿已保存：\n" + LastExportPath() +
                                   "\n没有程序打开它，可用电子表格程序（例如 LibreOffice Calc）打开。");

    // A folder that cannot be written: nothing opened, the reason on the second line.
    opener.answer = true;
    opener.opened.clear();
    // Replacing the output folder with a plain file makes writing fail: nothing is opened, and the
    // error text goes on the message's second line.
    fs::remove_all(out);
    std::ofstream(out.string()) << "not a folder";
    EXPECT_EQ(ExportText("/比较法默认.xlt", text, false), 0);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_FALSE(LastExportError().empty());
    ReportExport(0);
    EXPECT_EQ(prompts.messages.back(), std::string("请确保Excel正常安装\n") + LastExportError());
    // The failure adds no further information.
    EXPECT_EQ(informations.size(), 1u);
}

TEST_F(ExportTest, WorkbooksFollowTheUmask)
{
    const std::string text = "a 1 (μA) 2 (mg/L) b 1 (μA) 2 (mg/L) 0(mV)\n";
    // The process umask is saved here and restored at the end.
    const mode_t saved = ::umask(022);
    // The expected mode is 0666 with the mask's bits cleared; for example, 027 gives 0640.
    for (auto [mask, mode] : {std::pair{mode_t(022), 0644}, {mode_t(027), 0640}, {mode_t(002), 0664}}) {
        ::umask(mask);
        ASSERT_EQ(ExportText("/比较法默认.xlt", text, false), 1);
        FillTables({{1, 0.1}, {2, 0.2}}, {}, 1);
        ASSERT_EQ(ExportFit("/模版1.xlt", false), 1);
        // These are the last two opened paths: the comparison workbook and the regression workbook
        // of this round.
        for (const std::string& p : {opener.opened.end()[-2], opener.opened.back()}) {
            struct stat st {};
            ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
            EXPECT_EQ(int(st.st_mode & 0777), mode) << p << " umask " << std::oct << mask;
        }
    }
    ::umask(saved);
}

TEST_F(ExportTest, EqualConcentrationsStillCarryTheirCoefficients)
{
    // LINEST of a constant: no slope, the concentration as intercept, R² 1.
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        FillTables({{5, 0.1}, {5, 0.25}, {5, 0.4}, {5, 0.8}}, {{"铅-1", 0.3}}, layout);
        opener.opened.clear();
        ASSERT_EQ(ExportFit(layout == 2 ? "/模版2.xlt" : "/模版1.xlt", layout == 2), 1);
        XlsxFile x(opener.opened.at(0));
        ASSERT_TRUE(x.ok());
        const std::vector<std::pair<std::string, double>> want =
            layout == 2 ? std::vector<std::pair<std::string, double>>{{"B22", 0}, {"B23", 0}, {"B24", 5}, {"B25", 1}, {"C27", 5}, {"G27", 5}}
                        : std::vector<std::pair<std::string, double>>{{"B22", 0}, {"B23", 5}, {"B24", 1}, {"C26", 5}, {"G26", 5}};
        for (const auto& [ref, v] : want) {
            const XlsxCell* c = x.Cell(ref);
            ASSERT_NE(c, nullptr) << ref;
            ASSERT_TRUE(c->cached) << ref;
            EXPECT_EQ(c->number, v) << ref;
            // signbit rejects a negative zero, which would compare equal to 0.
            EXPECT_FALSE(std::signbit(c->number)) << ref;
        }
    }
}

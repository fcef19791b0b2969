// The three workbooks of the regression dialog, recalculated by LibreOffice headless: the
// coefficient cells and every sample's concentration must agree with the dialog's fit and
// with the values the writers cache; below the refusal threshold LINEST itself fails.
#include <QPushButton>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "results_fixture.h"
#include "platform/workbook.h"
#include "results/export.h"
#include "results/ui/regress_dialog.h"
#include "shell/result_list.h"
#include "tests/support/xlsx_reader.h"

namespace fs = std::filesystem;

namespace {

// Cells of a CSV file by reference ("B22"); quoted fields keep their commas.
std::map<std::string, std::string> ReadCsv(const std::string& path)
{
    std::map<std::string, std::string> cells;
    std::ifstream f(path);
    std::string line;
    for (int row = 1; std::getline(f, line); ++row) {
        std::string field;
        bool quoted = false;
        int col = 0;
        auto put = [&] {
            if (!field.empty()) cells[std::string(1, char('A' + col)) + std::to_string(row)] = field;
            field.clear();
            ++col;
        };
        for (char ch : line) {
            // Quote characters only toggle quoting and are dropped, so a doubled quote inside a
            // field leaves nothing behind.
            if (ch == '"') quoted = !quoted;
            else if (ch == ',' && !quoted) put();
            else field += ch;
        }
        // Flushes the last field of the line, which has no trailing comma.
        put();
    }
    return cells;
}

// Recalculates every workbook by LibreOffice into <stem>.csv beside it (values at full
// precision). False when LibreOffice is not there.
bool Recalculate(const std::vector<std::string>& files, const std::string& dir)
{
    // Returns false when soffice is not on PATH, so the caller can skip instead of failing.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return false;
    // A profile of its own that recalculates every formula on load.
    const std::string profile = dir + "/lo-profile";
    fs::create_directories(profile + "/user");
    std::ofstream(profile + "/user/registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
           "oor:op=\"fuse\"><value>0</value></prop></item>\n"
           "</oor:items>\n";
    // Converts every file in one run, writing one CSV per input into dir/csv, named after the
    // input's stem.
    std::string cmd = "cd '" + dir + "' && soffice -env:UserInstallation=file://" + profile +
                      " --headless --norestore --convert-to "
                      "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false' --outdir '" +
                      dir + "/csv'";
    for (const std::string& f : files) cmd += " '" + f + "'";
    cmd += " >'" + dir + "/soffice.log' 2>&1";
    // A nonzero exit fails the test and prints the log, but the function still returns true so the
    // caller goes on to read whatever CSVs exist.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadBytes(dir + "/soffice.log");
    return true;
}

std::string CsvOf(const std::string& dir, const std::string& xlsx)
{
    // For example, dir "/t" and "/t/out/a.xlsx" give "/t/csv/a.csv". Workbooks with the same stem
    // would overwrite each other's CSV.
    return dir + "/csv/" + fs::path(xlsx).stem().string() + ".csv";
}

// The tolerance is relative, 1e-9·|want|, when |want| ≥ 1 and absolute 1e-9 below that. For
// example, want 1000 allows a difference of 1e-6.
bool Near(double got, double want) { return std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want)); }

double Number(const std::map<std::string, std::string>& csv, const std::string& ref, bool& ok)
{
    auto it = csv.find(ref);
    char* end = nullptr;
    // ok is true only when the cell exists, the whole text parses and the value is finite. Error
    // text such as "#VALUE!" stops strtod at its first character, so ok is false.
    const double v = it == csv.end() ? NAN : std::strtod(it->second.c_str(), &end);
    ok = it != csv.end() && end && *end == '\0' && std::isfinite(v);
    return v;
}

class RegressWorkbooks : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        // The desktop opener is replaced by a recorder, so exported paths are captured instead of
        // launched. TearDown restores it before the base teardown.
        SetOpener(&opener);
        g_Processor.m_Element[0] = ElementSlot{1, "铜", 0};
        g_Processor.m_Element[1] = ElementSlot{0, "-", 1};
        // Tables are reset so that rows left by an earlier test cannot leak into this export.
        g_RegressionTables = RegressionTables();
    }
    void TearDown() override
    {
        SetOpener(nullptr);
        ResultsFixture::TearDown();
    }
    void Std(double conc, double peak) { Add(0, 0, Id(), int(g_Records.size()) + 1, conc, peak); }
    void Sample(double peak) { Add(0, 1, Id(), int(g_Records.size()) + 1, 0, peak); }
    std::string Id() const { return "202612150000" + std::to_string(10 + g_Records.size()); }
    RecordingOpener opener;
};

TEST_F(RegressWorkbooks, RecalculatedSheetsAgreeWithTheDialog)
{
    for (auto [c, h] : {std::pair{0.5, 1.31}, {1.0, 2.02}, {2.0, 3.88}, {3.0, 5.41}, {4.0, 7.73}, {5.0, 9.02}})
        Std(c, h);
    for (double h : {0.45, 2.5, 4.64, 6.1}) Sample(h);
    CRegressDialog d;
    // With both backgrounds: the sheets must see the same corrected peaks as the fit.
    d.m_lstStandards->setCurrentCell(0, 0);
    d.m_btnSetStdBackground->click();
    d.m_lstSamples->setCurrentCell(0, 0);
    d.m_btnSetSampleBackground->click();

    struct Book {
        QPushButton* button;
        QPushButton* fit;  // null: the comparison with the nearest standard
        std::string path;
        CRegressModel fitted;
    };
    std::vector<Book> books = {{d.m_btnExcelLinear, d.m_btnLinear, {}, {}},
                               {d.m_btnExcelQuadratic, d.m_btnQuadratic, {}, {}},
                               {d.m_btnExcelCompare, nullptr, {}, {}}};
    // Each fit runs before its export so that m_Model holds that fit when it is snapshotted. The
    // comparison book has no fit click and snapshots whatever model is current.
    for (Book& b : books) {
        if (b.fit) b.fit->click();
        b.fitted = d.m_Model;
        b.button->click();
        ASSERT_FALSE(LastExportPath().empty());
        // The exported path must be exactly the one handed to the opener.
        ASSERT_EQ(opener.opened.back(), LastExportPath());
        b.path = LastExportPath();
    }
    // Each workbook was opened by the desktop: nothing to say.
    EXPECT_TRUE(prompts.messages.empty());

    // Below the thresholds, written past the refusal: LINEST gives no numbers.
    std::vector<std::string> failing;
    // One standard row for the linear template and two for the quadratic. These are exported
    // directly through CExcelExport, past the dialog's refusal, and each export still reports 1.
    for (int quadratic : {0, 1}) {
        g_RegressionTables = RegressionTables();
        auto& t = g_RegressionTables;
        t.m_nStdRows = quadratic ? 2 : 1;
        // Three header cells, then rows of three values: concentration, peak, concentration.
        t.m_strStdTable = {"浓度(mg/L)", "峰峰值(μA)", "浓度(mg/L)", "1.0000", "1.00000", "1.0000",
                           "2.0000", "2.50000", "2.0000"};
        t.m_strElementName = "铜";
        CExcelExport x;
        x.SetTemplate(g_AppDir + (quadratic ? "/模版2.xlt" : "/模版1.xlt"));
        ASSERT_EQ(quadratic ? x.ExportQuadraticFit() : x.ExportLinearFit(), 1);
        failing.push_back(LastExportPath());
    }

    std::vector<std::string> files = {books[0].path, books[1].path, books[2].path, failing[0], failing[1]};
    // The skip comes after all exports, so writing the workbooks is still tested without
    // LibreOffice.
    if (!Recalculate(files, dir)) GTEST_SKIP() << "LibreOffice (soffice) is not installed";

    // Sample peaks minus the sample background 0.45. The background sample itself becomes 0.
    const double hs[] = {0.0, 2.5 - 0.45, 4.64 - 0.45, 6.1 - 0.45};
    for (size_t k = 0; k < books.size(); ++k) {
        SCOPED_TRACE(books[k].path);
        const auto csv = ReadCsv(CsvOf(dir, books[k].path));
        const XlsxFile cached(books[k].path);
        ASSERT_TRUE(cached.ok());
        const CRegressModel& m = books[k].fitted;
        const bool quadratic = k == 1;
        // The element name sits in D20 of every workbook.
        EXPECT_EQ(csv.at("D20"), "铜");
        // B22.. as the dialog's fit: slope, intercept, R² (quadratic: x², x, intercept, R²).
        std::vector<double> want = quadratic
                                       ? std::vector<double>{m.m_dCoef2, m.m_dCoef1, m.m_dCoef0, m.m_dSimilarity}
                                       : std::vector<double>{m.m_dCoef1, m.m_dCoef0, m.m_dSimilarity};
        // The comparison workbook carries the linear coefficients, so it is checked against the
        // first book's fit.
        if (k == 2) want = {books[0].fitted.m_dCoef1, books[0].fitted.m_dCoef0, books[0].fitted.m_dSimilarity};
        for (size_t i = 0; i < want.size(); ++i) {
            const std::string ref = "B" + std::to_string(22 + i);
            bool ok = false;
            const double v = Number(csv, ref, ok);
            ASSERT_TRUE(ok) << ref;
            EXPECT_TRUE(Near(v, want[i])) << ref << " " << v << " " << want[i];
            // The value cached by the writer must match LibreOffice's recalculation of the same
            // cell.
            const XlsxCell* c = cached.Cell(ref);
            ASSERT_TRUE(c && c->cached) << ref;
            EXPECT_TRUE(Near(c->number, v)) << ref << " cached " << c->number;
        }
        // The quadratic block has one more coefficient row, so its sample rows start one row
        // lower.
        const int first = quadratic ? 27 : 26;
        for (int s = 0; s < 4; ++s) {
            const double h = hs[s];
            double conc = 0;
            // For example, the second sample has corrected peak 2.05, giving slope·2.05 +
            // intercept.
            if (k == 0) conc = m.m_dCoef1 * h + m.m_dCoef0;
            // Horner form of coef2·h² + coef1·h + coef0.
            if (k == 1) conc = (m.m_dCoef2 * h + m.m_dCoef1) * h + m.m_dCoef0;
            if (k == 2) {
                // Nearest corrected standard peak, the earlier on a tie; the background
                // standard itself (peak 0) divides nothing, also for the blank sample.
                const double sx[] = {0.0, 2.02 - 1.31, 3.88 - 1.31, 5.41 - 1.31, 7.73 - 1.31, 9.02 - 1.31};
                const double sc[] = {0.5, 1.0, 2.0, 3.0, 4.0, 5.0};
                // The search starts at index 1 so the zero-peak background standard is never
                // chosen. The strict < keeps the earlier standard on a tie. For h = 0 the nearest
                // is sx[1] = 0.71, and conc = 1.0·0/0.71 = 0.
                size_t best = 1;
                for (size_t i = 2; i < 6; ++i)
                    if (std::fabs(h - sx[i]) < std::fabs(h - sx[best])) best = i;
                conc = sc[best] * h / sx[best];
            }
            // Columns C and G must both hold the same concentration for each sample row.
            for (const char* col : {"C", "G"}) {
                const std::string ref = col + std::to_string(first + s);
                bool ok = false;
                const double v = Number(csv, ref, ok);
                ASSERT_TRUE(ok) << ref;
                EXPECT_TRUE(Near(v, conc)) << ref << " " << v << " " << conc;
                const XlsxCell* c = cached.Cell(ref);
                ASSERT_TRUE(c && c->cached) << ref;
                EXPECT_TRUE(Near(c->number, v)) << ref << " cached " << c->number;
            }
        }
    }
    for (const std::string& f : failing) {
        const auto csv = ReadCsv(CsvOf(dir, f));
        bool ok = true;
        Number(csv, "B22", ok);
        // B22 must be missing or hold non-numeric text; the message shows which.
        EXPECT_FALSE(ok) << f << ": " << (csv.count("B22") ? csv.at("B22") : "(empty)");
    }
}

}  // namespace

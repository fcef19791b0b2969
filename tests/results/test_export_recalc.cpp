// The regression workbooks recalculated by LibreOffice agree with the values they carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/processor.h"
#include "platform/workbook.h"
#include "results/export.h"
#include "results/result_rows.h"
#include "tests/support/xlsx_reader.h"

namespace fs = std::filesystem;

namespace {

// The shell's command -v finds soffice on the PATH; system returns 0 when it is found.
bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// One CSV line into fields (numbers bare, texts quoted).
std::vector<std::string> CsvFields(const std::string& line)
{
    // Starting with one empty field means a line without commas yields exactly one field. For
    // example, 1,"a,""b""" gives {"1", a,"b"}.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote inside quotes is one literal quote.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else out.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            // A '\r' outside quotes is dropped, which handles CRLF line ends.
            out.back() += c;
        }
    }
    return out;
}

// Cell text by reference from a CSV of the sheet.
class Csv {
public:
    explicit Csv(const std::string& path)
    {
        std::ifstream f(path);
        // Each line of the file becomes one row of fields.
        for (std::string line; std::getline(f, line);) rows_.push_back(CsvFields(line));
    }
    bool empty() const { return rows_.empty(); }
    std::string At(const std::string& ref) const
    {
        // Letters are read as base 26 and the row as 1-based. For example, "AB3" gives column 1·26
        // + 2 = 28, index 27, and row index 2. A reference outside the data returns an empty
        // string, which the caller rejects.
        const size_t digits = ref.find_first_of("0123456789");
        const size_t row = std::stoul(ref.substr(digits)) - 1;
        size_t col = 0;
        for (size_t i = 0; i < digits; ++i) col = col * 26 + size_t(ref[i] - 'A' + 1);
        --col;
        if (row >= rows_.size() || col >= rows_[row].size()) return {};
        return rows_[row][col];
    }

private:
    std::vector<std::vector<std::string>> rows_;
};

// Fixture with its own temporary directory and recording opener; it registers no prompts.
class Recalc : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/varo-recalc-XXXXXX";
        dir = mkdtemp(tmpl);
        g_AppDir = dir;
        SetOpener(&opener);
    }
    void TearDown() override
    {
        SetOpener(nullptr);
        g_RegressionTables = RegressionTables();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // equal: every standard of concentration 5 (LINEST of a constant).
    void Fill(int standards, int layout, bool equal = false)
    {
        RegressionTables& t = g_RegressionTables;
        // The tables are reset first because one test fills them several times.
        t = RegressionTables();
        t.m_strStdTable = {"浓度(mg/L)", "峰峰值(μA)", "浓度(mg/L)"};
        for (int i = 0; i < standards; ++i) {
            const double h = 0.137 * (i + 1) + 0.01 * (i % 4);
            // Layout 2 is quadratic and the others linear, each with a small periodic wobble so
            // the fit is not exact. equal overrides both.
            const double c = equal         ? 5.0
                             : layout == 2 ? 0.8 * h * h + 3.1 * h + 0.05 * (i % 3)
                                           : 7.3 * h + 0.2 + 0.03 * (i % 5);
            for (const std::string& e : {Format("%.4f", c), Format("%.5f", h), Format("%.4f", c)})
                t.m_strStdTable.push_back(e);
        }
        t.m_nStdRows = standards;
        const double peaks[] = {0.21, 0.55, 1.03};
        for (int k = 0; k < 3; ++k) {
            const int r = k + (layout == 2 ? 27 : 26);
            const std::string conc = layout == 1   ? Format("=B22*B%d+B23", r)
                                     : layout == 2 ? Format("=B22*B%d*B%d+B23*B%d+B24", r, r, r)
                                                   : Format("=A%d*B%d/B%d", 2 + k, r, 2 + k);
            // The factors 2, 1.5 and 4 make G = C·2·1.5/4 = 0.75·C.
            const std::vector<std::string> e = {Format("铅-%d", k + 1), Format("%.5f", peaks[k]), conc, "2", "1.5",
                                                "4", Format("=C%d*D%d*E%d/F%d", r, r, r, r), "", "", ""};
            t.m_strSampleTable.insert(t.m_strSampleTable.end(), e.begin(), e.end());
        }
        t.m_nSampleRows = 3;
        t.m_strElementName = "铅";
    }

    std::string dir;
    RecordingOpener opener;
};

}  // namespace

TEST_F(Recalc, LibreOfficeAgreesWithTheCachedValues)
{
    if (!HaveSoffice()) GTEST_SKIP() << "soffice is not installed";

    struct Case {
        const char* templ;
        int layout;
        int standards;
        bool equal;
    } cases[] = {{"/模版1.xlt", 1, 5, false}, {"/模版2.xlt", 2, 6, false}, {"/模版3.xlt", 3, 4, false},
                 {"/模版1.xlt", 1, 24, false}, {"/模版2.xlt", 2, 23, false}, {"/模版1.xlt", 1, 4, true},
                 {"/模版2.xlt", 2, 5, true}};
    std::vector<std::string> books;
    for (const Case& c : cases) {
        Fill(c.standards, c.layout, c.equal);
        CExcelExport x;
        x.SetTemplate(g_AppDir + c.templ);
        ASSERT_EQ(c.layout == 2 ? x.ExportQuadraticFit() : x.ExportLinearFit(), 1);
        books.push_back(LastExportPath());
    }
    // A formula whose cached value is wrong on purpose shows that the conversion recalculates.
    SheetWorkbook probe("sheet1");
    probe.SetNumber(1, 1, 2);
    probe.SetFormula(1, 2, "=A1*21", 0.0);
    const std::string probePath = dir + "/probe.xlsx";
    std::string why;
    ASSERT_TRUE(probe.Save(probePath, why)) << why;

    // Own profile that recalculates every workbook on load.
    const fs::path profile = fs::path(dir) / "profile" / "user";
    fs::create_directories(profile);
    std::ofstream(profile / "registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
           "oor:op=\"fuse\"><value>0</value></prop></item>\n"
           "</oor:items>\n";
    const std::string out = dir + "/csv";
    // All books and the probe are converted in one run, each to a CSV named after its stem in out.
    // The run is capped at 300 seconds, and its output goes to soffice.log.
    std::string cmd = "cd '" + dir + "' && HOME='" + dir + "' timeout 300 soffice -env:UserInstallation=file://" + dir +
                      "/profile --headless --norestore --nologo "
                      "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,false,false,false' "
                      "--outdir '" + out + "' '" + probePath + "'";
    for (const auto& b : books) cmd += " '" + b + "'";
    cmd += " >'" + dir + "/soffice.log' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    const Csv probeCsv(out + "/probe.csv");
    ASSERT_FALSE(probeCsv.empty());
    ASSERT_EQ(probeCsv.At("B1"), "42") << "LibreOffice did not recalculate";

    for (size_t i = 0; i < books.size(); ++i) {
        const Case& c = cases[i];
        const std::string tag = std::string(c.templ) + " " + std::to_string(c.standards) + (c.equal ? " equal" : "");
        const XlsxFile book(books[i]);
        ASSERT_TRUE(book.ok()) << tag;
        const Csv csv(out + "/" + fs::path(books[i]).stem().string() + ".csv");
        ASSERT_FALSE(csv.empty()) << tag;
        int compared = 0;
        for (const auto& [ref, cell] : book.cells()) {
            // Each formula cell must have a cached value and a CSV text that parses completely as
            // a number. The tolerance is 1e-9 relative, and a cached 0 leaves practically no
            // slack.
            if (cell.kind != XlsxCell::Formula) continue;
            ASSERT_TRUE(cell.cached) << tag << " " << ref;
            const std::string text = csv.At(ref);
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            ASSERT_TRUE(!text.empty() && *end == '\0') << tag << " " << ref << " = '" << text << "'";
            EXPECT_NEAR(v, cell.number, 1e-9 * std::max(std::fabs(cell.number), 1e-300)) << tag << " " << ref;
            ++compared;
        }
        // The coefficient cells and two formulas per sample.
        EXPECT_EQ(compared, (c.layout == 2 ? 4 : 3) + 2 * 3) << tag;
    }
}

// Comparison and standard-addition statistics: source lists, computations, result rows and
// texts, deletion, export, and the two dialogs.
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <filesystem>

#include "modal_driver.h"
#include "results_fixture.h"
#include "platform/workbook.h"
#include "results/compare_stats.h"
#include "results/export.h"
#include "results/value_entry.h"
#include "results/ui/regress_dialog.h"
#include "results/ui/statistics_dialogs.h"
#include "shell/color_label.h"
#include "shell/confirm_dialog.h"
#include "shell/fonts.h"
#include "shell/mainframe.h"
#include "shell/mode_dialog.h"
#include "shell/result_list.h"
#include "tests/support/xlsx_reader.h"

namespace {

// Both result stores are global and outlive a dialog, so they are cleared on both sides of each
// test; the recording opener records exported paths instead of opening them. Element 0 is enabled
// and element 1 is not.
class Statistics : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_CompareResults.clear();
        g_AddResults.clear();
        SetOpener(&opener);
        g_Processor.m_Element[0] = ElementSlot{1, "铅", 0};
        g_Processor.m_Element[1] = ElementSlot{0, "镉", 1};
    }
    void TearDown() override
    {
        g_CompareResults.clear();
        g_AddResults.clear();
        SetOpener(nullptr);
        ResultsFixture::TearDown();
    }
    // A record of element 0 with its peak unit.
    CRecord& Rec(int type, int number, double conc, double peak, const char* unit = "μA", double potential = -512.0)
    {
        // Appending 1000 plus the current record count to a fixed prefix gives each record a
        // different id.
        CRecord& r = Add(0, type, "2026121509" + std::to_string(1000 + int(g_Records.size())), number, conc, peak,
                         potential);
        r.m_Element.name = "铅";
        r.m_PeakUnit = unit;
        return r;
    }
    RecordingOpener opener;
};

// n copies of one colour, to compare with a row's background vector.
std::vector<COLORREF> Backs(size_t n, COLORREF c) { return std::vector<COLORREF>(n, c); }

// A key pressed and released on a widget; what it leaves unhandled goes to its parents.
void PressKey(QWidget* w, int key)
{
    // Space carries its text " " and other keys carry none; sendEvent delivers both events at
    // once, before returning.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(w, &release);
}

}  // namespace

// CollectStatSources keeps only the chosen element's records: type 0 goes to the standards, type 1
// to the samples, and other types are dropped.
TEST_F(Statistics, SourceListsOfTheChosenElement)
{
    CRecord& s = Rec(0, 3, 12.5, 0.12345, "μA", -512.3);
    s.m_Element.name = "N";
    Rec(1, 4, -1, 0.5, "nA", -500.0);
    Rec(2, 5, 1, 1);                // neither standard nor sample: left out
    // This standard belongs to element index 1, so only the second collection sees it.
    Add(1, 0, "20261215090000", 1); // element 2

    const StatSources e1 = CollectStatSources(0);
    ASSERT_EQ(e1.standardRows.size(), 1u);
    ASSERT_EQ(e1.sampleRows.size(), 1u);
    // Standard row: index, record name and number, concentration to 4 decimals, peak to 5 with its
    // unit, potential to 2 in mV, then the id. The name comes from the record's element name.
    EXPECT_EQ(e1.standardRows[0].texts,
              (std::vector<std::string>{"1", "N-3", "12.5000 mg/L", "0.12345 μA", "-512.30 mV", s.m_Id.str()}));
    // Only the first five cells take the list colour: 0xEEF6AF for standards, 0xE6F663 for
    // samples.
    EXPECT_EQ(e1.standardRows[0].back, Backs(5, 0xEEF6AF));
    // Samples show a fixed text in place of their concentration, while the record copy keeps -1.
    EXPECT_EQ(e1.sampleRows[0].texts[2], "待测样品");
    EXPECT_EQ(e1.sampleRows[0].texts[3], "0.50000 nA");
    EXPECT_EQ(e1.sampleRows[0].back, Backs(5, 0xE6F663));
    EXPECT_EQ(e1.standards[0].m_strName, "N-3");
    EXPECT_EQ(e1.samples[0].m_dConcentration, -1.0);

    const StatSources e2 = CollectStatSources(1);
    EXPECT_EQ(e2.standardRows.size(), 1u);
    EXPECT_TRUE(e2.sampleRows.empty());
    g_Records.clear();
    EXPECT_TRUE(CollectStatSources(0).standardRows.empty());
}

// Cases 3 and 4 cross units: 500 nA is 0.5 μA, so Cx = 0.5·10/2 = 2.5; a 1 μA sample against a 500
// nA standard is 1000 nA, so Cx = 1000·10/500 = 20.
TEST_F(Statistics, ComparisonInTheStandardsUnit)
{
    // Cx = Hx·Cs/Hs with the sample's peak brought to the standard's unit first.
    struct Case {
        double hs;
        const char* hsUnit;
        double cs;
        double hx;
        const char* hxUnit;
        double hxInStandardUnit;
    } cases[] = {
        {2.0, "μA", 10.0, 1.0, "μA", 1.0},
        {0.37, "μA", 3.3, 0.29, "μA", 0.29},
        {2.0, "μA", 10.0, 500.0, "nA", 0.5},
        {500.0, "nA", 10.0, 1.0, "μA", 1000.0},
        {4.0, "nA", 1.0, 0.0, "nA", 0.0},
    };
    for (const Case& c : cases) {
        g_Records.clear();
        g_CompareResults.clear();
        Rec(0, 1, c.cs, c.hs, c.hsUnit);
        Rec(1, 2, -1, c.hx, c.hxUnit, -480.0);
        CompareModel m;
        m.FillSourceLists();
        ASSERT_TRUE(m.Compare(0, 0));
        ASSERT_EQ(g_CompareResults.size(), 1u);
        const CompareResult& r = g_CompareResults[0];
        EXPECT_DOUBLE_EQ(r.m_dCx, c.hxInStandardUnit * c.cs / c.hs) << c.hs << c.hsUnit << c.hx << c.hxUnit;
        // The result stores the sample's own peak and unit, unconverted.
        EXPECT_EQ(r.m_dHx, c.hx);
        EXPECT_EQ(r.m_strHxUnit, c.hxUnit);
        EXPECT_EQ(r.m_strCxUnit, "mg/L");
        // The potential is taken from the sample (-480), not from the standard (-512).
        EXPECT_EQ(r.m_dPotential, -480.0);
    }
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Statistics, ComparisonRowsAndDescription)
{
    Rec(0, 1, 10.0, 2.0);
    Rec(1, 2, -1, 1.0, "μA", -480.0);
    CompareModel m;
    m.FillSourceLists();
    EXPECT_EQ(m.m_strDescription, "选取标准列表中的数据作为标准。\n选取样品列表中的数据作为样品。");
    // A -1 index on either side, meaning no selection, is refused.
    EXPECT_FALSE(m.Compare(-1, 0));
    EXPECT_FALSE(m.Compare(0, -1));
    ASSERT_TRUE(m.Compare(0, 0));
    // Cx = 1·10/2 = 5.0000 mg/L.
    const StatListRow row = CompareResultRow(g_CompareResults[0], 0);
    EXPECT_EQ(row.texts, (std::vector<std::string>{"1", "铅-1", "2.00000 μA", "10.0000 mg/L", "铅-2", "1.00000 μA",
                                                   "5.0000 mg/L", "-480.00 mV"}));
    // Four cells in the standard colour, then four in 0xEDBFE4.
    std::vector<COLORREF> back = Backs(4, 0xEEF6AF);
    back.resize(8, 0xEDBFE4);
    EXPECT_EQ(row.back, back);
    EXPECT_EQ(m.m_strDescription,
              "标准溶液[铅-1]：峰高【2.00000 μA】；浓度【10.0000 mg/L】\n"
              "样品溶液[铅-2]：峰高【1.00000 μA】；浓度【5.0000 mg/L】\n");
    // Fields are separated by blanks and units are in brackets; the potential has no blank before
    // "(mV)", and the line ends with a blank before the newline.
    EXPECT_EQ(CompareExportText(), "铅-1 2.00000 (μA) 10.0000 (mg/L) 铅-2 1.00000 (μA) 5.0000 (mg/L) -480.00(mV) \n");
}

TEST_F(Statistics, CompareAllRefusalsAndDeletion)
{
    Rec(0, 1, 10.0, 2.0);
    // A zero standard peak would make Hs a zero divisor, so every comparison with this standard is
    // refused.
    Rec(0, 2, 5.0, 0.0);  // a standard without a peak
    for (int n = 3; n <= 5; ++n) Rec(1, n, -1, 0.5 * n);
    CompareModel m;
    m.FillSourceLists();

    // CompareAll(-1) adds nothing and shows no message; CompareAll(1) and Compare(1, 0) each show
    // the zero-peak text once, which gives the two messages.
    EXPECT_EQ(m.CompareAll(-1), 0);
    EXPECT_TRUE(g_CompareResults.empty());
    EXPECT_EQ(m.CompareAll(1), 0);
    EXPECT_FALSE(m.Compare(1, 0));
    EXPECT_TRUE(g_CompareResults.empty());
    EXPECT_EQ(prompts.messages, (std::vector<std::string>(2, kZeroStandardPeakText)));

    // CompareAll compares the standard with every sample in list order and returns how many
    // results it added.
    ASSERT_EQ(m.CompareAll(0), 3);
    ASSERT_EQ(g_CompareResults.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_CompareResults[size_t(i)].m_strSampleName, "铅-" + std::to_string(i + 3));
    EXPECT_NE(m.m_strDescription.find("样品溶液[铅-5]"), std::string::npos);

    EXPECT_TRUE(m.DeleteResult(1));
    ASSERT_EQ(g_CompareResults.size(), 2u);
    EXPECT_EQ(g_CompareResults[1].m_strSampleName, "铅-5");
    // Row numbers come from the position passed in, so after a deletion the old third row shows
    // "2".
    EXPECT_EQ(CompareResultRow(g_CompareResults[1], 1).texts[0], "2");
    EXPECT_FALSE(m.DeleteResult(-1));
    EXPECT_FALSE(m.DeleteResult(2));

    // Answers are used in order: the first confirmation says no and keeps both results, the second
    // says yes.
    prompts.answers = {false, true};
    EXPECT_FALSE(m.DeleteAll());
    EXPECT_EQ(g_CompareResults.size(), 2u);
    EXPECT_TRUE(m.DeleteAll());
    EXPECT_TRUE(g_CompareResults.empty());
    EXPECT_EQ(prompts.confirmations, (std::vector<std::string>(2, kDeleteAllResultsConfirm)));
}

// Case 1 gives 1·1·1 / (10·2 − 1·9) = 1/11. Case 4's 1000 nA is 1 μA, the same as case 1. Vs = 0
// in case 5 gives 0 / (5·3 − 5) = 0.
TEST_F(Statistics, StandardAdditionTable)
{
    // Cx = Hx·Cs·Vs / ((Vs + Vx)·Hs − Hx·Vx), the sample's peak in the standard's unit.
    struct Case {
        double hs, cs, vs, vx, hx;
        const char* hxUnit;
        double hxInStandardUnit;
    } cases[] = {
        {2.0, 1.0, 1, 9, 1.0, "μA", 1.0},
        {2.0, 1.0, 1, 9, 0.0, "μA", 0.0},
        {1.7, 25.0, 0.5, 10, 0.9, "μA", 0.9},
        {2.0, 1.0, 1, 9, 1000.0, "nA", 1.0},
        {3.0, 2.0, 0, 5, 1.0, "μA", 1.0},
    };
    for (const Case& c : cases) {
        g_Records.clear();
        g_AddResults.clear();
        Rec(0, 1, c.cs, c.hs);
        Rec(1, 2, -1, c.hx, c.hxUnit);
        AddStdModel m;
        m.FillLists();
        // The volumes pass through their field text, so the parsing path runs too.
        ASSERT_TRUE(m.Compute(0, 0, DoubleFieldText(c.vs), DoubleFieldText(c.vx)));
        ASSERT_EQ(g_AddResults.size(), 1u);
        const double h = c.hxInStandardUnit;
        EXPECT_DOUBLE_EQ(g_AddResults[0].m_dCx, h * c.cs * c.vs / ((c.vs + c.vx) * c.hs - h * c.vx));
        EXPECT_EQ(g_AddResults[0].m_dVs, c.vs);
        EXPECT_EQ(g_AddResults[0].m_dVx, c.vx);
        EXPECT_EQ(g_AddResults[0].m_strCxUnit, "mg/L");
    }
    EXPECT_TRUE(prompts.messages.empty());
}

// Zero denominators: both volumes 0 give (0)·2 − 2·0; Vs 0 with Hx = Hs gives 5·2 − 2·5. Sample 1
// (Hx 3) gives 10·2 − 3·9 = −7.
TEST_F(Statistics, StandardAdditionRefusesAndValidates)
{
    Rec(0, 1, 1.0, 2.0);
    Rec(1, 2, -1, 2.0);  // Hx = Hs
    Rec(1, 3, -1, 3.0);
    AddStdModel m;
    m.FillLists();
    struct Case {
        int sample;
        const char* vs;
        const char* vx;
        const char* message;  // start of the message shown
    } cases[] = {
        {0, "0", "0", kBadAdditionText},        // both volumes 0
        {0, "0", "5", kBadAdditionText},        // Vs 0 with Hs = Hx
        {1, "1", "9", kBadAdditionText},        // negative denominator
        {0, "abc", "9", "请输入一个数值。"},
        {0, "1", "-1", "请输入 0 到 999999999 之间的数值。"},
        {0, "1", "1e12", "请输入 0 到 999999999 之间的数值。"},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        EXPECT_FALSE(m.Compute(0, c.sample, c.vs, c.vx)) << c.vs << " " << c.vx;
        ASSERT_EQ(prompts.messages.size(), 1u) << c.vs << " " << c.vx;
        // rfind at position 0 checks that the message starts with the expected text.
        EXPECT_EQ(prompts.messages[0].rfind(c.message, 0), 0u) << prompts.messages[0];
        EXPECT_TRUE(g_AddResults.empty());
    }
    prompts.messages.clear();
    // A missing selection is refused without a message.
    EXPECT_FALSE(m.Compute(-1, 0, "1", "9"));
    EXPECT_FALSE(m.Compute(0, -1, "1", "9"));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Statistics, StandardAdditionRowsSentenceAndDeletion)
{
    Rec(0, 1, 1.0, 2.0);
    Rec(1, 2, -1, 1.0, "μA", -480.0);
    AddStdModel m;
    m.FillLists();
    EXPECT_EQ(m.m_strSentence, kAddHelpText);
    ASSERT_TRUE(m.Compute(0, 0, "1", "9"));
    const StatListRow row = AddResultRow(g_AddResults[0], 0);
    EXPECT_EQ(row.texts, (std::vector<std::string>{"1", "铅-1", "2.00000 μA", "1.0000 mg/L", "1.0000 ml", "铅-2",
                                                   "1.00000 μA", "0.0909 mg/L", "9.0000 ml", "-480.00 mV"}));
    // Five cells in the standard colour, then five in the sample colour.
    std::vector<COLORREF> back = Backs(5, 0xEEF6AF);
    back.resize(10, 0xEDBFE4);
    EXPECT_EQ(row.back, back);
    EXPECT_EQ(m.m_strSentence,
              "标准溶液[铅-1]：加入标准后峰高(Hs)【2.00000 μA】；\n加入的标准溶液浓度(CS)【1.0000 mg/L】；"
              "加入的标准溶液体积(Vs)【1.0000 ml】\n样品溶液[铅-2]：加入标准前待测样品的峰高(Hx)【1.00000 μA】；\n"
              "加入标准前待测样品的浓度(Cx)求解值【0.0909 mg/L】；\n样品取样体积(Vx)【9.0000 ml】\n");
    EXPECT_EQ(AddExportText(),
              "铅-1 2.00000 (μA) 1.0000 (mg/L) 1.0000 ml 铅-2 1.00000 (μA) 0.0909 (mg/L) 9.0000 ml -480.00(mV)\n");

    // A later opening, for element 2: the results are all still there.
    AddStdModel later;
    later.m_nElement = 1;
    later.FillLists();
    // RefreshSentence rebuilds from the stored results even though they were computed for element
    // 0.
    later.RefreshSentence();
    EXPECT_EQ(later.m_strSentence, m.m_strSentence);
    // One "no" keeps the result; DeleteResult then removes it without asking.
    prompts.answers = {false};
    EXPECT_FALSE(later.DeleteAll());
    EXPECT_EQ(g_AddResults.size(), 1u);
    EXPECT_TRUE(later.DeleteResult(0));
    EXPECT_TRUE(g_AddResults.empty());
    later.RefreshSentence();
    EXPECT_EQ(later.m_strSentence, m.m_strSentence);  // the label keeps the last sentence
}

TEST_F(Statistics, ExportsGoThroughTheWorkbookWriters)
{
    CompareModel cm;
    // Export returns -1 when there is nothing to write, 1 when the workbook was written and
    // opened, and 0 when it was written but not opened.
    EXPECT_EQ(cm.Export(), -1);  // nothing to export: nothing shown
    AddStdModel am;
    EXPECT_EQ(am.Export(), -1);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(opener.opened.empty());

    Rec(0, 1, 10.0, 2.0);
    Rec(1, 2, -1, 1.0);
    cm.FillSourceLists();
    ASSERT_TRUE(cm.Compare(0, 0));
    std::vector<bool> cursor;
    cm.m_WaitCursor = [&](bool busy) { cursor.push_back(busy); };
    ASSERT_EQ(cm.Export(), 1);
    // The wait cursor goes on before writing and off after.
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(prompts.messages.empty());  // the desktop shows the workbook
    // Row 2 holds the result: numbers are numeric cells and units are text cells. I2 is Cx =
    // 1·10/2 = 5, and K2 is the sample's default potential from Rec.
    XlsxFile x(opener.opened[0]);
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(x.Cell("A2")->text, "铅-1");
    EXPECT_EQ(x.Cell("B2")->number, 2.0);
    EXPECT_EQ(x.Cell("C2")->text, "(μA)");
    EXPECT_EQ(x.Cell("I2")->number, 5.0);
    EXPECT_EQ(x.Cell("K2")->text, "-512.00(mV)");

    // Written, but no application took it: an information with the path, no warning.
    opener.answer = false;
    const std::vector<std::string>& informations = prompts.informations;
    am.FillLists();
    ASSERT_TRUE(am.Compute(0, 0, "1", "9"));
    EXPECT_EQ(am.Export(), 0);
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_EQ(informations.size(), 1u);
    EXPECT_EQ(informations[0], ExportNotOpenedText(LastExportPath()));
    // The export path stands on a line of its own inside the information.
    EXPECT_NE(informations[0].find("\n" + LastExportPath() + "\n"), std::string::npos);
    EXPECT_NE(informations[0].find("LibreOffice Calc"), std::string::npos);
    EXPECT_EQ(informations[0].find(kExcelMissingText), std::string::npos);
    XlsxFile y(LastExportPath());
    ASSERT_TRUE(y.ok());
    // In the addition sheet F2 holds Vs and M2 holds Vx.
    EXPECT_EQ(y.Cell("F2")->number, 1.0);
    EXPECT_EQ(y.Cell("M2")->number, 9.0);
}

TEST_F(Statistics, InvalidNumbersAreRefused)
{
    // A peak or concentration that is not a number (a damaged record survives tmp.vr) gives
    // no result in either method.
    const double nan = std::nan("");
    struct Case {
        double hs, cs, hx;
    } cases[] = {{nan, 10, 1}, {INFINITY, 10, 1}, {2, nan, 1}, {2, -INFINITY, 1}, {2, 10, nan}, {2, 10, INFINITY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hs << " " << c.cs << " " << c.hx);
        g_Records.clear();
        g_CompareResults.clear();
        g_AddResults.clear();
        prompts.messages.clear();
        Rec(0, 1, c.cs, c.hs);
        Rec(1, 2, -1, 1.0);
        Rec(1, 3, -1, c.hx);
        CompareModel m;
        m.FillSourceLists();
        // Compare, CompareAll and Compute each show the non-finite text once, giving the three
        // messages.
        EXPECT_EQ(m.Compare(0, 1), false);
        // CompareAll(0) adds nothing even when only sample 1 is bad: the whole batch is refused,
        // including the valid sample 0.
        EXPECT_EQ(m.CompareAll(0), 0);
        AddStdModel a;
        a.FillLists();
        EXPECT_FALSE(a.Compute(0, 1, "1", "9"));
        EXPECT_TRUE(g_CompareResults.empty());
        EXPECT_TRUE(g_AddResults.empty());
        EXPECT_EQ(prompts.messages, std::vector<std::string>(3, kNonFiniteStatText));
    }
}

TEST_F(Statistics, ExportedFieldsStayInTheirColumns)
{
    // A name with a blank (and an empty unit) keeps every later field under its title;
    // names without blanks give the cells the text split at blanks gives.
    for (const char* name : {"Cd II", "铅"}) {
        SCOPED_TRACE(name);
        g_Records.clear();
        g_CompareResults.clear();
        g_AddResults.clear();
        opener.opened.clear();
        Rec(0, 1, 10.0, 2.0).m_Element.name = name;
        Rec(1, 2, -1, 1.0, "μA", -480.0).m_Element.name = name;
        CompareModel cm;
        cm.FillSourceLists();
        ASSERT_TRUE(cm.Compare(0, 0));
        AddStdModel am;
        am.FillLists();
        ASSERT_TRUE(am.Compute(0, 0, "1", "9"));
        ASSERT_EQ(cm.Export(), 1);
        ASSERT_EQ(am.Export(), 1);
        ASSERT_EQ(opener.opened.size(), 2u);
        const std::string n = std::string(name);
        const std::vector<std::pair<std::string, std::vector<std::string>>> books = {
            {opener.opened[0],
             {n + "-1", "2", "(μA)", "10", "(mg/L)", n + "-2", "1", "(μA)", "5", "(mg/L)", "-480.00(mV)"}},
            {opener.opened[1],
             {n + "-1", "2", "(μA)", "10", "(mg/L)", "1", "ml", n + "-2", "1", "(μA)", "0.9091", "(mg/L)", "9", "ml",
              "-480.00(mV)"}}};
        const std::string texts[] = {CompareExportText(), AddExportText()};
        for (size_t b = 0; b < books.size(); ++b) {
            const XlsxFile x(books[b].first);
            ASSERT_TRUE(x.ok());
            const auto& want = books[b].second;
            for (size_t j = 0; j < want.size(); ++j) {
                // At most 15 fields (A to O), so a single letter is enough for each column.
                const std::string ref = std::string(1, char('A' + j)) + "2";
                const XlsxCell* c = x.Cell(ref);
                ASSERT_NE(c, nullptr) << ref;
                // Numeric cells are compared as numbers, so "10" matches 10.0 however the cell
                // stores it.
                if (c->kind == XlsxCell::Number) {
                    EXPECT_EQ(c->number, std::stod(want[j])) << ref;
                } else {
                    EXPECT_EQ(c->text, want[j]) << ref;
                }
            }
            // The cell just after the last field must be missing: no extra column.
            EXPECT_EQ(x.Cell(std::string(1, char('A' + want.size())) + "2"), nullptr);
            if (n.find(' ') != std::string::npos) continue;
            // Without blanks: exactly the cells of the text split at blanks.
            CDelimitedText t;
            t.SetText(texts[b]);
            int rows = 0, cols = 0;
            // A first Split with null cells only counts rows and columns; the second fills the
            // line.
            ASSERT_EQ(t.Split(rows, cols, nullptr), 1);
            std::vector<std::string> line(static_cast<size_t>(cols));
            std::string* cells[] = {line.data()};
            t.Split(rows, cols, cells);
            ASSERT_EQ(line.size(), want.size());
            for (size_t j = 0; j < line.size(); ++j) {
                const XlsxCell* c = x.Cell(std::string(1, char('A' + j)) + "2");
                ASSERT_NE(c, nullptr) << j;
                if (c->kind == XlsxCell::Number) {
                    EXPECT_EQ(c->number, std::stod(line[j])) << j;
                } else {
                    EXPECT_EQ(c->text, line[j]) << j;
                }
            }
        }
    }
}

// ---- the dialogs ---------------------------------------------------------------------------

TEST_F(Statistics, CompareDialogShowsListsAndKeepsResultsAcrossOpenings)
{
    // Element 0 gets one standard and two samples (peaks 1 and 3); element 1 gets one standard.
    Rec(0, 1, 10.0, 2.0);
    Rec(1, 2, -1, 1.0);
    Rec(1, 3, -1, 3.0);
    Add(1, 0, "20261215080000", 1);
    {
        CCompareDialog dlg;
        EXPECT_EQ(dlg.windowTitle(), "统计分析");
        EXPECT_EQ(dlg.m_lblStandardTitle->text(), "标\n准\n溶\n液\n列\n表");
        EXPECT_EQ(dlg.m_lblSampleTitle->text(), "样\n品\n溶\n液\n列\n表");
        EXPECT_EQ(dlg.m_lblStandardTitle->TextColor(), 0x00FFFFu);
        EXPECT_EQ(dlg.m_lblStandardTitle->BkColor(), 0xFF0000u);
        EXPECT_EQ(dlg.m_radElement1->text(), "元素1-【铅】");
        // Element 1 is disabled, so its radio button is hidden.
        EXPECT_TRUE(dlg.m_radElement2->isHidden());
        EXPECT_TRUE(dlg.m_radElement1->isChecked());
        EXPECT_EQ(dlg.m_lstStandards->rowCount(), 1);
        EXPECT_EQ(dlg.m_lstSamples->rowCount(), 2);
        EXPECT_EQ(dlg.m_lstResults->columnCount(), 8);
        COLORREF t = 1, b = 1;
        ASSERT_TRUE(dlg.m_lstSamples->CellColors(0, 4, t, b));
        EXPECT_EQ(b, 0xE6F663u);

        // With no standard selected, compare-all adds nothing.
        dlg.m_btnCompareAll->click();  // no standard selected
        EXPECT_EQ(dlg.m_lstResults->rowCount(), 0);
        dlg.m_lstStandards->setCurrentCell(0, 0);
        dlg.m_lstSamples->setCurrentCell(1, 0);
        dlg.m_btnCompare->click();
        ASSERT_EQ(dlg.m_lstResults->rowCount(), 1);
        // Sample 1's peak 3 gives Cx = 3·10/2 = 15.
        EXPECT_EQ(dlg.m_lstResults->CellText(0, 6), "15.0000 mg/L");
        EXPECT_EQ(dlg.m_lblText->text().toStdString(), CompareDescription(g_CompareResults[0]));
        // CompareAll adds to the existing result: 1 + 2 = 3 rows, numbered by position.
        dlg.m_btnCompareAll->click();
        EXPECT_EQ(dlg.m_lstResults->rowCount(), 3);
        EXPECT_EQ(dlg.m_lstResults->CellText(2, 0), "3");

        // Refilling the lists clears their selection: compare does nothing until a new pick.
        dlg.m_radElement1->click();
        EXPECT_EQ(dlg.m_lstStandards->currentRow(), -1);
        dlg.m_btnCompare->click();
        EXPECT_EQ(g_CompareResults.size(), 3u);
    }
    g_Processor.m_Element[1].enabled = 1;
    CCompareDialog again;
    EXPECT_FALSE(again.m_radElement2->isHidden());
    EXPECT_EQ(again.m_radElement2->text(), "元素2-【镉】");
    // A new dialog shows the results left by the previous one, since the store is global.
    EXPECT_EQ(again.m_lstResults->rowCount(), 3);
    again.m_radElement2->click();
    EXPECT_EQ(again.m_lstStandards->rowCount(), 1);
    EXPECT_EQ(again.m_lstSamples->rowCount(), 0);
    EXPECT_EQ(again.m_lstResults->rowCount(), 3);
    again.m_lstResults->setCurrentCell(0, 0);
    // Deleting row 0 renumbers the rest, so the last row now shows "2".
    again.m_btnDelete->click();
    EXPECT_EQ(again.m_lstResults->rowCount(), 2);
    EXPECT_EQ(again.m_lstResults->CellText(1, 0), "2");
    prompts.answers = {true};
    again.m_btnDeleteAll->click();
    EXPECT_EQ(again.m_lstResults->rowCount(), 0);
    EXPECT_TRUE(g_CompareResults.empty());
}

TEST_F(Statistics, AddDialogComputesFromTheTypedVolumes)
{
    Rec(0, 1, 1.0, 2.0);
    Rec(1, 2, -1, 1.0);
    CAddStdDialog dlg;
    EXPECT_EQ(dlg.m_lblHelpUpper->text().toStdString(), kAddHelpText);
    EXPECT_EQ(dlg.m_lblHelpUpper->BkColor(), 0xFFFFFFu);
    EXPECT_EQ(dlg.m_lblHelpLower->BkColor(), 0xFF0000u);
    // The Vs field starts at "0".
    EXPECT_EQ(dlg.m_editVs->text(), "0");
    EXPECT_EQ(dlg.m_lstResults->columnCount(), 10);
    dlg.m_lstStandards->setCurrentCell(0, 0);
    dlg.m_lstSamples->setCurrentCell(0, 0);
    // Non-numeric Vs gives one message and no row.
    dlg.m_editVs->setText("x");
    dlg.m_btnCompute->click();
    EXPECT_EQ(dlg.m_lstResults->rowCount(), 0);
    ASSERT_EQ(prompts.messages.size(), 1u);
    dlg.m_editVs->setText("1");
    dlg.m_editVx->setText("9");
    dlg.m_btnCompute->click();
    ASSERT_EQ(dlg.m_lstResults->rowCount(), 1);
    EXPECT_EQ(dlg.m_lstResults->CellText(0, 7), "0.0909 mg/L");
    COLORREF t = 1, b = 1;
    // Column 5 is the first sample column: sample background, text colour 0.
    ASSERT_TRUE(dlg.m_lstResults->CellColors(0, 5, t, b));
    EXPECT_EQ(b, 0xEDBFE4u);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(dlg.m_lblHelpLower->text().toStdString(), AddSentence(g_AddResults[0]));
}

TEST_F(Statistics, EnterAndEscCloseTheDialogsButtonsActOnSpace)
{
    Rec(0, 1, 1.0, 2.0);
    Rec(1, 2, -1, 1.0);
    struct Case {
        const char* what;
        int key;
        bool onButton;  // else on the list (compare) or the Vs edit (addition)
        int closed;     // dialog result: -1 still open
        size_t results;
    } cases[] = {
        {"Enter on the button", Qt::Key_Return, true, QDialog::Accepted, 0},
        {"keypad Enter on the button", Qt::Key_Enter, true, QDialog::Accepted, 0},
        {"Enter in the list or edit", Qt::Key_Return, false, QDialog::Accepted, 0},
        {"Esc", Qt::Key_Escape, true, QDialog::Rejected, 0},
        {"Space on the button", Qt::Key_Space, true, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int which : {0, 1}) {
            g_CompareResults.clear();
            g_AddResults.clear();
            std::unique_ptr<QDialog> d;
            QWidget* button = nullptr;
            QWidget* other = nullptr;
            if (which == 0) {
                auto* cd = new CCompareDialog;
                cd->m_lstStandards->setCurrentCell(0, 0);
                cd->m_lstSamples->setCurrentCell(0, 0);
                button = cd->m_btnCompare;
                other = cd->m_lstSamples;
                d.reset(cd);
            } else {
                auto* ad = new CAddStdDialog;
                ad->m_lstStandards->setCurrentCell(0, 0);
                ad->m_lstSamples->setCurrentCell(0, 0);
                ad->m_editVs->setText("1");
                ad->m_editVx->setText("9");
                button = ad->m_btnCompute;
                other = ad->m_editVs;
                d.reset(ad);
            }
            d->show();
            QWidget* target = c.onButton ? button : other;
            target->setFocus();
            // -1 marks "not closed": it stays only if the key neither accepts nor rejects.
            d->setResult(-1);
            // Enter and keypad Enter close with Accepted and compute nothing, Esc rejects, and
            // only Space on the button computes, leaving the dialog open with one result.
            PressKey(target, c.key);
            EXPECT_EQ(d->result(), c.closed) << which;
            EXPECT_EQ(d->isVisible(), c.closed == -1) << which;
            EXPECT_EQ(which == 0 ? g_CompareResults.size() : g_AddResults.size(), c.results) << which;
        }
    }
    // No key path brought up a message.
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Statistics, DialogFontsFollowTheirTemplates)
{
    // "宋体" 10 for the three statistics dialogs, "宋体" 18 for the mode dialog, points
    // taken the same way in all four (96 per inch: 18 points are 24 pixels).
    CCompareDialog compare;
    CAddStdDialog addition;
    CRegressDialog regression;
    CModeDialog mode;
    struct Case {
        const char* what;
        QWidget* dialog;
        int points;
        int pixels;
    } cases[] = {{"comparison", &compare, 10, 13}, {"addition", &addition, 10, 13},
                 {"regression", &regression, 10, 13}, {"mode", &mode, 18, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.dialog->font().family(), SongtiFace());
        EXPECT_EQ(c.dialog->font().pointSize(), c.points);
        EXPECT_EQ(QFontInfo(c.dialog->font()).pixelSize(), c.pixels);
    }
}

TEST_F(Statistics, AWorkbookNobodyOpenedIsAnInformation)
{
    ModalDriver driver;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    // The handler accepts the box, so the modal call returns.
    driver.WhenShown<QMessageBox>([&](QMessageBox& box) {
        icon = box.icon();
        text = box.text();
        box.accept();
    });
    QtPromptService().ShowInformation(ExportNotOpenedText("/tmp/导出/比较法-20261215-101010.xlsx"));
    // ShowInformation uses the Information icon and passes the text unchanged.
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(text.toStdString(), ExportNotOpenedText("/tmp/导出/比较法-20261215-101010.xlsx"));
}

TEST_F(Statistics, CommandsOpenTheDialogsOutsideAScan)
{
    InstallResults();
    // A plain widget takes the control pane's place, so the frame can be built without it.
    g_ShellHooks.makeControlPane = [](QWidget* parent) { return new QWidget(parent); };
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreateClient());
    for (auto& wire : g_ShellHooks.frameCreated) wire(*frame);
    SetOpener(&opener);  // the program's opener is the desktop's
    for (int state : {0, 1, 2, 3}) {
        g_Processor.m_State = state;
        frame->UpdateCommands();
        // Both commands are enabled only in states 0 and 3.
        const bool enabled = state == 0 || state == 3;
        EXPECT_EQ(frame->Command(ID_COMPARE_MODEL)->isEnabled(), enabled) << state;
        EXPECT_EQ(frame->Command(ID_ADD_MODEL)->isEnabled(), enabled) << state;
    }
    g_Processor.m_State = 0;
    frame->UpdateCommands();
    ModalDriver driver;
    bool shown = false;
    driver.WhenShown<CCompareDialog>([&](CCompareDialog& d) {
        shown = true;
        d.reject();
    });
    frame->Command(ID_COMPARE_MODEL)->trigger();
    EXPECT_TRUE(shown);
    shown = false;
    driver.WhenShown<CAddStdDialog>([&](CAddStdDialog& d) {
        shown = true;
        // The addition dialog is parented to the frame.
        EXPECT_EQ(d.parentWidget(), frame.get());
        d.reject();
    });
    frame->activateWindow();
    frame->Command(ID_ADD_MODEL)->trigger();
    EXPECT_TRUE(shown);
    // The frame is destroyed inside the test, before the fixture's teardown runs.
    frame.reset();
}

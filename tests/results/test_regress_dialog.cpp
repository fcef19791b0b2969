// The regression dialog offscreen: its lists and labels, the backgrounds, deleting standards,
// the preview chart and the frame's command that opens it.
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QValueAxis>

#include <memory>

#include "modal_driver.h"
#include "results_fixture.h"
#include "results/export.h"
#include "results/ui/regress_dialog.h"
#include "shell/color_label.h"
#include "shell/mainframe.h"
#include "shell/result_list.h"

namespace {

class RegressDialog : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_Processor.m_Element[0] = ElementSlot{1, "铜", 0};
        g_Processor.m_Element[1] = ElementSlot{0, "锌", 1};
    }
    void Std(double conc, double peak, int element = 0)
    {
        // Standards use solution type 0 and samples type 1. Each record's number is one more than
        // the record count, so records are numbered 1, 2, 3… in the order they are added. That is
        // why the labels read "镉-2" and "镉-4".
        Add(element, 0, Id(), int(g_Records.size()) + 1, conc, peak);
    }
    void Sample(double peak, int element = 0) { Add(element, 1, Id(), int(g_Records.size()) + 1, 0, peak); }
    // Ids are a fixed 12-character prefix plus 10 + record count. The first record ends in "10"
    // and the third in "12", so ids stay distinct and 14 characters long while there are fewer
    // than 90 records.
    std::string Id() const { return "202612150000" + std::to_string(10 + g_Records.size()); }

    // Returns an empty vector when the series is not a QLineSeries, so a size assertion fails
    // instead of dereferencing null.
    static std::vector<QPointF> Points(QAbstractSeries* s)
    {
        auto* line = qobject_cast<QLineSeries*>(s);
        if (!line) return {};
        const QList<QPointF> points = line->points();
        return std::vector<QPointF>(points.begin(), points.end());
    }
    // Returns an empty string when the chart has no axis in that orientation, so front() is never
    // called on an empty list.
    static QString Title(QChart* c, Qt::Orientation o)
    {
        const auto axes = c->axes(o);
        return axes.isEmpty() ? QString() : axes.front()->titleText();
    }
};

TEST_F(RegressDialog, OpensWithTheElementsListsAndLabels)
{
    Std(1.0, 3.0);
    Sample(2.0);
    Std(2.0, 4.0, 1);
    // The dialog is built twice, once with element 2 disabled and once enabled. Only the
    // visibility of the second radio may differ between the two passes.
    for (int enabled : {0, 1}) {
        g_Processor.m_Element[1].enabled = enabled;
        CRegressDialog d;
        EXPECT_EQ(d.windowTitle(), "统计分析");
        EXPECT_EQ(d.m_radElement1->text(), "元素1-【铜】");
        EXPECT_EQ(d.m_radElement2->text(), "元素2-【锌】");
        // isVisibleTo is used because the dialog is never shown, so plain isVisible would be false
        // for every child.
        EXPECT_EQ(d.m_radElement2->isVisibleTo(&d), enabled == 1);
        EXPECT_TRUE(d.m_radElement1->isChecked());
        EXPECT_EQ(d.m_lblStdTitle->text(), "标\n准\n溶\n液\n列\n表");
        EXPECT_EQ(d.m_lblSampleTitle->text(), "样\n品\n溶\n液\n列\n表");
        EXPECT_EQ(d.m_lblStdBackground->text(), "没有设置本底");
        EXPECT_EQ(d.m_lblCoefficients->text(), "请注意统计元素名称");
        EXPECT_EQ(d.m_lblCoefficients->TextColor(), 0x00FFFFu);
        EXPECT_EQ(d.m_lblCoefficients->BkColor(), 0xFF0000u);
        ASSERT_EQ(d.m_lstStandards->rowCount(), 1);
        ASSERT_EQ(d.m_lstSamples->rowCount(), 1);
        EXPECT_EQ(d.m_lstStandards->columnCount(), 6);
        EXPECT_EQ(d.m_lstStandards->CellText(0, 3), "3.00000 μA");
        EXPECT_EQ(d.m_lstSamples->CellText(0, 2), "待测样品");
        // text starts at 1 so that the expectation of 0 proves CellColors actually wrote it.
        COLORREF text = 1, back = 0;
        ASSERT_TRUE(d.m_lstSamples->CellColors(0, 4, text, back));
        EXPECT_EQ(text, 0u);
        EXPECT_EQ(back, kRegressSampleBack);
    }
}

TEST_F(RegressDialog, BackgroundsDeletionsAndTheElementRadio)
{
    g_Processor.m_Element[1].enabled = 1;
    Std(1.0, 1.0);
    Std(2.0, 2.0);
    Std(3.0, 3.5);
    Sample(1.5);
    Std(9.0, 9.0, 1);
    CRegressDialog d;
    d.m_btnSetStdBackground->click();  // no row selected: nothing
    EXPECT_EQ(d.m_Model.m_bStdBackground, 0);
    // Row 1 is the second standard (concentration 2.0, peak 2.0, number 2), so the label reads
    // "镉-2" with both values formatted.
    d.m_lstStandards->setCurrentCell(1, 0);
    d.m_btnSetStdBackground->click();
    EXPECT_EQ(d.m_lblStdBackground->text(), "镉-2\n峰值：2.00000 μA\n浓度：2.0000 mg/L\n");
    d.m_lstSamples->setCurrentCell(0, 0);
    d.m_btnSetSampleBackground->click();
    EXPECT_EQ(d.m_lblSampleBackground->text(), "镉-4\n峰值：1.50000 μA\n待测样品");

    // Deleting the background's own standard, after a cancelled try.
    prompts.answers = {false, true};
    d.m_btnDeleteStandard->click();
    EXPECT_EQ(d.m_lstStandards->rowCount(), 3);
    d.m_btnDeleteStandard->click();
    ASSERT_EQ(d.m_lstStandards->rowCount(), 2);
    // The former row 2 (number 3) moves up to row 1, and column 0 is renumbered to "2".
    EXPECT_EQ(d.m_lstStandards->CellText(1, 0), "2");
    EXPECT_EQ(d.m_lstStandards->CellText(1, 1), "镉-3");
    COLORREF text = 0, back = 0;
    ASSERT_TRUE(d.m_lstStandards->CellColors(1, 1, text, back));
    EXPECT_NE(back, kRegressStdBack);
    // Deleting the background standard's row leaves the background flag set and the label still
    // showing "镉-2".
    EXPECT_EQ(d.m_Model.m_bStdBackground, 1);
    EXPECT_TRUE(d.m_lblStdBackground->text().startsWith(QStringLiteral("镉-2\n")));

    d.m_btnDeleteStdBackground->click();
    EXPECT_EQ(d.m_lblStdBackground->text(), "没有设置本底");
    // Row 0 is set as background again, so the element switch below has something to clear.
    d.m_lstStandards->setCurrentCell(0, 0);
    d.m_btnSetStdBackground->click();

    // The other element, then back: all standards again and both backgrounds unset.
    d.m_radElement2->click();
    EXPECT_EQ(d.m_lstStandards->rowCount(), 1);
    EXPECT_EQ(d.m_lstSamples->rowCount(), 0);
    d.m_radElement1->click();
    // The standard deleted above is back, so deleting in the dialog changes only its own list.
    EXPECT_EQ(d.m_lstStandards->rowCount(), 3);
    EXPECT_EQ(d.m_lblStdBackground->text(), "没有设置本底");
    EXPECT_EQ(d.m_lblSampleBackground->text(), "没有设置本底");
    EXPECT_EQ(d.m_Model.m_bSampleBackground, 0);
    // Four element-1 records plus one element-2 record remain, so nothing done in the dialog
    // removed an entry of g_Records.
    EXPECT_EQ(g_Records.size(), 5u);
}

TEST_F(RegressDialog, EachFitReplacesThePreviewChart)
{
    // The standards are added out of peak order. The chart must list them sorted by peak, as xs
    // and ys below show.
    Std(4.0, 3.0);
    Std(1.0, 0.5);
    Std(2.5, 1.75);
    Std(3.1, 2.2);
    Sample(1.0);
    CRegressDialog d;
    // The quadratic fit comes first, then the linear one. The second fit must replace the chart,
    // so it still has exactly two series.
    d.m_btnQuadratic->click();
    QChart* first = d.m_preview->chart();
    ASSERT_EQ(first->series().size(), 2);
    EXPECT_NE(d.m_lblCoefficients->text().indexOf("【二次】"), -1);

    d.m_btnLinear->click();
    QChart* chart = d.m_preview->chart();
    ASSERT_EQ(chart->series().size(), 2);
    const auto standards = Points(chart->series()[0]);
    const auto curve = Points(chart->series()[1]);
    ASSERT_EQ(standards.size(), 4u);
    // Each point has the peak on x and the concentration on y, in ascending peak order: 0.5, 1.75,
    // 2.2, 3.0.
    const double xs[] = {0.5, 1.75, 2.2, 3.0}, ys[] = {1.0, 2.5, 3.1, 4.0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(standards[i].x(), xs[i]);
        EXPECT_EQ(standards[i].y(), ys[i]);
    }
    // 2.5 units of peak would take 2501 points of 0.001: the span is drawn with 2000.
    ASSERT_EQ(curve.size(), size_t(kMaxPreviewPoints));
    // The capped curve still starts exactly at the smallest standard peak and ends at the largest.
    EXPECT_EQ(curve.front().x(), 0.5);
    EXPECT_EQ(curve.back().x(), 3.0);
    const CRegressModel& m = d.m_Model;
    // Both ends and an interior point (index 1200) must lie on the fitted line y = coef0 +
    // coef1·x, within 1e-12.
    for (const QPointF& p : {curve.front(), curve[1200], curve.back()})
        EXPECT_NEAR(p.y(), m.m_dCoef0 + m.m_dCoef1 * p.x(), 1e-12);
    auto* line = qobject_cast<QLineSeries*>(chart->series()[0]);
    EXPECT_EQ(line->color(), QColor(Qt::blue));
    EXPECT_TRUE(line->pointsVisible());
    EXPECT_EQ(qobject_cast<QLineSeries*>(chart->series()[1])->color(), QColor(Qt::red));
    EXPECT_EQ(Title(chart, Qt::Horizontal), "单位：μA");
    EXPECT_EQ(Title(chart, Qt::Vertical), "单位：mg/L");
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QAbstractAxis* a = chart->axes(o).front();
        EXPECT_EQ(a->linePenColor(), QColor(Qt::blue));
        EXPECT_TRUE(a->isGridLineVisible());
    }
    EXPECT_EQ(d.m_lblCoefficients->text().toStdString(), m.CoefficientText());
    EXPECT_NE(d.m_lblCoefficients->text().indexOf("【一次】"), -1);
}

TEST_F(RegressDialog, AFitThatCannotBeMadeShowsNoCurve)
{
    // Every peak is 2.0, so the x values are constant and no line can be fitted. This gives
    // exactly one rank-deficiency message, an empty chart, and the same text in the label.
    Std(1.0, 2.0);
    Std(2.0, 2.0);
    Std(3.0, 2.0);
    CRegressDialog d;
    d.m_btnLinear->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], kRankDeficientText);
    EXPECT_TRUE(d.m_preview->chart()->series().isEmpty());
    EXPECT_EQ(d.m_lblCoefficients->text(), kRankDeficientText);
    // The linear workbook button refuses with the same text and adds a second message.
    d.m_btnExcelLinear->click();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1], kRankDeficientText);
}

TEST_F(RegressDialog, WorkbookButtonsWithoutStandards)
{
    Sample(1.0);
    // m_nStdRows is preset to 4 so the test can see that a refusing button resets the tables to
    // zero rows.
    g_RegressionTables = RegressionTables();
    g_RegressionTables.m_nStdRows = 4;
    CRegressDialog d;
    for (QPushButton* b : {d.m_btnExcelLinear, d.m_btnExcelQuadratic, d.m_btnExcelCompare}) b->click();
    EXPECT_EQ(prompts.messages, std::vector<std::string>(3, kTooFewStandardsText));
    EXPECT_EQ(g_RegressionTables.m_nStdRows, 0);
    EXPECT_EQ(g_RegressionTables.m_nSampleRows, 0);
    // Fewer than three standards: the fit buttons do nothing at all.
    d.m_btnLinear->click();
    // The message count stays at 3 and the label keeps its initial text.
    EXPECT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(d.m_lblCoefficients->text(), "请注意统计元素名称");
}

TEST_F(RegressDialog, FrameCommandOpensTheDialog)
{
    InstallResults();
    // A plain widget stands in for the control pane so that OnCreateClient can build the frame's
    // client area.
    g_ShellHooks.makeControlPane = [](QWidget* parent) { return new QWidget(parent); };
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreateClient());
    // Runs every registered frame hook, so that the frame has the command looked up below.
    for (auto& wire : g_ShellHooks.frameCreated) wire(*frame);
    QAction* cmd = frame->Command(ID_LINEAR_MODEL);
    ASSERT_NE(cmd, nullptr);
    // The command is disabled in state 1 and enabled in state 3.
    g_Processor.m_State = 1;
    frame->UpdateCommands();
    EXPECT_FALSE(cmd->isEnabled());
    g_Processor.m_State = 3;
    frame->UpdateCommands();
    ASSERT_TRUE(cmd->isEnabled());
    Std(1.0, 1.0);
    bool shown = false;
    ModalDriver driver;
    // The callback runs once the modal dialog is shown. It checks that the one standard is listed
    // and that the dialog has a parent, then rejects the dialog so trigger() returns.
    driver.WhenShown<CRegressDialog>([&](CRegressDialog& d) {
        shown = d.m_lstStandards->rowCount() == 1 && d.parentWidget() != nullptr;
        d.reject();
    });
    cmd->trigger();
    EXPECT_TRUE(shown);
    // The state is reset before the frame is destroyed.
    g_Processor.m_State = 0;
    frame.reset();
}

}  // namespace

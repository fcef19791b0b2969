// The acquisition engine filling the result pane through its hooks: scan rows while
// recording, the stored record's row, the numbering and the element switch afterwards.
#include "tests/instrument/control_fixture.h"

#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "shell/shell_hooks.h"

namespace {

class EngineRows : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        g_ResultForm = ResultFormModel();
        g_ParBar.Reset();
        g_ResultPaneReady = 0;
        InstallResultHooks();
        g_Processor.m_Presets[10].method = 2;  // stops leave on the next tick
    }
    void TearDown() override
    {
        g_ResultForm = ResultFormModel();
        ControlFixture::TearDown();
    }
};

TEST_F(EngineRows, ARecordingListsItsScansThenItsRecord)
{
    StartPanel();
    CCurveProcessor& p = g_Processor;
    p.m_Element[0] = ElementSlot{1, "镉", 0};
    p.m_Current = p.m_Element[0];
    p.m_Series[0][0] = 2.5;
    p.m_SeriesUnit[0] = "mg/L";
    p.m_SolutionNumber = 6;
    p.m_AutoSeries = 1;
    p.m_AutoNumber = 1;
    g_ResultForm.LoadFromProcessor();
    g_ResultForm.InitialUpdate();
    EXPECT_EQ(g_ResultPaneReady, 1);

    g_ResultForm.AppendScanResult();  // a row left from an earlier run
    ASSERT_EQ(g_ResultForm.List(kListScan1).rows.size(), 1u);
    p.m_RecordTarget = 2;
    control->OnRecord();
    Ack();
    EXPECT_TRUE(g_ResultForm.List(kListScan1).rows.empty());  // emptied by the start
    FullScan();
    FullScan();
    const auto& scans = g_ResultForm.List(kListScan1).rows;
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[1].texts[0], "2");
    EXPECT_EQ(scans[1].texts[1], "镉-6");
    EXPECT_EQ(scans[1].texts[2], "2.5000 mg/L");
    EXPECT_EQ(scans[1].texts[5], "0");

    PumpFor(400);
    Sent();
    Ack();
    ASSERT_EQ(g_Records.size(), 1u);
    const auto& rows = g_ResultForm.List(kListStandard1).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].texts[1], "镉-6");
    EXPECT_EQ(rows[0].texts[5], g_Records[0]->m_Id.str());
    // Automatic numbering through the pane's "+", shown in its number field.
    EXPECT_EQ(p.m_SolutionNumber, 7);
    EXPECT_EQ(g_ResultForm.m_nNumber, 7);
    EXPECT_EQ(p.m_SeriesPos[0], 1);
    EXPECT_EQ(g_ResultForm.m_nElementRadio, 0);
    EXPECT_EQ(g_ResultForm.Elements().label[0], "元素1-镉-参数:未设置");
}

}  // namespace

// A whole session against the simulated instrument: two standards and a sample measured
// through the control panel and the engine reach their lists; a second sample is measured and
// deleted again (only the shut-down writes carry that); after the shut-down and a fresh
// start-up the same rows are back. The simulator runs on the in-memory line under the
// manual clock, ten times faster than real time.
#include "tests/instrument/control_fixture.h"
#include "tests/results/reset_panes.h"
#include "tests/support/sim_peak.h"

#include "model/datafiles.h"
#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "shell/app.h"
#include "shell/shell_hooks.h"
#include "sim/memory_link.h"

namespace {

class Session : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ResetResultPanes();
        link = std::make_unique<SimMemoryLink>(hub.Device(kDevPath), OnePeakOptions(0.5));
        link->RunOnTimer(timers, 10);
        hub.DeliverOnTimer(timers, 1);
    }
    void TearDown() override
    {
        control.reset();
        link.reset();
        hub.StopTimer();
        ResetResultPanes();
        ControlFixture::TearDown();
    }

    // A recording of n scans from idle or a stored record, until its record is stored.
    bool Record(int n)
    {
        const size_t before = g_Records.size();
        g_Processor.m_RecordTarget = n;
        control->OnRecord();
        return RunUntil([&] { return g_Processor.m_State == 3 && g_Records.size() > before; }, 60000);
    }
    std::vector<std::vector<ListRow>> StoredRows() const
    {
        std::vector<std::vector<ListRow>> rows;
        for (int l : {kListStandard1, kListStandard2, kListSample1, kListSample2})
            rows.push_back(g_ResultForm.List(l).rows);
        return rows;
    }

    std::unique_ptr<SimMemoryLink> link;
};

TEST_F(Session, MeasuredRowsComeBackAfterARestart)
{
    CCurveProcessor& p = g_Processor;
    p.m_Element[0] = ElementSlot{1, "镉", 0};
    p.m_Current = p.m_Element[0];
    p.m_Window[0] = MeasureWindow{120, 200, 0, 0};
    p.m_Series[0][0] = 0.5;
    p.m_Series[0][1] = 1.0;
    p.m_SeriesUnit[0] = "mg/L";
    p.m_SolutionNumber = 1;
    g_ResultForm.LoadFromProcessor();
    g_ResultForm.InitialUpdate();
    g_ResultForm.OnAutoSeries(1);
    g_ResultForm.OnAutoNumber(1);
    g_ResultForm.OnSolutionType(0);
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    ASSERT_TRUE(control->PortIsOpen());

    ASSERT_TRUE(Record(2));
    link->sim().SetOptions(OnePeakOptions(1.0));
    ASSERT_TRUE(Record(2));
    link->sim().SetOptions(OnePeakOptions(0.8));
    g_ResultForm.OnSolutionType(1);
    ASSERT_TRUE(Record(2));
    const std::string sampleId = g_Records.back()->m_Id.str();
    ASSERT_TRUE(Record(2));
    ASSERT_TRUE(RunUntil([] { return g_Processor.m_Idle == 1; }, 5000));
    EXPECT_TRUE(prompts.messages.empty());
    // The second sample goes again; deleting does not write tmp.vr.
    ASSERT_EQ(g_ResultForm.List(kListSample1).rows.size(), 2u);
    g_ResultForm.SetSelection(kListSample1, {1}, 1);
    g_ResultForm.DeleteSelectedResults(kListSample1);

    ASSERT_EQ(g_Records.size(), 3u);
    EXPECT_EQ(g_Records[2]->m_Id.str(), sampleId);
    const auto before = StoredRows();
    const auto& standards = before[0];
    const auto& samples = before[2];
    ASSERT_EQ(standards.size(), 2u);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(before[1].empty());
    EXPECT_TRUE(before[3].empty());
    const std::vector<std::vector<std::string>> firstColumns = {
        {"1", "镉-1", "0.5000 mg/L"}, {"2", "镉-2", "1.0000 mg/L"}, {"1", "镉-3", "待测样品"}};
    const ListRow* rows[] = {&standards[0], &standards[1], &samples[0]};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CRecord& r = *g_Records[size_t(i)];
        ASSERT_EQ(rows[i]->texts.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(rows[i]->texts.begin(), rows[i]->texts.begin() + 3), firstColumns[size_t(i)]);
        EXPECT_EQ(rows[i]->texts[3], Format("%.5f %s", r.m_PeakValue, r.m_PeakUnit.c_str()));
        EXPECT_EQ(rows[i]->texts[4], Format("%.2f mV", r.m_PeakPotential));
        EXPECT_EQ(rows[i]->texts[5], r.m_Id.str());
        EXPECT_EQ(r.m_FrameCount, 2);
        EXPECT_NEAR(r.m_PeakPotential, -700.0, 3.0);
    }
    // The simulator's heights came through: 0.5, 1.0 and 0.8 units.
    ASSERT_GT(g_Records[0]->m_PeakValue, 0.0);
    EXPECT_NEAR(g_Records[1]->m_PeakValue / g_Records[0]->m_PeakValue, 2.0, 0.05);
    EXPECT_NEAR(g_Records[2]->m_PeakValue / g_Records[0]->m_PeakValue, 1.6, 0.05);

    // Shut-down: the panel goes, then the application's four writes.
    control.reset();
    link->StopTimer();
    CVaroApp().ExitInstance();

    // A fresh start-up: an empty world, the loads in start-up order, the pane's first update.
    ResetAcquisitionWorld();
    ResetResultPanes();
    ASSERT_TRUE(g_Records.empty());
    g_Processor.LoadPresets();
    g_Processor.LoadStandardSeries();
    g_Processor.LoadDefaults();
    g_Processor.LoadWorkFile();
    g_ResultForm.LoadFromProcessor();
    g_ResultForm.InitialUpdate();
    EXPECT_EQ(StoredRows(), before);
    EXPECT_EQ(g_Processor.m_Element[0].name, "镉");
    EXPECT_EQ(g_ResultForm.m_nSolutionType, 1);
    EXPECT_EQ(g_ResultForm.m_nNumber, 5);
    EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace

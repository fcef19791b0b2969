// End to end: run, record and stop against the simulated instrument on a pseudo-terminal,
// through the Qt serial port and real timers.
#include "pty_fixture.h"
#include "tests/support/sim_peak.h"

namespace {

class EndToEnd : public PtyFixture {
protected:
    void SetUp() override
    {
        PtyFixture::SetUp();
        // The window spans the peak and four widths of baseline on each side.
        g_Processor.m_Window[0] = MeasureWindow{120, 200, 0, 0};
    }
};

}  // namespace

TEST_F(EndToEnd, RunRecordThreeStopGivesOneRecordOfTheSimulatorsPeak)
{
    Start(OnePeakOptions(1.5));
    control->OnRun();
    ASSERT_TRUE(WaitFor([] { return g_StartAcked == 1 && g_TickTimer != -1; }, 5000));
    ASSERT_TRUE(WaitFor([] { return g_Processor.m_Window[0].evaluated == 1; }, 5000));
    EXPECT_FALSE(control->IsButtonEnabled(kBtnRun));

    // The third recorded scan stops the instrument; its acknowledgement stores the record.
    ASSERT_TRUE(RecordScans(3, 20000));
    ASSERT_EQ(g_Records.size(), 1u);
    const CRecord& r = *g_Records[0];
    EXPECT_EQ(r.m_FrameCount, 3);
    EXPECT_EQ(g_DisplayRecord.m_Id, r.m_Id);
    EXPECT_NEAR(HeightInCounts(r), 1.5 * 400.0, 8.0);  // within the noise of three scans
    EXPECT_NEAR(r.m_PeakPotential, -700.0, 3.0);
    EXPECT_EQ(g_Processor.m_Idle, 1);
    EXPECT_TRUE(control->IsButtonEnabled(kBtnRun));
    EXPECT_FALSE(control->IsButtonEnabled(kBtnStop));
    EXPECT_TRUE(std::filesystem::exists(dir + "/tmp.vr"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/tmp-bk.vr"));
    EXPECT_TRUE(prompts.messages.empty());
    // The instrument is idle again: nothing more arrives.
    const int scans = sim->ScansSent();
    WaitFor([] { return false; }, 600);
    EXPECT_EQ(sim->ScansSent(), scans);
}

TEST_F(EndToEnd, StandardAndSampleHeightsFollowTheirConcentrations)
{
    const double c1 = 1.6, c2 = 0.8;
    Start(OnePeakOptions(c1));
    g_Processor.m_Series[0][0] = c1;
    g_Processor.m_SolutionType = 0;
    ASSERT_TRUE(RecordScans(2, 20000));
    sim->SetOptions(OnePeakOptions(c2));
    g_Processor.m_SolutionType = 1;
    ASSERT_TRUE(RecordScans(2, 20000));
    ASSERT_EQ(g_Records.size(), 2u);
    const CRecord& standard = *g_Records[0];
    const CRecord& sample = *g_Records[1];
    EXPECT_EQ(standard.m_SolutionType, 0);
    EXPECT_EQ(standard.m_Concentration, c1);
    EXPECT_EQ(sample.m_SolutionType, 1);
    EXPECT_EQ(sample.m_Concentration, -1.0);
    ASSERT_GT(sample.m_PeakValue, 0.0);
    const double ratio = standard.m_PeakValue / sample.m_PeakValue;
    EXPECT_NEAR(ratio, c1 / c2, 0.02 * c1 / c2);
    // What the comparison method would give for the sample.
    EXPECT_NEAR(c1 * sample.m_PeakValue / standard.m_PeakValue, c2, 0.02 * c2);
}

// One scan, two elements: the dual-peak mode switched on by its command, a run against the
// simulated instrument with two peaks, W1/W2 choosing what the information pane shows, then a
// recording of two scans that stores one record per element into each element's list.
#include <QPushButton>

#include "tests/instrument/control_fixture.h"
#include "tests/results/reset_panes.h"

#include "model/datafiles.h"
#include "results/eval_commands.h"
#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "results/result_rows.h"
#include "shell/color_label.h"
#include "shell/curve_view.h"
#include "shell/display.h"
#include "shell/dual_peak_bar.h"
#include "shell/info_pane.h"
#include "shell/shell_hooks.h"
#include "sim/memory_link.h"

namespace {

// Fixture for one dual-peak session. The simulated instrument runs on the fixture's timers, the
// view and info panes are registered for display, and the dual-peak bar hooks act on the `bar`
// member, so the test can see whether the bar exists.
class DualPeakSession : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ResetResultPanes();
        SimOptions o;
        o.speed = 10;
        o.noise = 1.0;
        o.baseline = 1300;
        o.slope = 0;
        // Points 120 and 320 with the default settings; the second twice as high.
        o.elements = {SimElement{-600.0, 0.5, 400.0, 20.0}, SimElement{-800.0, 1.0, 400.0, 20.0}};
        // The link and the hub's delivery both run on the fixture's timers, so the simulated
        // device answers only while events are processed.
        link = std::make_unique<SimMemoryLink>(hub.Device(kDevPath), o);
        link->RunOnTimer(timers, 10);
        hub.DeliverOnTimer(timers, 1);
        InstallDisplayHooks();
        RegisterDisplayPanes(&view, &info);
        view.resize(600, 540);
        // The hooks are reset to their defaults before the three bar hooks are set. The dual-peak
        // command then creates, queries and destroys the bar only through `bar`.
        g_EvalWindows = EvalWindows();
        g_EvalWindows.dualPeakBarShown = [this] { return bar != nullptr; };
        g_EvalWindows.destroyDualPeakBar = [this] { bar.reset(); };
        g_EvalWindows.createDualPeakBar = [this] {
            bar = std::make_unique<CDualPeakBar>();
            bar->Create();
        };
    }
    // Teardown releases the bar, control and link before stopping the hub's timer. It then resets
    // the panes and hooks, because the hooks capture `this` and would dangle once the fixture is
    // gone.
    void TearDown() override
    {
        bar.reset();
        control.reset();
        link.reset();
        hub.StopTimer();
        RegisterDisplayPanes(nullptr, nullptr);
        g_EvalWindows = EvalWindows();
        ResetResultPanes();
        ControlFixture::TearDown();
    }
    // What the information pane shows for the measured element; the W1/W2 checks search this text.
    std::string InfoText() const { return info.m_lblMeasure->text().toStdString(); }

    std::unique_ptr<SimMemoryLink> link;
    std::unique_ptr<CDualPeakBar> bar;
    CVaroView view;
    CInfo info;
};

TEST_F(DualPeakSession, TwoPeaksOneScanTwoRecords)
{
    CCurveProcessor& p = g_Processor;
    // Two elements are configured and the second is made current, so the check after the command
    // shows that switching the mode on moves back to element 1.
    p.m_Element[0] = ElementSlot{1, "钨", 0};
    p.m_Element[1] = ElementSlot{1, "钼", 1};
    p.m_Current = p.m_Element[1];
    // The windows start at 70 and 270 and are 100 points wide, so they hold the peaks at points
    // 120 and 320.
    p.m_Window[0] = MeasureWindow{70, 100, 0, 0};
    p.m_Window[1] = MeasureWindow{270, 100, 0, 0};
    // The solution number 4 reappears in the list rows as "钨-4" and "钼-4".
    p.m_SolutionNumber = 4;
    g_ResultForm.LoadFromProcessor();
    g_ResultForm.InitialUpdate();
    g_ResultForm.OnSolutionType(1);
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    ASSERT_TRUE(control->PortIsOpen());

    // The command sets mode 1 and calls the create hook, which fills `bar`.
    OnDualPeakCommand();
    ASSERT_EQ(g_DualPeakMode, 1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(p.m_Current, p.m_Element[0]);

    control->OnRun();
    // One run must evaluate both windows: the test waits until each one's flag reads 1.
    ASSERT_TRUE(RunUntil([&] { return p.m_Window[0].evaluated == 1 && p.m_Window[1].evaluated == 1; }, 20000));
    // Both peaks were evaluated from one scan; the second is about twice the first.
    ASSERT_GT(p.m_PeakValue[0], 0.0);
    // The simulated heights are 0.5 and 1.0, so the ratio is expected near 2.
    EXPECT_NEAR(p.m_PeakValue[1] / p.m_PeakValue[0], 2.0, 0.1);
    EXPECT_NEAR(p.m_PeakPotential[0], -600.0, 3.0);
    EXPECT_NEAR(p.m_PeakPotential[1], -800.0, 3.0);

    // W2 switches the pane to element 2. Its value must appear as printed with %.5f and its unit.
    bar->W2()->click();
    const std::string second = Format("%.5f %s", p.m_PeakValue[1], p.m_PeakUnit[1].c_str());
    EXPECT_NE(InfoText().find("测量元素2-【 钼 】"), std::string::npos) << InfoText();
    EXPECT_NE(InfoText().find(second), std::string::npos) << InfoText();
    bar->W1()->click();
    EXPECT_NE(InfoText().find("测量元素1-【 钨 】"), std::string::npos) << InfoText();
    EXPECT_NE(InfoText().find(Format("%.5f", p.m_PeakValue[0])), std::string::npos) << InfoText();

    // Record 2 scans; the count reached, the panel stops and stores.
    p.m_RecordTarget = 2;
    // After two scans the state reaches 3 with two records. The test then waits separately for the
    // processor to go idle.
    control->OnRecord();
    ASSERT_TRUE(RunUntil([] { return g_Processor.m_State == 3 && g_Records.size() == 2; }, 60000));
    ASSERT_TRUE(RunUntil([] { return g_Processor.m_Idle == 1; }, 5000));
    EXPECT_TRUE(prompts.messages.empty());

    const CRecord& a = *g_Records[0];
    const CRecord& b = *g_Records[1];
    EXPECT_EQ(a.m_Element, p.m_Element[0]);
    EXPECT_EQ(b.m_Element, p.m_Element[1]);
    EXPECT_EQ(a.m_Id.str().size(), 14u);
    // The records share one 14-character ID. The second record appends the byte 0x01 to it.
    EXPECT_EQ(b.m_Id.str(), a.m_Id.str() + '\x01');
    EXPECT_EQ(a.m_FrameCount, 2);
    EXPECT_EQ(b.m_FrameCount, 2);
    EXPECT_NEAR(b.m_PeakValue / a.m_PeakValue, 2.0, 0.1);
    // Each element's record goes into its own sample list, with the ID in column 5 and the
    // name-solution text in column 1.
    const auto& list1 = g_ResultForm.List(kListSample1).rows;
    const auto& list2 = g_ResultForm.List(kListSample2).rows;
    ASSERT_EQ(list1.size(), 1u);
    ASSERT_EQ(list2.size(), 1u);
    EXPECT_EQ(list1[0].texts[5], a.m_Id.str());
    EXPECT_EQ(list2[0].texts[5], b.m_Id.str());
    EXPECT_EQ(list1[0].texts[1], "钨-4");
    EXPECT_EQ(list2[0].texts[1], "钼-4");

    // Switching the mode off returns to element 1 and closes the selector.
    OnDualPeakCommand();
    EXPECT_EQ(g_DualPeakMode, 0);
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(p.m_Current, p.m_Element[0]);
}

}  // namespace

// Every element preset against the simulated instrument left at its defaults: the preset's
// settings reach the instrument, one scan runs, and the peak the live evaluation finds in
// each evaluated element's default measurement window is the simulator's peak, not the edge
// of the window.
#include "tests/instrument/control_fixture.h"
#include "tests/results/reset_panes.h"

#include "model/datafiles.h"
#include "model/tables.h"
#include "results/eval_commands.h"
#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "shell/shell_hooks.h"
#include "sim/memory_link.h"

namespace {

struct PresetCase {
    int id;
    int radio;  // element chosen in the result pane before the run
};

class PresetPeak : public ControlFixture, public ::testing::WithParamInterface<PresetCase> {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ResetResultPanes();
        link = std::make_unique<SimMemoryLink>(hub.Device(kDevPath), SimOptions{});
        link->RunOnTimer(timers, 10);
        hub.DeliverOnTimer(timers, 1);
        g_EvalWindows = EvalWindows();
        g_EvalWindows.dualPeakBarShown = [this] { return bar; };
        g_EvalWindows.destroyDualPeakBar = [this] { bar = false; };
        g_EvalWindows.createDualPeakBar = [this] { bar = true; };
    }
    void TearDown() override
    {
        control.reset();
        link.reset();
        hub.StopTimer();
        g_EvalWindows = EvalWindows();
        ResetResultPanes();
        ControlFixture::TearDown();
    }
    // The evaluated height of element e in counts of the reading.
    static double HeightCounts(int e)
    {
        const CCurveProcessor& p = g_Processor;
        double f = 0;
        Text unit;
        RangeToScale(p.m_Live.range, f, unit);
        if (unit.str() != p.m_PeakUnit[e].str()) f *= unit.str() == "nA" ? 0.001 : 1000.0;
        return p.m_PeakValue[e] / (0.244140625 * f * 0.02);
    }

    std::unique_ptr<SimMemoryLink> link;
    bool bar = false;
};

TEST_P(PresetPeak, ShowsThePeakInTheDefaultWindow)
{
    const PresetCase c = GetParam();
    CCurveProcessor& p = g_Processor;
    g_ResultForm.LoadFromProcessor();
    g_ResultForm.InitialUpdate();
    control = std::make_unique<CControl>();
    control->OnInitialUpdate();
    ASSERT_TRUE(control->PortIsOpen());

    OnElementPresetCommand(c.id);
    if (c.radio != 0) g_ResultForm.OnElementRadio(c.radio);
    const ParamSet live = p.m_Live;
    // "Run" at once: the download written just before must still reach the instrument.

    std::vector<int> elements{p.m_Current.index};
    if (g_DualPeakMode == 1) elements = {0, 1};
    control->OnRun();
    ASSERT_TRUE(RunUntil([&] {
        for (int e : elements)
            if (p.m_Window[e].evaluated != 1) return false;
        return true;
    }, 20000));

    ASSERT_EQ(p.m_Live, live);
    ASSERT_EQ(link->sim().settings().scanVoltage, live.scanVoltage) << "the preset reached the instrument";
    ASSERT_EQ(link->sim().settings().method, live.method);
    const double mvPerPoint = live.scanVoltage / 500.0;
    for (int e : elements) {
        const MeasureWindow& w = p.m_Window[e];
        EXPECT_EQ(w, (MeasureWindow{0, 100, 1, 0})) << "the default window, element " << e;
        // The simulator's first peak sits at point 30 of the evaluated curve, well inside.
        EXPECT_NEAR(p.m_PeakPotential[e], live.origin - 30 * mvPerPoint, 2 * mvPerPoint)
            << c.id << " element " << e;
        // Its 300 counts, not the charging slope's 50 across an empty window.
        EXPECT_NEAR(HeightCounts(e), 300, 30) << c.id << " element " << e;
    }
    control->OnStop();
    EXPECT_TRUE(RunUntil([] { return g_Processor.m_Idle == 1; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(AllSeven, PresetPeak,
                         ::testing::Values(PresetCase{32819, 0}, PresetCase{32820, 0}, PresetCase{32821, 0},
                                           PresetCase{32824, 0}, PresetCase{32822, 0}, PresetCase{32823, 0},
                                           PresetCase{32823, 1}, PresetCase{32825, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.id) + "_element" + std::to_string(info.param.radio + 1);
                         });

}  // namespace

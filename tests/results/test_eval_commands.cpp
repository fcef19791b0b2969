// The evaluation and mode commands of the main frame: their update rules as the frame shows
// them, the element presets, the automatic peak search, the default modes, the dual-peak
// switch and the hot keys.
#include <QAction>

#include <cmath>
#include <memory>
#include <string>

#include "instrument_line.h"
#include "results_fixture.h"
#include "results/eval_commands.h"
#include "shell/mainframe.h"

namespace {

// Scripted windows: the mode dialog's answer, a dual-peak bar that only exists as a flag.
struct FakeWindows {
    // Scripted answer of the mode dialog: askMode writes mode into the caller's reference whether
    // or not modeOk is set, so a false modeOk models a cancelled dialog that still hands back a
    // value.
    bool modeOk = true;
    int mode = 0;
    // modeAsked counts askMode calls; targetAsked keeps g_Frame.m_nModeDialogTarget as it stood
    // during the last call and stays -1 if the dialog was never asked.
    int modeAsked = 0;
    int targetAsked = -1;
    // bar stands in for the dual-peak selector window; the two counters let tests tell a real
    // create or destroy from a call that finds nothing to do.
    bool bar = false;
    int barsCreated = 0;
    int barsDestroyed = 0;
    // Answers for debugDialogShown and ctrlHeld, read each time OnDebugCommand runs.
    bool debugShown = false;
    bool ctrl = false;
    int debugOpened = 0;
    // Last value passed to setSelfTestImage; tests set it to 0 first, so a 0 afterwards means the
    // hook was not given another value.
    int image = 0;
    // Returned by registerHotKeys; the choice decides which of two enable messages
    // OnHotKeyModeCommand shows.
    HotKeyReach reach = HotKeyReach::Desktop;
    int registered = 0;
    int unregistered = 0;

    // Every lambda captures this, so the hooks point into this object until g_EvalWindows is
    // cleared again in the fixture's TearDown.
    void Install()
    {
        g_EvalWindows.askMode = [this](int& m) {
            ++modeAsked;
            targetAsked = g_Frame.m_nModeDialogTarget;
            m = mode;
            return modeOk;
        };
        g_EvalWindows.dualPeakBarShown = [this] { return bar; };
        // A destroy only counts when the bar exists, so destroying an absent bar leaves
        // barsDestroyed unchanged.
        g_EvalWindows.destroyDualPeakBar = [this] {
            if (bar) ++barsDestroyed;
            bar = false;
        };
        g_EvalWindows.createDualPeakBar = [this] {
            bar = true;
            ++barsCreated;
        };
        g_EvalWindows.debugDialogShown = [this] { return debugShown; };
        g_EvalWindows.ctrlHeld = [this] { return ctrl; };
        g_EvalWindows.setSelfTestImage = [this](int b) { image = b; };
        g_EvalWindows.registerHotKeys = [this] {
            ++registered;
            return reach;
        };
        g_EvalWindows.unregisterHotKeys = [this] { ++unregistered; };
        g_ShellHooks.openDebugDialog = [this] { ++debugOpened; };
    }
};

// Each test starts from a result pane loaded from the processor and the scripted windows
// installed; redraws counts calls of the live view's redraw hook.
class EvalCommands : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        // Cleared before Install so no hook left by an earlier test survives beside the scripted
        // ones.
        g_EvalWindows = EvalWindows();
        windows.Install();
        g_ModelHooks.redrawLiveView = [this] { ++redraws; };
        // The same start-up order as the other suites: load from the processor, then the pane's
        // first update.
        g_ResultForm.LoadFromProcessor();
        g_ResultForm.InitialUpdate();
    }
    void TearDown() override
    {
        // Clears the lambdas that capture this fixture before it is destroyed.
        g_EvalWindows = EvalWindows();
        ResultsFixture::TearDown();
    }
    FakeWindows windows;
    int redraws = 0;
};

// --- update rules, as the frame shows them --------------------------------------------------

class FrameRules : public EvalCommands {
protected:
    // Builds a real main frame with the results module installed, so command states are read from
    // the frame's QActions rather than from the rule functions directly.
    void SetUp() override
    {
        EvalCommands::SetUp();
        g_Port = 0;
        // Shell hooks are cleared first so InstallResults alone decides which frameCreated wires
        // run below.
        g_ShellHooks = ShellHooks();
        InstallResults();
        // The control pane is a bare widget, keeping the instrument panel out of frame creation.
        g_ShellHooks.makeControlPane = [](QWidget* parent) { return new QWidget(parent); };
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->OnCreateClient());
        // The frameCreated wires are run by hand on the new frame.
        for (auto& wire : g_ShellHooks.frameCreated) wire(*frame);
    }
    void TearDown() override
    {
        frame.reset();
        EvalCommands::TearDown();
    }
    QAction* Cmd(int id) const { return frame->Command(id); }
    std::unique_ptr<CMainFrame> frame;
};

// Each states string holds one character per engine state 0 to 3. Example: {32828, "1001", 2, 1}
// is enabled in states 0 and 3 only with list 2 clicked and solution type 1, while {32828, "0000",
// 2, 0} shows the same list with type 0 disables it everywhere.
TEST_F(FrameRules, EnabledByStateAndList)
{
    // Enabled in states 0, 1, 2, 3 ('1' enabled); g_ClickedList and m_SolutionType where the
    // rule reads them.
    struct Case {
        int id;
        const char* states;
        int clicked;
        int solution;
    };
    const Case cases[] = {
        {32771, "1001", 0, 0}, {32772, "1001", 0, 0}, {32773, "1001", 0, 0}, {32774, "1001", 0, 0},
        {32796, "0001", 0, 0}, {32798, "1111", 0, 0}, {32799, "1111", 0, 0}, {32802, "1111", 0, 0},
        {32803, "1111", 0, 0}, {32806, "1001", 0, 0}, {32807, "1111", 0, 0}, {32810, "1001", 3, 0},
        {32811, "1001", 2, 0}, {32812, "1001", 0, 0}, {32812, "1001", 1, 0}, {32812, "0000", 2, 0},
        {32812, "0000", 3, 0}, {32813, "1001", 1, 0}, {32814, "1001", 2, 0}, {32828, "1001", 2, 1},
        {32828, "1001", 3, 1}, {32828, "0000", 2, 0}, {32828, "0000", 0, 1}, {32828, "0000", 1, 1},
        {32816, "1001", 0, 0}, {32817, "1001", 0, 0}, {32818, "1001", 0, 0}, {32819, "1001", 0, 0},
        {32820, "1001", 0, 0}, {32821, "1001", 0, 0}, {32822, "1001", 0, 0}, {32823, "1001", 0, 0},
        {32824, "1001", 0, 0}, {32825, "1111", 0, 0}, {32826, "1111", 0, 0}, {32829, "1001", 0, 0},
    };
    // The list and solution type are set once per case, then UpdateCommands is rerun for every
    // state, so each enabled flag is recomputed rather than left over.
    for (const Case& c : cases) {
        ASSERT_NE(Cmd(c.id), nullptr) << c.id;
        g_ClickedList = c.clicked;
        g_Processor.m_SolutionType = c.solution;
        for (int s = 0; s < 4; ++s) {
            g_Processor.m_State = s;
            frame->UpdateCommands();
            EXPECT_EQ(Cmd(c.id)->isEnabled(), c.states[s] == '1')
                << c.id << " state " << s << " list " << c.clicked << " type " << c.solution;
        }
    }
}

// Each case sets one global and checks the matching action is checkable and shows that global;
// 32807 is checked only for the value 1, not for 2.
TEST_F(FrameRules, CheckMarksAndTexts)
{
    struct Case {
        int id;
        std::function<void()> set;
        bool checked;
    };
    const Case cases[] = {
        {32798, [] { g_Frame.m_bMicroAmps = 1; }, true},
        {32798, [] { g_Frame.m_bMicroAmps = 0; }, false},
        {32799, [] { g_Frame.m_bMicroAmps = 0; }, true},
        {32799, [] { g_Frame.m_bMicroAmps = 1; }, false},
        {32806, [] { g_DualPeakMode = 1; }, true},
        {32806, [] { g_DualPeakMode = 0; }, false},
        {32807, [] { g_ShowAllCurves = 1; }, true},
        {32807, [] { g_ShowAllCurves = 0; }, false},
        {32807, [] { g_ShowAllCurves = 2; }, false},
        {32816, [] { g_Processor.m_TestCode = 107; }, true},
        {32816, [] { g_Processor.m_TestCode = 0; }, false},
        {32826, [this] { frame->m_bHotKeyMode = 1; }, true},
        {32826, [this] { frame->m_bHotKeyMode = 0; }, false},
    };
    for (const Case& c : cases) {
        c.set();
        frame->UpdateCommands();
        EXPECT_TRUE(Cmd(c.id)->isCheckable()) << c.id;
        EXPECT_EQ(Cmd(c.id)->isChecked(), c.checked) << c.id;
    }

    // Element 1 gets mode m and element 2 gets 3 - m, so a text that read the wrong element's
    // window would show the wrong name.
    const char* const names[4] = {"“峰-峰”模式", "“前峰-后谷”模式", "“前谷-后峰”模式", "“切线法”模式"};
    for (int m = 0; m < 4; ++m) {
        g_Processor.m_Window[0].mode = m;
        g_Processor.m_Window[1].mode = 3 - m;
        frame->UpdateCommands();
        EXPECT_EQ(Cmd(32802)->text().toStdString(), std::string("设置元素-1的“默认”测量模式：") + names[m]);
        EXPECT_EQ(Cmd(32803)->text().toStdString(), std::string("设置元素-2的“默认”测量模式：") + names[3 - m]);
    }
}

// --- simple commands ------------------------------------------------------------------------

TEST_F(EvalCommands, UnitsShowAllAndSelfTest)
{
    // One command sets both the frame's flag and the processor's unit preference.
    OnUnitCommand(0);
    EXPECT_EQ(g_Frame.m_bMicroAmps, 0);
    EXPECT_EQ(g_Processor.m_UnitPref, 0);
    OnUnitCommand(1);
    EXPECT_EQ(g_Frame.m_bMicroAmps, 1);
    EXPECT_EQ(g_Processor.m_UnitPref, 1);

    // Show all: 0 and 1 swap (each time the live view is redrawn), any other value stays.
    for (auto [from, to] : {std::pair{1, 0}, {0, 1}, {2, 2}}) {
        // The value 2 is left alone but the live view is still redrawn once.
        g_ShowAllCurves = from;
        const int before = redraws;
        OnShowAllCommand();
        EXPECT_EQ(g_ShowAllCurves, to);
        EXPECT_EQ(redraws, before + 1);
    }

    // Self test: only between 0 and 107, with the picture of the new state.
    struct Case {
        int from, to, image;
    };
    // Only 0 and 107 swap, with picture 181 for entering 107 and 182 for leaving it; 101 and 5
    // stay, and the picture keeps its reset value 0.
    for (const Case& c : {Case{0, 107, 181}, Case{107, 0, 182}, Case{101, 101, 0}, Case{5, 5, 0}}) {
        g_Processor.m_TestCode = c.from;
        windows.image = 0;
        OnSelfTestCommand();
        EXPECT_EQ(g_Processor.m_TestCode, c.to) << c.from;
        EXPECT_EQ(windows.image, c.image) << c.from;
    }
}

// The Ctrl state is noted on every call, even when the dialog is already shown and is not opened
// again.
TEST_F(EvalCommands, DebugDialogOpensOnceWithTheCtrlKeyNoted)
{
    windows.ctrl = true;
    OnDebugCommand();
    EXPECT_EQ(g_Processor.m_DebugCtrlHeld, 1);
    EXPECT_EQ(windows.debugOpened, 1);
    windows.ctrl = false;
    windows.debugShown = true;
    OnDebugCommand();
    EXPECT_EQ(g_Processor.m_DebugCtrlHeld, 0);
    EXPECT_EQ(windows.debugOpened, 1);
}

// Both windows start at mode 1 with the case's evaluated flag; checking the other element's mode
// afterwards proves only the target window changed.
TEST_F(EvalCommands, DefaultModeOfAnElement)
{
    struct Case {
        int element;
        int testCode;
        int evaluated;
        bool ok;
        int chosen;
        int expectMode;  // the element's mode afterwards (it starts at 1)
        int expectRedraws;
    };
    const Case cases[] = {
        {0, 0, 0, true, 3, 3, 0},   // not evaluated: only the mode
        {1, 0, 1, true, 2, 2, 1},   // evaluated: evaluated again and redrawn
        {0, 0, 1, false, 3, 1, 0},  // cancelled
        {1, 101, 1, true, 3, 1, 0}, // range test running: not even asked
        {0, 0, 1, true, -1, 1, 0},  // OK without a choice counts as cancel
    };
    for (const Case& c : cases) {
        g_Processor.m_TestCode = c.testCode;
        for (auto& w : g_Processor.m_Window) w = MeasureWindow{100, 100, c.evaluated, 1};
        windows.modeOk = c.ok;
        windows.mode = c.chosen;
        windows.modeAsked = 0;
        redraws = 0;
        OnDefaultModeCommand(c.element);
        EXPECT_EQ(g_Processor.m_Window[c.element].mode, c.expectMode) << c.element << c.chosen;
        EXPECT_EQ(g_Processor.m_Window[1 - c.element].mode, 1);
        EXPECT_EQ(redraws, c.expectRedraws) << c.element << c.chosen;
        // A running range test (101) skips the dialog; in every other case it is asked exactly
        // once, with the element as its target.
        EXPECT_EQ(windows.modeAsked, c.testCode == 101 ? 0 : 1);
        if (windows.modeAsked) {
            EXPECT_EQ(windows.targetAsked, c.element);
        }
    }
}

// --- dual-peak mode -------------------------------------------------------------------------

TEST_F(EvalCommands, DualPeakOnAndOffReturnToElementOne)
{
    // Element 2 is selected first so the test can see dual-peak mode move the selection back to
    // element 1.
    CCurveProcessor& p = g_Processor;
    p.m_Element[0] = ElementSlot{1, "钨", 0};
    p.m_Element[1] = ElementSlot{1, "钼", 1};
    g_ResultForm.OnElementRadio(1);
    ASSERT_EQ(p.m_Current.index, 1);

    // Switching on creates the selector, selects element 1, hides element 2 in the pane and sets
    // the range-restore flag.
    OnDualPeakCommand();
    EXPECT_EQ(g_DualPeakMode, 1);
    EXPECT_TRUE(windows.bar);
    EXPECT_EQ(p.m_Current, p.m_Element[0]);
    EXPECT_EQ(g_ResultForm.m_nElementRadio, 0);
    EXPECT_FALSE(g_ResultForm.Elements().element2Shown);
    EXPECT_EQ(g_Frame.m_bRestoreElementRange, 1);

    // Element 2 is selected again and the flag cleared, so switching off is shown to return to
    // element 1 on its own.
    g_ResultForm.m_nElementRadio = 1;
    p.m_Current = p.m_Element[1];
    g_Frame.m_bRestoreElementRange = 0;
    OnDualPeakCommand();
    EXPECT_EQ(g_DualPeakMode, 0);
    EXPECT_FALSE(windows.bar);
    EXPECT_EQ(windows.barsDestroyed, 1);
    EXPECT_EQ(p.m_Current, p.m_Element[0]);
    EXPECT_EQ(g_Frame.m_bRestoreElementRange, 1);
    EXPECT_TRUE(g_ResultForm.Elements().element2Shown);

    // Nothing while a scan runs or records.
    for (int s : {1, 2}) {
        // States 1 and 2 leave mode and selector untouched.
        p.m_State = s;
        OnDualPeakCommand();
        EXPECT_EQ(g_DualPeakMode, 0);
        EXPECT_FALSE(windows.bar);
    }
    // In state 3 the live view is not redrawn.
    p.m_State = 3;
    // In state 3 the mode still toggles on, with no redraw.
    redraws = 0;
    OnDualPeakCommand();
    EXPECT_EQ(g_DualPeakMode, 1);
    EXPECT_EQ(redraws, 0);
}

// --- element presets ------------------------------------------------------------------------

TEST_F(EvalCommands, EachPresetWritesItsSetsAndElements)
{
    struct Case {
        int id;
        int liveSlot;
        ParamSet set;                  // written into liveSlot
        ElementSlot e1, e2;
        int preset0, preset1;          // m_ElementPreset afterwards (preset1 starts at 9)
        int dual;
    };
    // Whole expected parameter sets, compared field by field by ParamSet's equality.
    const ParamSet cd{-512, 7, 0, 0, 0, 500, 250, 5, "镉"};
    const ParamSet pb{-320, 10, 0, 0, 2, 500, 250, 5, "铅"};
    const ParamSet mo{-96, 7, 0, 0, 0, 500, 250, 5, "钼"};
    const ParamSet w{-480, 7, 0, 0, 2, 500, 250, 5, "钨"};
    const ParamSet wmo{-256, 7, 0, 0, 2, 700, 250, 5, "钨钼"};
    const ParamSet aq{-460, 7, 0, 1, 2, 500, 250, 5, "蒽醌"};
    const ElementSlot off{0, "-", 1};
    // 32823 is the odd case: it writes slot 3 and slot 2, sets m_ElementPreset[1] to 2, keeps the
    // preset menu element at 1 and turns on both elements without dual-peak mode.
    const Case cases[] = {
        {32819, 0, cd, {1, "镉", 0}, off, 0, 9, 0},
        {32820, 1, pb, {1, "铅", 0}, off, 1, 9, 0},
        {32821, 2, mo, {1, "钼", 0}, off, 2, 9, 0},
        {32824, 3, w, {1, "钨", 0}, off, 3, 9, 0},
        {32822, 4, wmo, {1, "钨", 0}, {1, "钼", 1}, 4, 9, 1},
        {32823, 3, w, {1, "钨", 0}, {1, "钼", 1}, 3, 2, 0},
        {32825, 6, aq, {1, "四氢", 0}, {1, "二氢", 1}, 6, 9, 1},
    };
    for (const Case& c : cases) {
        // A fresh model world per case keeps one preset's writes out of the next case.
        ResetModelWorld();
        g_ResultForm.InitialUpdate();
        windows.bar = false;
        CCurveProcessor& p = g_Processor;
        const std::vector<ParamSet> before = p.m_Presets;
        // Marker values 9 and a copper element 2 make every overwrite visible; the 9 in
        // m_ElementRange[0] later shows up as the live range for dual presets.
        p.m_ElementPreset[1] = 9;
        p.m_ElementRange[0] = 9;
        p.m_Element[1] = ElementSlot{1, "铜", 1};
        p.m_Current = p.m_Element[1];
        g_Frame.m_nPresetMenuElement = 1;

        OnElementPresetCommand(c.id);
        // Every slot is compared, so a preset writing a slot it should not is caught.
        for (int s = 0; s < int(before.size()); ++s) {
            ParamSet expected = before[size_t(s)];
            if (s == c.liveSlot) expected = c.set;
            if (c.id == 32823 && s == 2) expected = mo;
            EXPECT_EQ(p.m_Presets[size_t(s)], expected) << c.id << " slot " << s;
        }
        // A new selector brings the result pane back to element 1, whose parameter set then
        // takes the element's stored range.
        ParamSet live = c.set;
        // With dual-peak on, the pane's return to element 1 gives the live set element 1's stored
        // range, here 9.
        if (c.dual == 1) live.range = 9;
        EXPECT_EQ(p.m_Live, live) << c.id;
        EXPECT_EQ(p.m_Element[0], c.e1) << c.id;
        EXPECT_EQ(p.m_Element[1], c.e2) << c.id;
        EXPECT_EQ(p.m_Current, c.e1) << c.id;
        EXPECT_EQ(p.m_ElementPreset[0], c.preset0) << c.id;
        EXPECT_EQ(p.m_ElementPreset[1], c.preset1) << c.id;
        EXPECT_EQ(g_Frame.m_nPresetMenuElement, c.id == 32823 ? 1 : 0) << c.id;
        EXPECT_EQ(g_DualPeakMode, c.dual) << c.id;
        EXPECT_EQ(windows.bar, c.dual == 1) << c.id;
        EXPECT_EQ(g_ResultForm.m_nElementRadio, 0) << c.id;
    }
}

TEST_F(EvalCommands, PresetSequencesAndStates)
{
    CCurveProcessor& p = g_Processor;
    // Twice the dual-peak preset: one selector.
    OnElementPresetCommand(32822);
    OnElementPresetCommand(32822);
    EXPECT_EQ(windows.barsCreated, 1);
    EXPECT_TRUE(windows.bar);
    EXPECT_EQ(g_DualPeakMode, 1);

    // Cadmium after it: the selector goes, element 2 is off and named "-".
    p.m_ElementRange[0] = 11;
    OnElementPresetCommand(32819);
    EXPECT_FALSE(windows.bar);
    EXPECT_EQ(windows.barsDestroyed, 1);
    EXPECT_EQ(g_DualPeakMode, 0);
    EXPECT_EQ(p.m_Element[1], (ElementSlot{0, "-", 1}));
    EXPECT_EQ(p.m_Live.range, 11);  // the pane was refreshed with the range restore

    // The anthraquinone preset overwrites slot 6 and leaves slot 5 alone.
    const ParamSet slot5 = p.m_Presets[5];
    OnElementPresetCommand(32825);
    EXPECT_EQ(p.m_Presets[5], slot5);
    EXPECT_EQ(p.m_Presets[6].name, Text("蒽醌"));

    // Nothing in states 1 and 2.
    for (int s : {1, 2}) {
        // A full copy of the processor; dual-peak mode is 1 here because the anthraquinone preset
        // switched it on.
        const CCurveProcessor saved = p;
        const int bars = windows.barsCreated + windows.barsDestroyed;
        p.m_State = s;
        OnElementPresetCommand(32819);
        OnElementPresetCommand(32822);
        EXPECT_EQ(p.m_Presets, saved.m_Presets);
        EXPECT_EQ(p.m_Live, saved.m_Live);
        EXPECT_EQ(p.m_Element[1], saved.m_Element[1]);
        EXPECT_EQ(windows.barsCreated + windows.barsDestroyed, bars);
        EXPECT_EQ(g_DualPeakMode, 1);
    }

    // State 3: the live view is redrawn once, not again when the selector goes.
    p.m_State = 3;
    // Leaving dual-peak mode in state 3 redraws once for the preset and not again for the
    // selector's removal.
    redraws = 0;
    OnElementPresetCommand(32821);
    EXPECT_FALSE(windows.bar);
    EXPECT_EQ(redraws, 1);
    // In state 0 the change of mode redraws a second time.
    p.m_State = 0;
    // In state 0 entering dual-peak mode adds a second redraw.
    redraws = 0;
    OnElementPresetCommand(32822);
    EXPECT_EQ(redraws, 2);
}

// --- automatic peak search ------------------------------------------------------------------

class PeakSearch : public EvalCommands {
protected:
    // A record with Gaussian peaks of the given heights at points 150 and 350 on a flat line.
    void ShowRecord(double h1, double h2)
    {
        // Each point is 1300 plus the two Gaussians, rounded. At point 160 with h1 = 300:
        // exp(-100/200) is 0.6065, times 300 gives 182, so the curve reads 1482; point 150 reads
        // 1600.
        CRecord& r = g_DisplayRecord;
        r = CRecord();
        r.m_Params = ParamSet{-480, 7, 0, 0, 0, 500, 250, 5, "-"};
        r.m_Window = MeasureWindow{100, 100, 1, 0};
        // 501 points, 0 through 500 inclusive.
        for (int i = 0; i <= 500; ++i)
            r.m_Curve[i] = 1300 + int(std::lround(h1 * std::exp(-(i - 150) * (i - 150) / 200.0) +
                                                  h2 * std::exp(-(i - 350) * (i - 350) / 200.0)));
        // Peak search acts only in state 3; the later test shows states 0 to 2 do nothing.
        g_Processor.m_State = 3;
    }
};

TEST_F(PeakSearch, TwoPeaksGiveTwoBoxesAndPickMode)
{
    ShowRecord(300, 200);
    windows.mode = 1;
    OnPeakSearchCommand();
    // During the search the mode dialog is aimed at target 2, not at element 0 or 1.
    EXPECT_EQ(windows.targetAsked, 2);
    const CRecord& r = g_DisplayRecord;
    EXPECT_EQ(r.m_Window.mode, 1);
    // A search clears any earlier manual pick.
    EXPECT_EQ(r.m_PickX, -1);
    EXPECT_EQ(r.m_PickMode, 0);
    ASSERT_EQ(r.m_PeakBoxes.size(), 2u);
    EXPECT_LT(r.m_PeakBoxes[0].first, 150);
    EXPECT_GT(r.m_PeakBoxes[0].second, 150);
    EXPECT_LT(r.m_PeakBoxes[1].first, 350);
    EXPECT_GT(r.m_PeakBoxes[1].second, 350);
    EXPECT_EQ(g_PeakPickMode, 1);
    ASSERT_EQ(prompts.confirmations.size(), 1u);
    EXPECT_EQ(prompts.confirmations[0], kPeaksShownText);
}

TEST_F(PeakSearch, NoPeakEndsPickModeAndCancelChangesNothing)
{
    // A flat line yields no box, ends pick mode and says so once.
    ShowRecord(0, 0);
    OnPeakSearchCommand();
    EXPECT_TRUE(g_DisplayRecord.m_PeakBoxes.empty());
    EXPECT_EQ(g_PeakPickMode, 0);
    ASSERT_EQ(prompts.confirmations.size(), 1u);
    EXPECT_EQ(prompts.confirmations[0], "未检测到任何出峰电位！\n即将返回普通分析状态。");

    // Cancelling keeps the window mode ShowRecord set, though the dialog handed back 3.
    ShowRecord(300, 200);
    windows.modeOk = false;
    windows.mode = 3;
    OnPeakSearchCommand();
    EXPECT_EQ(g_DisplayRecord.m_Window.mode, 0);
    EXPECT_TRUE(g_DisplayRecord.m_PeakBoxes.empty());
    windows.modeOk = true;
    // No state but 3 searches, so the confirmation count stays at the one from the flat line.
    for (int s : {0, 1, 2}) {
        g_Processor.m_State = s;
        OnPeakSearchCommand();
        EXPECT_TRUE(g_DisplayRecord.m_PeakBoxes.empty());
    }
    EXPECT_EQ(g_PeakPickMode, 0);
    EXPECT_EQ(prompts.confirmations.size(), 1u);
}

// --- hot keys -------------------------------------------------------------------------------

TEST_F(EvalCommands, HotKeyModeMessages)
{
    // The mode flag is passed by reference and flipped by each call.
    int mode = 0;
    OnHotKeyModeCommand(mode);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(windows.registered, 1);
    OnHotKeyModeCommand(mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(windows.unregistered, 1);
    // A narrower hot-key reach gives the enable message followed by a line of extra text.
    windows.reach = HotKeyReach::VaroWindows;
    OnHotKeyModeCommand(mode);
    ASSERT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(prompts.messages[0], "已经开启快捷键模式：\n键盘（←）：运行\n键盘（↓）：记录\n键盘（→）：停止");
    EXPECT_EQ(prompts.messages[1], "已经关闭快捷键模式。");
    // rfind with start 0 is a starts-with test.
    EXPECT_EQ(prompts.messages[2].rfind(prompts.messages[0] + "\n", 0), 0u);
    EXPECT_GT(prompts.messages[2].size(), prompts.messages[0].size() + 1);
}

TEST_F(EvalCommands, HotKeysDispatchByIdAndState)
{
    InstrumentLine line;
    struct Case {
        int id;
        int state;
        const char* expect;  // "run", "record", "stop" or "-"
    };
    const Case cases[] = {
        {1001, 0, "run"}, {1001, 3, "run"}, {1001, 1, "-"}, {1001, 2, "-"},
        {1002, 0, "record"}, {1002, 1, "record"}, {1002, 3, "record"}, {1002, 2, "-"},
        {1003, 1, "stop"}, {1003, 2, "stop"}, {1003, 0, "-"}, {1003, 3, "-"},
        {1004, 0, "-"}, {1004, 1, "-"},
    };
    for (const Case& c : cases) {
        // The engine is reset around each case so the stop request and state are judged per key.
        ResetEngine();
        g_Processor.m_State = c.state;
        g_Processor.m_ScanActive = 0;
        // Read once and discarded so the read after the key holds only what the key sent.
        line.Sent();
        OnHotKey(c.id);
        const std::vector<uint8_t> sent = line.Sent();
        std::string got = "-";
        // Stop is judged first, then a move into state 2 from another state as record, then any
        // bytes sent as run; for example 1002 in state 1 reads as record.
        if (g_StopRequest == 1)
            got = "stop";
        else if (c.state != 2 && g_Processor.m_State == 2)
            got = "record";
        else if (!sent.empty())
            got = "run";
        EXPECT_EQ(got, c.expect) << c.id << " state " << c.state;
        ResetEngine();
    }
}

}  // namespace

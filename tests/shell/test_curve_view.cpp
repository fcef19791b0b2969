// Measurement-window editing in the curve view: press, move, release and wheel rules, the
// peak pick and the right-button confirmation of a displayed record.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/model_world.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/prompts.h"
#include "shell/color_label.h"
#include "shell/curve_pane.h"
#include "shell/curve_view.h"
#include "shell/display.h"
#include "shell/fonts.h"
#include "shell/info_pane.h"
#include "shell/shell_hooks.h"

namespace {

enum Kind { Press, Drag, Hover, Release, Wheel, ShiftWheel };
struct Step {
    Kind kind;
    int value;  // client x, or wheel delta
};

struct EditCase {
    const char* name;
    int state;         // 0 live, 3 displayed record
    int scanComplete;
    MeasureWindow start;
    int pickMode;
    int testCode;
    std::vector<Step> steps;
    int expStart, expWidth;
    int expMoving, expResizing;
};

class CurveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        ASSERT_TRUE(dir_.isValid());
        g_AppDir = dir_.path().toStdString();
        view_ = std::make_unique<CVaroView>();
        view_->resize(580, 540);
        info_ = std::make_unique<CInfo>();
        RegisterDisplayPanes(view_.get(), info_.get());
        InstallDisplayHooks();
        SetPrompts(&prompts_);
    }
    void TearDown() override
    {
        SetPrompts(nullptr);
        RegisterDisplayPanes(nullptr, nullptr);
        Reset();
    }
    static void Reset()
    {
        ResetModelWorld();
        g_ScanComplete = 0;
        g_ShellHooks = ShellHooks();
        std::fill(g_Scan, g_Scan + 2000, 1500);
    }
    void Run(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            switch (s.kind) {
            case Press: view_->OnLButtonDown(s.value); break;
            case Drag: view_->OnMouseMove(s.value, true); break;
            case Hover: view_->OnMouseMove(s.value, false); break;
            case Release: view_->OnLButtonUp(s.value, 300); break;
            case Wheel: view_->OnMouseWheel(s.value, false); break;
            case ShiftWheel: view_->OnMouseWheel(s.value, true); break;
            }
        }
    }
    // A displayed record copied from record 0 of g_Records.
    void DisplayStoredRecord(MeasureWindow w)
    {
        auto r = std::make_unique<CRecord>();
        r->m_FrameCount = 1;
        for (int k = 0; k <= 500; ++k) r->m_Curve[k] = r->m_Frames[0][k] = 1500 + (k == 150 ? 400 : 0);
        r->m_Params = g_Processor.m_Live;
        r->m_Element = {1, "镉", 0};
        r->m_Window = w;
        r->m_Id = "20260101000000";
        g_CurrentRecord = r.get();
        g_Records.push_back(std::move(r));
        g_Frame.m_nDisplayedIndex = 0;
        g_DisplayRecord.CopyFrom(*g_CurrentRecord);
        g_Processor.m_State = 3;
    }

    QTemporaryDir dir_;
    std::unique_ptr<CVaroView> view_;
    std::unique_ptr<CInfo> info_;
    ScriptedPrompts prompts_;
};

}  // namespace

TEST_F(CurveViewTest, WindowEditRules)
{
    const MeasureWindow w100{100, 100, 1, 0};
    const EditCase cases[] = {
        {"press at right edge -5 starts a resize", 3, 1, w100, 0, 0, {{Press, 235}}, 100, 100, 0, 1},
        {"press at right edge +5 starts a resize", 3, 1, w100, 0, 0, {{Press, 245}}, 100, 100, 0, 1},
        {"press left of the edge moves the start", 3, 1, w100, 0, 0, {{Press, 234}}, 194, 100, 1, 0},
        {"press right of the edge moves and cuts", 3, 1, w100, 0, 0, {{Press, 446}}, 406, 94, 1, 0},
        {"resize to x 600", 3, 1, w100, 0, 0, {{Press, 240}, {Drag, 600}}, 100, 400, 0, 1},
        {"resize beyond 500 - start", 3, 1, {300, 100, 1, 0}, 0, 0, {{Press, 440}, {Drag, 600}}, 300, 200, 0, 1},
        {"resize left of start gives 5", 3, 1, w100, 0, 0, {{Press, 240}, {Drag, 100}}, 100, 5, 0, 1},
        {"move to x 20 gives start 0", 3, 1, w100, 0, 0, {{Press, 130}, {Drag, 20}}, 0, 100, 1, 0},
        {"move to x 700: start 495, width 5", 3, 1, w100, 0, 0, {{Press, 130}, {Drag, 700}}, 495, 5, 1, 0},
        {"lost width is not regained", 3, 1, w100, 0, 0, {{Press, 130}, {Drag, 700}, {Drag, 140}}, 100, 5, 1, 0},
        {"release ends the drag", 3, 1, w100, 0, 0, {{Press, 130}, {Release, 130}, {Drag, 300}}, 90, 100, 0, 0},
        {"moves without the left button end the drag", 3, 1, w100, 0, 0, {{Press, 130}, {Hover, 300}, {Drag, 320}}, 90, 100, 0, 0},
        {"wheel forward +10", 3, 1, w100, 0, 0, {{Wheel, 120}}, 100, 110, 0, 0},
        {"wheel back with shift -1", 3, 1, w100, 0, 0, {{ShiftWheel, -120}}, 100, 99, 0, 0},
        {"wheel keeps 400", 3, 1, {50, 400, 1, 0}, 0, 0, {{Wheel, 120}}, 50, 400, 0, 0},
        {"wheel at start 450 keeps 50", 3, 1, {450, 50, 1, 0}, 0, 0, {{Wheel, 120}, {ShiftWheel, 120}}, 450, 50, 0, 0},
        {"wheel keeps 5", 3, 1, {0, 5, 1, 0}, 0, 0, {{Wheel, -120}}, 0, 5, 0, 0},
        {"live with a complete scan moves", 0, 1, w100, 0, 0, {{Press, 234}}, 194, 100, 1, 0},
        {"live without a complete scan: flag only", 0, 0, w100, 0, 0, {{Press, 234}, {Drag, 300}, {Wheel, 120}}, 100, 100, 1, 0},
        {"live resize press registered without scan", 0, 0, w100, 0, 0, {{Press, 240}, {Drag, 300}}, 100, 100, 0, 1},
        {"range test: nothing at all", 0, 1, w100, 0, 101, {{Press, 234}, {Drag, 300}, {Wheel, 120}}, 100, 100, 0, 0},
        {"pick mode: press does not move", 3, 1, w100, 1, 0, {{Press, 234}, {Drag, 300}, {Wheel, 120}}, 100, 100, 0, 0},
        {"pick mode: release clears a resize press", 3, 1, w100, 1, 0, {{Press, 240}, {Release, 240}}, 100, 100, 0, 0},
    };
    for (const EditCase& c : cases) {
        Reset();
        if (c.state == 3) {
            DisplayStoredRecord(c.start);
        } else {
            g_Processor.m_Window[0] = c.start;
        }
        g_ScanComplete = c.scanComplete;
        g_PeakPickMode = c.pickMode;
        g_Processor.m_TestCode = c.testCode;
        Run(c.steps);
        const MeasureWindow& w = c.state == 3 ? g_DisplayRecord.m_Window : g_Processor.m_Window[0];
        EXPECT_EQ(w.start, c.expStart) << c.name;
        EXPECT_EQ(w.width, c.expWidth) << c.name;
        EXPECT_EQ(g_Frame.m_bMovingWindow, c.expMoving) << c.name;
        EXPECT_EQ(g_Frame.m_bResizingWindow, c.expResizing) << c.name;
        if (c.state == 3 && !g_Records.empty()) {
            // The stored record changes only on confirmation.
            EXPECT_EQ(g_Records[0]->m_Window, c.start) << c.name;
        }
    }
}

TEST_F(CurveViewTest, DualPeakEditsTheSelectedElement)
{
    g_DualPeakMode = 1;
    g_DualPeakSel = 1;
    g_ScanComplete = 1;
    g_Processor.m_Window[1] = {300, 50, 1, 0};
    view_->OnLButtonDown(40 + 200);
    EXPECT_EQ(g_Processor.m_Window[1].start, 200);
    EXPECT_EQ(g_Processor.m_Window[0].start, 0);
}

TEST_F(CurveViewTest, RightButtonConfirmsTheDisplayedWindow)
{
    int refills = 0;
    g_ShellHooks.refillResultLists = [&] { ++refills; };
    DisplayStoredRecord({100, 100, 1, 0});
    g_DisplayRecord.m_Window.mode = 2;
    view_->OnLButtonDown(130);
    view_->OnMouseMove(160, true);
    view_->OnLButtonUp(160, 300);
    ASSERT_EQ(g_DisplayRecord.m_Window.start, 120);

    prompts_.answers = {false};
    view_->OnRButtonUp();
    EXPECT_EQ(g_Records[0]->m_Window.start, 100);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("tmp.vr")));
    EXPECT_EQ(refills, 0);
    ASSERT_EQ(prompts_.confirmations.size(), 1u);
    EXPECT_EQ(prompts_.confirmations[0].rfind("按当前测量区域重新计算？", 0), 0u);

    prompts_.answers = {true};
    view_->OnRButtonUp();
    EXPECT_EQ(g_Records[0]->m_Window.start, 120);
    EXPECT_EQ(g_Records[0]->m_PeakValue, g_DisplayRecord.m_PeakValue);
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath("tmp.vr")));
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(g_Processor.m_Window[0].mode, 2);

    // A removed record (index -1) is not written back, but the file is.
    g_Frame.m_nDisplayedIndex = -1;
    g_CurrentRecord = nullptr;
    view_->OnLButtonDown(200);
    view_->OnLButtonUp(200, 300);
    prompts_.answers = {true};
    view_->OnRButtonUp();
    EXPECT_EQ(g_Records[0]->m_Window.start, 120);

    // Live states: the right button does nothing.
    g_Processor.m_State = 0;
    const size_t asked = prompts_.confirmations.size();
    view_->OnRButtonUp();
    EXPECT_EQ(prompts_.confirmations.size(), asked);
}

TEST_F(CurveViewTest, PeakPickAndConfirm)
{
    DisplayStoredRecord({100, 100, 1, 0});
    g_PeakPickMode = 1;
    g_DisplayRecord.m_PeakBoxes = {{120, 180}, {300, 350}};
    g_DisplayRecord.m_PeakMarks = {{150, 120}, {320, 300}};
    g_DisplayRecord.m_PickMode = 0;

    view_->OnRButtonUp();  // no box picked yet
    ASSERT_EQ(prompts_.confirmations.size(), 1u);
    EXPECT_EQ(prompts_.confirmations[0], "请选择一个出峰框!");
    EXPECT_EQ(g_PeakPickMode, 1);

    view_->OnLButtonUp(40 + 150, 300);  // pick inside [120, 180]
    EXPECT_EQ(g_DisplayRecord.m_PickX, 150);
    EXPECT_EQ(g_DisplayRecord.m_PickMode, 1);

    prompts_.answers = {true};
    view_->OnRButtonUp();
    EXPECT_EQ(g_DisplayRecord.m_Window.start, 120);
    EXPECT_EQ(g_DisplayRecord.m_Window.width, 61);
    EXPECT_EQ(g_Records[0]->m_Window.start, 120);
    EXPECT_EQ(g_PeakPickMode, 0);
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath("tmp.vr")));
}

TEST_F(CurveViewTest, RedrawHooksRefreshTheInformationPane)
{
    info_->resize(580, 120);
    info_->OnInitialUpdate();
    g_Processor.m_State = 1;
    g_Processor.RedrawLiveView();
    EXPECT_EQ(info_->m_lblMeasure->text().toStdString(), "已经开始扫描，但没有测量信息");
    EXPECT_EQ(view_->Image().size(), QSize(580, 540));
    DisplayStoredRecord({100, 100, 1, 0});
    DrawRecordToView();
    EXPECT_EQ(info_->m_lblMeasure->text().toStdString().rfind("测量元素[1]-【 镉 】", 0), 0u);
}

// A display tick whose inputs did not change keeps the shown image (no compose); any change
// of what the pane draws composes again and shows what a fresh compose gives.
TEST_F(CurveViewTest, LiveTicksComposeOnlyWhenWhatTheyDrawChanged)
{
    for (int i = 0; i <= 500; ++i) g_Scan[i] = 1300 + (i > 140 && i < 160 ? 600 : i);
    g_SampleCount = 500;
    g_ScanComplete = 1;
    g_Processor.m_State = 1;
    g_Processor.m_Window[0] = MeasureWindow{100, 100, 1, 1};
    g_Processor.m_Window[1] = MeasureWindow{300, 100, 1, 1};
    g_Processor.m_Current = g_Processor.m_Element[0];
    g_Processor.EvaluateCurrentPeak();
    struct Change {
        const char* what;
        void (*apply)();
    } changes[] = {
        {"first", [] {}},
        {"a reading", [] { g_Scan[300] = 2900; }},
        {"the reading of the dot", [] { g_Scan[1] = 2800; }},
        {"a scan in progress", [] { g_ScanComplete = 0, g_SampleCount = 250; }},
        {"a further point", [] { g_SampleCount = 251; }},
        {"scan active", [] { g_Processor.m_ScanActive = 1; }},
        {"complete again", [] { g_ScanComplete = 1, g_Processor.m_ScanActive = 0; }},
        {"a ring entry", [] {
             g_Processor.m_RingNext = 1;
             std::fill(g_ScanRing[0], g_ScanRing[0] + 501, 2000);
         }},
        {"a ring reading", [] { g_ScanRing[0][400] = 2600; }},
        {"a self test drops the ring", [] { g_Processor.m_TestCode = 107; }},
        {"window start", [] { g_Processor.m_Window[0].start = 120; }},
        {"window width", [] { g_Processor.m_Window[0].width = 60; }},
        {"marks", [] { g_Processor.m_MaxIndex[0] = 150, g_Processor.m_MinIndex[0] = 170; }},
        {"mode 3 tangent", [] {
             g_Processor.m_Window[0].mode = 3;
             g_Processor.m_TangentSlope[0] = 2.0;
             g_Processor.m_TangentIntercept[0] = 1200;
         }},
        {"peak value", [] { g_Processor.m_PeakValue[0] = 12.5; }},
        {"peak potential", [] { g_Processor.m_PeakPotential[0] = -300; }},
        {"peak unit", [] { g_Processor.m_PeakUnit[0] = Text("nA"); }},
        {"element name", [] { g_Processor.m_Element[0].name = Text("镉"); }},
        {"dual peak", [] { g_DualPeakMode = 1; }},
        {"dual peak selection", [] { g_DualPeakSel = 1; }},
        {"single again, element 2", [] {
             g_DualPeakMode = 0;
             g_Processor.m_Current.index = 1;
         }},
        {"method", [] { g_Processor.m_Live.method = 1; }},
        {"range", [] { g_Processor.m_Live.range = 4; }},
        {"blink", [] { g_Processor.m_DisplayTick = 20; }},
        {"grid colour", [] { g_FramePenColor = 0x303030; }},
        {"label font", [] { g_FontLabel.setPixelSize(20); }},
    };
    const QFont label = g_FontLabel;
    QImage previous;
    for (const Change& c : changes) {
        c.apply();
        const qint64 before = view_->Image().cacheKey();
        view_->ShowLive();
        const QImage shown = view_->Image();
        EXPECT_NE(shown.cacheKey(), before) << c.what;
        EXPECT_TRUE(shown == ComposeLiveImage(580, 540)) << c.what;
        if (!previous.isNull()) {
            EXPECT_FALSE(shown == previous) << c.what << " changed nothing";
        }
        // The next tick with nothing changed shows the very same image.
        view_->ShowLive();
        EXPECT_EQ(view_->Image().cacheKey(), shown.cacheKey()) << c.what;
        previous = shown.copy();
    }
    g_FontLabel = label;
    g_FramePenColor = 0x00191919;
    g_DualPeakSel = 0;
}

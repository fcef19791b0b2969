// Measurement-window editing in the curve view: press, move, release and wheel rules, the
// peak pick, the right-button confirmation of a displayed record, and live edits in the pause
// after a scan against the record that scan gives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/instrument/control_fixture.h"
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

// A scripted mouse action. A release always passes row 300, inside the plot.
enum Kind { Press, Drag, Hover, Release, Wheel, ShiftWheel };
struct Step {
    Kind kind;
    int value;  // client x, or wheel delta
};

// One window-edit case: the state and flags to set, the starting window, the actions, and the
// window and drag flags expected after them.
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

// Drag and Hover differ only in the left-button flag passed to OnMouseMove, and ShiftWheel differs
// from Wheel only in the shift flag.
void RunSteps(CVaroView& view, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        switch (s.kind) {
        case Press: view.OnLButtonDown(s.value); break;
        case Drag: view.OnMouseMove(s.value, true); break;
        case Hover: view.OnMouseMove(s.value, false); break;
        case Release: view.OnLButtonUp(s.value, 300); break;
        case Wheel: view.OnMouseWheel(s.value, false); break;
        case ShiftWheel: view.OnMouseWheel(s.value, true); break;
        }
    }
}

// Each test gets a fresh 580 by 540 view and an information pane, registered as the display panes,
// with scripted answers to prompts.
class CurveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        ASSERT_TRUE(dir_.isValid());
        // The temporary directory becomes the application directory, so a saved tmp.vr lands there
        // and can be checked.
        g_AppDir = dir_.path().toStdString();
        view_ = std::make_unique<CVaroView>();
        view_->resize(580, 540);
        info_ = std::make_unique<CInfo>();
        // Redraws are routed to this view and pane; TearDown unregisters them before the members
        // are destroyed.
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
        // Hooks a test installed, such as refillResultLists, are dropped.
        g_ShellHooks = ShellHooks();
        std::fill(g_Scan, g_Scan + 2000, 1500);
    }
    void Run(const std::vector<Step>& steps) { RunSteps(*view_, steps); }
    // A displayed record copied from record 0 of g_Records.
    void DisplayStoredRecord(MeasureWindow w)
    {
        // A single frame equal to the curve: flat at 1500, with point 150 at 1900.
        auto r = std::make_unique<CRecord>();
        r->m_FrameCount = 1;
        for (int k = 0; k <= 500; ++k) r->m_Curve[k] = r->m_Frames[0][k] = 1500 + (k == 150 ? 400 : 0);
        r->m_Params = g_Processor.m_Live;
        r->m_Element = {1, "镉", 0};
        r->m_Window = w;
        r->m_Id = "20260101000000";
        // g_CurrentRecord points into the record g_Records now owns. The displayed record is a
        // separate copy, which edits change until they are confirmed.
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

// The right edge of w100 is at column 40 + 100 + 100 = 240, and presses within 5 columns of it
// start a resize. Any other press moves the start to x - 40, and drags keep doing so, with the
// width cut so start + width stays within 500 and never below 5. A wheel notch of 120 changes the
// width by 10, or by 1 with shift, and is ignored if the result would leave 5..400 or pass 500.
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
        // In state 3 the edits change g_DisplayRecord's window; in live state they change the
        // processor's window 0.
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
    // Column 240 is point 200. With selection 1 the press moves window 1 and leaves window 0's
    // start at 0.
    view_->OnLButtonDown(40 + 200);
    EXPECT_EQ(g_Processor.m_Window[1].start, 200);
    EXPECT_EQ(g_Processor.m_Window[0].start, 0);
}

TEST_F(CurveViewTest, RightButtonConfirmsTheDisplayedWindow)
{
    int refills = 0;
    g_ShellHooks.refillResultLists = [&] { ++refills; };
    DisplayStoredRecord({100, 100, 1, 0});
    // Mode 2 is set only on the displayed copy, to show that confirmation carries it to the live
    // window 0.
    g_DisplayRecord.m_Window.mode = 2;
    // The press at 130 moves the start to 90, and the drag to 160 leaves it at 120.
    view_->OnLButtonDown(130);
    view_->OnMouseMove(160, true);
    view_->OnLButtonUp(160, 300);
    ASSERT_EQ(g_DisplayRecord.m_Window.start, 120);

    // When the answer is no, the question is still asked once, but the stored record is left, no
    // file is written and no refill runs.
    prompts_.answers = {false};
    view_->OnRButtonUp();
    EXPECT_EQ(g_Records[0]->m_Window.start, 100);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("tmp.vr")));
    EXPECT_EQ(refills, 0);
    ASSERT_EQ(prompts_.confirmations.size(), 1u);
    EXPECT_EQ(prompts_.confirmations[0].rfind("按当前测量区域重新计算？", 0), 0u);

    // Accepting writes the window and the re-evaluated peak value into the stored record, saves
    // tmp.vr and refills the result lists once.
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
    // The press and release at 200 move the displayed start to 160, which the removed record must
    // not receive.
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

    // With no box picked, the right button only shows a prompt and stays in pick mode.
    view_->OnRButtonUp();  // no box picked yet
    ASSERT_EQ(prompts_.confirmations.size(), 1u);
    EXPECT_EQ(prompts_.confirmations[0], "请选择一个出峰框!");
    EXPECT_EQ(g_PeakPickMode, 1);

    // Column 190 is point 150, which lies inside box [120, 180], so that box becomes the pick.
    view_->OnLButtonUp(40 + 150, 300);  // pick inside [120, 180]
    EXPECT_EQ(g_DisplayRecord.m_PickX, 150);
    EXPECT_EQ(g_DisplayRecord.m_PickMode, 1);

    prompts_.answers = {true};
    // The picked box becomes the window with both ends inclusive: start 120, width 180 - 120 + 1 =
    // 61. Pick mode then ends and the record is saved.
    view_->OnRButtonUp();
    EXPECT_EQ(g_DisplayRecord.m_Window.start, 120);
    EXPECT_EQ(g_DisplayRecord.m_Window.width, 61);
    EXPECT_EQ(g_Records[0]->m_Window.start, 120);
    EXPECT_EQ(g_PeakPickMode, 0);
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath("tmp.vr")));
}

// A state-1 redraw fills the information pane's measurement line and composes a view image at the
// view's size. Drawing a stored record then writes that record's element line.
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
    // The scan is a ramp 1300 + i with a 1900 plateau over points 141..159, complete to point 500,
    // with both windows in mode 1.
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
    // The label font is a global, so it is saved for restoring after the last change.
    const QFont label = g_FontLabel;
    QImage previous;
    for (const Change& c : changes) {
        c.apply();
        // cacheKey changes whenever a newly composed image is shown. A new key proves a compose
        // happened, and the same key proves the shown image was kept.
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
        // A deep copy, so previous shares no data with the view's image.
        previous = shown.copy();
    }
    g_FontLabel = label;
    g_FramePenColor = 0x00191919;
    g_DualPeakSel = 0;
}

// Window edits in the pause after a scan, where the scan's end word stands in point 0's place
// of the live scan: what the edit shows must be what recording that scan stores.
namespace {

// A Gaussian of height 1 at point at: 0 points away it is 1, and sqrt(50) ≈ 7.07 points away it
// has fallen to 1/e.
double Bump(int i, int at) { return std::exp(-(i - at) * (i - at) / 50.0); }

// Readings of one scan (method 0: the evaluated curve is the scan itself).
using ScanShape = int (*)(int);
// A falling baseline 1700 - i with a 600-count bump at point 30.
int Falling(int i) { return 1700 - i + int(600 * Bump(i, 30)); }
// The same falling baseline with a second, 300-count bump at point 70, giving a peak and a valley
// for the tangent and front/back modes.
int Humps(int i) { return 1700 - i + int(600 * Bump(i, 30) + 300 * Bump(i, 70)); }
// A rising baseline 1300 + i, so the scan's lowest reading is its own point 0.
int Rising(int i) { return 1300 + i + int(600 * Bump(i, 30)); }

struct PauseScan {
    const char* name;
    ScanShape shape;
    int endWord;  // value of the end-of-scan word
    int workMode;
    int mode;     // measurement mode of the window
};

struct PauseEdit {
    const char* name;
    std::vector<Step> steps;  // on the window {0, 100}, which they leave as it was
};

// One window edit in a dual-peak pause: W1 or W2 pressed, then the steps.
struct DualEdit {
    int selected;
    std::vector<Step> steps;
};

struct DualScenario {
    const char* name;
    std::vector<DualEdit> edits;
    MeasureWindow windows[2];  // after the edits
};

// Case names for the failure messages.
void PrintTo(const PauseScan& c, std::ostream* os) { *os << c.name; }
void PrintTo(const PauseEdit& c, std::ostream* os) { *os << c.name; }
void PrintTo(const DualScenario& c, std::ostream* os) { *os << c.name; }

int ScreenYOf(int v)
{
    AdcToScreenY(v);
    return v;
}

// A peak or valley cross (yellow diagonals, 3 pixels each way) centred at (x, y).
bool CrossAt(const QImage& img, int x, int y)
{
    auto yellow = [&](int px, int py) {
        // In COLORREF order 0x0000FFFF has full red and green, the yellow of the marks. valid()
        // keeps marks near the image edge from reading outside it.
        return img.valid(px, py) && FromQColor(QColor(img.pixel(px, py))) == 0x0000FFFF;
    };
    // The cross is checked at its centre and at the two upper diagonal ends, 3 pixels out.
    return yellow(x, y) && yellow(x - 3, y - 3) && yellow(x + 3, y - 3);
}

// The live results of element e, as the pane and the information pane show them.
struct Shown {
    double value = 0, potential = 0, slope = 0, intercept = 0;
    Text unit;
    int maxIndex = -1, minIndex = -1;
};

// Captures element e's results right after the edit, before recording replaces them with its own
// evaluation.
Shown ShownFor(int e)
{
    const CCurveProcessor& p = g_Processor;
    return {p.m_PeakValue[e], p.m_PeakPotential[e], p.m_TangentSlope[e],
            p.m_TangentIntercept[e], p.m_PeakUnit[e], p.m_MaxIndex[e], p.m_MinIndex[e]};
}

// Builds the peak line the information pane writes, with five decimals, so finding it in the
// pane's text ties that text to the stored peak value.
std::string PeakText(double value, const Text& unit)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "峰值：           %.5f %s", value, unit.c_str());
    return buf;
}

// The shown results and marks against a record's own evaluation of its curve.
void ExpectShownAsStored(const Shown& s, const QImage& image, const CRecord& r)
{
    // e picks the slot under which the record stores its marks and tangent.
    const int e = r.m_Element.index;
    // The values are compared exactly, since the edit and the recording evaluate the same readings
    // in the same window.
    EXPECT_EQ(s.value, r.m_PeakValue);
    EXPECT_EQ(s.unit, r.m_PeakUnit);
    EXPECT_EQ(s.potential, r.m_PeakPotential);
    EXPECT_EQ(s.maxIndex, r.m_MaxIndex[e]);
    EXPECT_EQ(s.minIndex, r.m_MinIndex[e]);
    // Slope and intercept are compared only in mode 3, where the tangent is drawn.
    if (r.m_Window.mode == 3) {
        EXPECT_EQ(s.slope, r.m_TangentSlope[e]);
        EXPECT_EQ(s.intercept, r.m_TangentIntercept[e]);
    }
    const int M = r.m_MaxIndex[e], V = r.m_MinIndex[e];
    // The marks must sit on the record's own curve at columns 40 + M and 40 + V.
    EXPECT_TRUE(CrossAt(image, 40 + M, ScreenYOf(r.m_Curve[M]))) << "peak mark at " << M;
    EXPECT_TRUE(CrossAt(image, 40 + V, ScreenYOf(r.m_Curve[V]))) << "valley mark at " << V;
}

// ControlFixture drives the instrument side. These tests add a view and an information pane,
// registered as the display, so the pause edits redraw them.
class PauseEditTest : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        view.resize(580, 540);
        RegisterDisplayPanes(&view, &info);
        InstallDisplayHooks();
    }
    void TearDown() override
    {
        RegisterDisplayPanes(nullptr, nullptr);
        ControlFixture::TearDown();
    }
    // A full scan of 501 samples followed by the end-of-scan word.
    void Scan(ScanShape shape, int endWord)
    {
        Receive(ScanSamples(501, shape));
        Receive(Reading(1, endWord));
    }
    // Records the same scan once more, to the acknowledged stop.
    void RecordScan(ScanShape shape, int endWord)
    {
        g_Processor.m_RecordTarget = 1;
        control->OnRecord();
        Scan(shape, endWord);
        PumpFor(400);
        Ack();
    }

    CVaroView view;
    CInfo info;
};

class PauseEditCase : public PauseEditTest,
                      public ::testing::WithParamInterface<std::tuple<PauseScan, PauseEdit>> {};

// The cases combine three scan shapes, end words of 0 and 3000, work modes 0 and 1, and window
// modes 0 to 3.
const PauseScan kPauseScans[] = {
    {"EndWord0", Falling, 0, 0, 0},
    {"EndWordAboveThePeak", Falling, 3000, 0, 0},
    {"TangentEndWordAbove", Humps, 3000, 0, 3},
    {"FrontPeakBackValleyEndWordAbove", Humps, 3000, 0, 1},
    {"FrontValleyBackPeakEndWord0", Humps, 0, 0, 2},
    {"WorkMode1EndWord0", Falling, 0, 1, 0},
    {"ValleyAtTheScansOwnPoint0", Rising, 0, 0, 0},
};

// Each edit returns the window to {0, 100}. Wheel up then down adds and removes 10. A press at 50
// sets start 10 and the drag to 40 sets start 0. A press on the edge at 140 widens the window to
// 110 and then back to 100.
const PauseEdit kPauseEdits[] = {
    {"WheelUpAndDown", {{Wheel, 120}, {Wheel, -120}}},
    {"MoveAwayAndBack", {{Press, 50}, {Drag, 40}, {Release, 40}}},
    {"RightEdgeOutAndBack", {{Press, 140}, {Drag, 150}, {Drag, 140}, {Release, 140}}},
};

}  // namespace

TEST_P(PauseEditCase, ShowsWhatRecordingTheScanStores)
{
    const auto& [scan, edit] = GetParam();
    // The scan's work mode is set on preset 10 before the panel starts.
    g_Processor.m_Presets[10].workMode = scan.workMode;
    StartPanel();
    // The third window field starts at 0, and the edit leaves it at 1, as checked after the steps.
    g_Processor.m_Window[0] = MeasureWindow{0, 100, 0, scan.mode};
    RunAcked();
    Scan(scan.shape, scan.endWord);
    ASSERT_EQ(g_ScanComplete, 1);
    // The end word stands in point 0's place, where the live dot shows it.
    ASSERT_EQ(g_Scan[0], StoredReading(scan.endWord));
    // Without this difference the case could not tell which of the two readings the edit's
    // evaluation used for point 0.
    ASSERT_NE(g_Scan[0], StoredReading(scan.shape(0)));

    RunSteps(view, edit.steps);
    ASSERT_EQ(g_Processor.m_Window[0], (MeasureWindow{0, 100, 1, scan.mode}));
    const Shown shown = ShownFor(0);
    // A deep copy, because recording redraws the view.
    const QImage image = view.Image().copy();
    const std::string text = InfoMeasurementText();

    RecordScan(scan.shape, scan.endWord);
    ASSERT_EQ(g_Processor.m_State, 3);
    ASSERT_EQ(g_Records.size(), 1u);
    const CRecord& r = *g_Records[0];
    // The record keeps the edited window, so it evaluates the same window the edit showed.
    ASSERT_EQ(r.m_Window, g_Processor.m_Window[0]);
    ExpectShownAsStored(shown, image, r);
    EXPECT_NE(text.find(PeakText(r.m_PeakValue, r.m_PeakUnit)), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheEndWord, PauseEditCase,
    ::testing::Combine(::testing::ValuesIn(kPauseScans), ::testing::ValuesIn(kPauseEdits)),
    [](const auto& info) {
        // Test names join the scan's and the edit's names.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

namespace {

class DualPauseEditCase : public PauseEditTest,
                          public ::testing::WithParamInterface<DualScenario> {};

// W2MovedW1Narrowed: the press at column 90 moves W2's start to 50, covering 50..150, and five
// wheel notches back take 10 each from W1's width of 100, leaving 50. BothOverPoint0 leaves both
// windows at 0..100.
const DualScenario kDualScenarios[] = {
    // The walk-through: W2's window to points 50..150, W1's narrowed to 0..50.
    {"W2MovedW1Narrowed",
     {{1, {{Press, 90}, {Release, 90}}}, {0, {{Wheel, -120}, {Wheel, -120}, {Wheel, -120},
                                              {Wheel, -120}, {Wheel, -120}}}},
     {{0, 50, 1, 0}, {50, 100, 1, 0}}},
    {"BothOverPoint0",
     {{0, {{Wheel, 120}, {Wheel, -120}}}, {1, {{Wheel, 120}, {Wheel, -120}}}},
     {{0, 100, 1, 0}, {0, 100, 1, 0}}},
};

}  // namespace

// Each element's window is edited with the selection switched to it. Both elements' shown results
// must then match the record stored for that element.
TEST_P(DualPauseEditCase, BothElementsShowWhatRecordingTheScanStores)
{
    const DualScenario& sc = GetParam();
    StartPanel();
    CCurveProcessor& p = g_Processor;
    // Two element slots with indices 0 and 1, element 0 current.
    p.m_Element[0] = ElementSlot{1, "钨", 0};
    p.m_Element[1] = ElementSlot{1, "钼", 1};
    p.m_Current = p.m_Element[0];
    p.m_Window[0] = p.m_Window[1] = MeasureWindow{0, 100, 0, 0};
    g_DualPeakMode = 1;
    g_DualPeakSel = 0;
    RunAcked();
    Scan(Humps, 0);
    ASSERT_EQ(g_ScanComplete, 1);

    for (const DualEdit& edit : sc.edits) {
        // The selection is set and the view redrawn before the steps run on that element's window.
        g_DualPeakSel = edit.selected;  // W1 or W2
        p.RedrawLiveView();
        RunSteps(view, edit.steps);
    }
    ASSERT_EQ(p.m_Window[0], sc.windows[0]);
    ASSERT_EQ(p.m_Window[1], sc.windows[1]);
    // Both elements' results are captured before recording replaces them.
    const Shown shown[2] = {ShownFor(0), ShownFor(1)};
    const QImage image = view.Image().copy();
    // The information pane shows the selected element, so that element's record is the one the
    // text is checked against.
    const int selected = g_DualPeakSel;
    const std::string text = InfoMeasurementText();

    RecordScan(Humps, 0);
    ASSERT_EQ(p.m_State, 3);
    // One record per element, stored in element order.
    ASSERT_EQ(g_Records.size(), 2u);
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        const CRecord& r = *g_Records[e];
        ASSERT_EQ(r.m_Element.index, e);
        ASSERT_EQ(r.m_Window, sc.windows[e]);
        ExpectShownAsStored(shown[e], image, r);
    }
    const CRecord& r = *g_Records[selected];
    EXPECT_NE(text.find(PeakText(r.m_PeakValue, r.m_PeakUnit)), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(AfterTheEndWord, DualPauseEditCase, ::testing::ValuesIn(kDualScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

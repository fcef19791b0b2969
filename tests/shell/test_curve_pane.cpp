// The curve pane: conversions, axis texts and the pixels of the composed pane images.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "platform/canvas.h"
#include "shell/curve_pane.h"
#include "shell/record_drawing.h"

namespace {

// Reads the pixel back as a COLORREF so it compares directly with the pane's colour constants such
// as kRed and kMarginColor.
COLORREF PixelAt(const QImage& img, int x, int y)
{
    return FromQColor(QColor(img.pixel(x, y)));
}

// Returns the screen row of a reading. AdcToScreenY converts its argument in place, so this works
// on the by-value copy v and hands that back.
int Y(int v)
{
    AdcToScreenY(v);
    return v;
}

// Whether any pixel of the rectangle has the colour.
bool AnyPixel(const QImage& img, CanvasRect r, COLORREF c)
{
    // The rectangle's right and bottom are exclusive: {40, 20, 540, 520} scans columns 40..539 and
    // rows 20..519.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (PixelAt(img, x, y) == c) return true;
    return false;
}

// Every test starts and ends from the same globals, because the pane draws only from shared
// program state and a value left by one test would change the pixels of the next.
class CurvePaneTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // A default-constructed processor replaces the window, marks, ring counter, display tick,
        // test code and live parameters in one assignment.
        g_Processor = CCurveProcessor();
        std::fill(g_Scan, g_Scan + 2000, 0);
        for (auto& s : g_ScanRing) std::fill(s, s + 2000, 0);
        // -1 is a scan with no reading yet, which the pane draws as idle.
        g_SampleCount = -1;
        g_ScanComplete = 0;
        g_DualPeakMode = 0;
        g_DualPeakSel = 0;
        g_ShowAllCurves = 1;
        g_PeakPickMode = 0;
        // The grid pen colour the frame tests look for; a change of it must also change the cached
        // frame, so it is restored here.
        g_FramePenColor = 0x191919;
    }
};

}  // namespace

// The three exact rows fix the map: 1024 falls on row 520, 2048 on 270 and 3072 on 20, so each
// 1024 counts span 250 rows. Fractions truncate, so 1030 gives 519 and 1025 stays on 520.
TEST(CurveMapping, AdcToScreenY)
{
    const struct {
        int v, y;
    } cases[] = {{1024, 520}, {3072, 20}, {2048, 270}, {1025, 520}, {1030, 519},
                 {0, 520},    {-2048, 1020}, {1, 769}};
    for (auto c : cases) {
        int v = c.v;
        // AdcToScreenY writes the row into the variable it was given.
        AdcToScreenY(v);
        EXPECT_EQ(v, c.y) << "reading " << c.v;
    }
    // Values from a damaged file do not overflow.
    int big = 2147483647;
    // INT_MAX must still give a row above the image instead of wrapping round to a positive row
    // inside the pane.
    AdcToScreenY(big);
    EXPECT_LT(big, 0);
    int x = 100, v = 2048;
    // The point form shifts x by the plot's 40-pixel left margin, so point 100 lands on column
    // 140, and it maps the reading as AdcToScreenY does.
    AdcToScreenPoint(x, v);
    EXPECT_EQ(x, 140);
    EXPECT_EQ(v, 270);
}

// This is the inverse map. Column 140 goes back to point 100, and one row is worth about 4 counts
// (1024 / 250), so row 519 gives 1028 and row 21 gives 3067.
TEST(CurveMapping, ScreenToAdc)
{
    const struct {
        int y, v;
    } cases[] = {{20, 3072}, {270, 2048}, {520, 1024}, {519, 1028}, {21, 3067}};
    for (auto c : cases) {
        int x = 140, y = c.y;
        ScreenToAdc(x, y);
        EXPECT_EQ(y, c.v) << "row " << c.y;
        EXPECT_EQ(x, 100);
    }
}

// TrimNumberText drops trailing zeros from a fixed-format text, then a bare decimal point, and
// keeps the sign. Each case passes the number it was printed from alongside the text.
TEST(CurveMapping, TrimNumberText)
{
    const struct {
        const char* text;
        double value;
        const char* out;
    } cases[] = {{"10.00", 10.0, "10"},   {"2.50", 2.5, "2.5"},     {"0.00", 0.0, "0"},
                 {"0.15", 0.15, "0.15"},  {"-480.00", -480, "-480"}, {"-532.50", -532.5, "-532.5"},
                 {"7", 7.0, "7"},         {"1.05", 1.05, "1.05"}};
    for (auto c : cases) EXPECT_EQ(TrimNumberText(c.text, c.value), c.out) << c.text;
}

// The current axis gets eleven labels, one per major division, whose unit and step follow the
// range code. The potential labels start at origin and, for method 0, fall by scanVoltage / 10 per
// division: -480, -530, and so on to -980.
TEST(CurveMapping, AxisLabelsByRange)
{
    ParamSet p;
    p.origin = -480;
    p.scanVoltage = 500;
    p.method = 0;
    const struct {
        int range;
        const char* unit;
        const char* values[11];
    } cases[] = {
        {7, "(μA)", {"0", "2.5", "5", "7.5", "10", "12.5", "15", "17.5", "20", "22.5", "25"}},
        {13, "(μA)", {"0", "0.15", "0.3", "0.45", "0.6", "0.75", "0.9", "1.05", "1.2", "1.35", "1.5"}},
        {15, "(nA)", {"0", "60", "120", "180", "240", "300", "360", "420", "480", "540", "600"}},
        {1, "(μA)", {"0", "40", "80", "120", "160", "200", "240", "280", "320", "360", "400"}},
    };
    // Range 7 steps by 2.5 μA, range 13 by 0.15 μA, range 15 by 60 nA and range 1 by 40 μA. The
    // potential labels are the same for every range.
    for (auto& c : cases) {
        p.range = c.range;
        AxisLabels a = MakeAxisLabels(p);
        EXPECT_EQ(a.unitLabel, c.unit) << c.range;
        for (int i = 0; i <= 10; ++i) EXPECT_EQ(a.values[i], c.values[i]) << c.range << " " << i;
        EXPECT_EQ(a.potentials[0], "-480");
        EXPECT_EQ(a.potentials[1], "-530");
        EXPECT_EQ(a.potentials[10], "-980");
    }
    // With origin 0 and 75 / 10 = 7.5 per division, division 1 is -7.5 and division 3 is -22.5, so
    // half steps keep one decimal.
    p.scanVoltage = 75;  // 7.5 mV per division
    p.origin = 0;
    AxisLabels a = MakeAxisLabels(p);
    EXPECT_EQ(a.potentials[1], "-7.5");
    EXPECT_EQ(a.potentials[3], "-22.5");
}

// On a 580 by 540 pane the plot runs from column 40 to 540 and from row 20 to 520, with margin
// colour around it.
TEST_F(CurvePaneTest, IdlePaneFrameGridAndBlinkingLabels)
{
    const int W = 580, H = 540;
    QImage img = ComposeLiveImage(W, H);
    // Margins, plot background, grid.
    EXPECT_EQ(PixelAt(img, 10, 300), kMarginColor);
    EXPECT_EQ(PixelAt(img, W - 10, 300), kMarginColor);
    EXPECT_EQ(PixelAt(img, 300, H - 3), kMarginColor);
    EXPECT_EQ(PixelAt(img, 305, 25), 0x000000u);
    for (int y : {20, 19, 270, 269, 520, 519})
        EXPECT_EQ(PixelAt(img, 305, y), 0x191919u) << "major row " << y;  // 2 pixels thick
    // Minor rows fall every 10 rows and are one pixel thick, so row 31 stays black.
    for (int y : {30, 40, 490}) EXPECT_EQ(PixelAt(img, 305, y), 0x191919u) << "minor row " << y;
    EXPECT_EQ(PixelAt(img, 305, 31), 0x000000u);
    // Major columns repeat every 50 pixels from column 40 and cover two columns (40/41, 90/91).
    // Column 51 is a one-pixel minor column.
    for (int x : {40, 41, 91, 90, 541}) EXPECT_EQ(PixelAt(img, x, 300), 0x191919u) << "col " << x;
    EXPECT_EQ(PixelAt(img, 51, 305), 0x191919u);  // minor column
    EXPECT_EQ(PixelAt(img, 52, 305), 0x000000u);
    // Idle: no curve, no window box.
    EXPECT_FALSE(AnyPixel(img, {40, 20, 540, 520}, kRed));
    EXPECT_FALSE(AnyPixel(img, {40, 0, 540, 520}, kWindowBoxColor));
    // Start label (cathodic: left) light red, end label (right) green, at display tick 0.
    EXPECT_TRUE(AnyPixel(img, {20, 525, 60, 540}, kStartLabelColor));
    EXPECT_TRUE(AnyPixel(img, {520, 525, 560, 540}, kEndLabelColor));
    EXPECT_FALSE(AnyPixel(img, {520, 525, 560, 540}, kStartLabelColor));

    // Anodic method: the colours change sides.
    g_Processor.m_Live.method = 1;
    img = ComposeLiveImage(W, H);
    EXPECT_TRUE(AnyPixel(img, {520, 525, 560, 540}, kStartLabelColor));
    EXPECT_TRUE(AnyPixel(img, {20, 525, 60, 540}, kEndLabelColor));

    // Ticks 16..30 hide both backgrounds.
    g_Processor.m_DisplayTick = 16;
    img = ComposeLiveImage(W, H);
    EXPECT_FALSE(AnyPixel(img, {0, 521, W, H}, kStartLabelColor));
    EXPECT_FALSE(AnyPixel(img, {0, 521, W, H}, kEndLabelColor));
}

TEST_F(CurvePaneTest, LiveScanOverlaysWindowAndResultLine)
{
    const int W = 580, H = 540;
    // The readings are flat at 1500 except for a spike to 2300 at point 250. Three ring scans lie
    // flat at 1200, 1300 and 1400, with the ring count set to 3.
    for (int k = 0; k <= 500; ++k) g_Scan[k] = 1500 + (k == 250 ? 800 : 0);
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k <= 500; ++k) g_ScanRing[s][k] = 1200 + 100 * s;
    g_Processor.m_RingNext = 3;
    g_SampleCount = 500;
    g_ScanComplete = 0;
    // Window 0 covers points 200..300. The max and min indices place the peak and valley crosses.
    g_Processor.m_Window[0] = {200, 100, 1, 0};
    g_Processor.m_MaxIndex[0] = 250;
    g_Processor.m_MinIndex[0] = 210;
    g_Processor.m_PeakValue[0] = 1.25;
    g_Processor.m_PeakUnit[0] = "μA";

    QImage img = ComposeLiveImage(W, H);
    // Overlays in green, cyan, yellow; red scan on top; no box while the scan is incomplete.
    EXPECT_EQ(PixelAt(img, 100, Y(1200)), g_CurveColors[0]);
    EXPECT_EQ(PixelAt(img, 100, Y(1300)), g_CurveColors[1]);
    EXPECT_EQ(PixelAt(img, 100, Y(1400)), g_CurveColors[2]);
    EXPECT_EQ(PixelAt(img, 100, Y(1500)), kRed);
    // The peak column joins the neighbours with one vertical segment.
    EXPECT_EQ(PixelAt(img, 39 + 250, Y(2000)), kRed);
    // The window box and the marks wait for g_ScanComplete.
    EXPECT_FALSE(AnyPixel(img, {40, 20, 540, 520}, kWindowBoxColor));

    g_ScanComplete = 1;
    img = ComposeLiveImage(W, H);
    // The box edges sit at 40 + start = 240 and 40 + start + width = 340, spanning rows 20 to 520.
    EXPECT_EQ(PixelAt(img, 240, 300), kWindowBoxColor);  // left edge of the box
    EXPECT_EQ(PixelAt(img, 340, 300), kWindowBoxColor);  // right edge
    EXPECT_EQ(PixelAt(img, 290, 20), kWindowBoxColor);   // top
    EXPECT_EQ(PixelAt(img, 290, H - 20), kWindowBoxColor);
    EXPECT_TRUE(AnyPixel(img, {243, 23, 340, 36}, kYellow));  // label
    EXPECT_TRUE(AnyPixel(img, {40, 0, 540, 20}, kWhite));      // result line above the grid
    // The cross is centred at column 40 + 250 = 290 on the spike's row, and its diagonal passes
    // through (289, row - 1).
    EXPECT_EQ(PixelAt(img, 289, Y(2300) - 1), kYellow);      // the peak cross (M=250, x=290)

    // Self test: overlays suppressed and the ring counter reset.
    g_Processor.m_TestCode = 107;
    img = ComposeLiveImage(W, H);
    EXPECT_EQ(g_Processor.m_RingNext, 0);
    EXPECT_NE(PixelAt(img, 100, Y(1200)), g_CurveColors[0]);

    // Window 496 + 5 passes point 500: nothing of it is drawn.
    g_Processor.m_Window[0] = {496, 5, 1, 0};
    img = ComposeLiveImage(W, H);
    EXPECT_FALSE(AnyPixel(img, {40, 0, 540, 520}, kWindowBoxColor));
    // 495 + 5 = 500 is the largest valid end, which gives a right edge at column 535.
    g_Processor.m_Window[0] = {495, 5, 1, 0};
    img = ComposeLiveImage(W, H);
    EXPECT_EQ(PixelAt(img, 535, 300), kWindowBoxColor);
}

// With dual peaks and selection 1, window 1 is drawn in the selected colour and window 0 keeps the
// plain box colour. Their left edges are at 40 + 50 and 40 + 300.
TEST_F(CurvePaneTest, DualPeakSelectedBoxIsMagenta)
{
    g_DualPeakMode = 1;
    g_DualPeakSel = 1;
    g_ScanComplete = 1;
    for (int k = 0; k <= 500; ++k) g_Scan[k] = 1500;
    g_Processor.m_Window[0] = {50, 60, 1, 0};
    g_Processor.m_Window[1] = {300, 60, 1, 0};
    QImage img = ComposeLiveImage(580, 540);
    EXPECT_EQ(PixelAt(img, 90, 300), kWindowBoxColor);
    EXPECT_EQ(PixelAt(img, 340, 300), kSelectedBoxColor);
}

namespace {
// The fixture has three frames at 1300, 1500 and 1700, and an average curve at 1500 with a 2100
// plateau over points 140..160. Its window covers 100..200, with the peak mark at 150 and the
// valley mark at 120.
std::unique_ptr<CRecord> MakeFixtureRecord()
{
    auto r = std::make_unique<CRecord>();
    r->m_FrameCount = 3;
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k <= 500; ++k) r->m_Frames[f][k] = 1300 + 200 * f;
    for (int k = 0; k <= 500; ++k) r->m_Curve[k] = 1500 + (k >= 140 && k <= 160 ? 600 : 0);
    r->m_Params.origin = -480;
    r->m_Params.range = 7;
    r->m_Params.scanVoltage = 500;
    r->m_Params.method = 0;
    r->m_Window = {100, 100, 1, 0};
    r->m_Element = {1, "镉", 0};
    // The element and the record number feed the box label checked in the stored-record test.
    r->m_Number = 3;
    r->m_MaxIndex[0] = 150;
    r->m_MinIndex[0] = 120;
    r->m_PeakPotential = -630;
    r->m_PeakValue = 1.5;
    r->m_PeakUnit = "μA";
    return r;
}
}  // namespace

TEST_F(CurvePaneTest, StoredRecordPixels)
{
    auto rec = MakeFixtureRecord();
    // In state 3 the frame labels are read from g_DisplayRecord, so it gets a copy of the fixture.
    g_Processor.m_State = 3;
    g_DisplayRecord.CopyFrom(*rec);
    const int W = 580, H = 540;
    QImage img = ComposeRecordImage(*rec, W, H);
    // Red average drawn over the frames; frames 0..2 in their colours.
    EXPECT_EQ(PixelAt(img, 40 + 50, Y(1500)), kRed);
    // The jump from 1500 at point 139 to 2100 at point 140 is a vertical segment at column 179,
    // which crosses Y(2000).
    EXPECT_EQ(PixelAt(img, 39 + 140, Y(2000)), kRed);  // the rising column of the peak
    // Column 90 is point 50, where frame 0 lies at 1300 and frame 2 at 1700.
    EXPECT_EQ(PixelAt(img, 40 + 50, Y(1300)), g_CurveColors[0]);
    EXPECT_EQ(PixelAt(img, 40 + 50, Y(1700)), g_CurveColors[2]);
    // Point 0 is never drawn.
    EXPECT_NE(PixelAt(img, 39, Y(1500)), kRed);
    // The window box is two pixels wide at x = 140 and 240.
    for (int x : {139, 140, 239, 240}) EXPECT_EQ(PixelAt(img, x, 400), kWindowBoxColor) << x;
    EXPECT_TRUE(AnyPixel(img, {143, 23, 240, 36}, kYellow));  // label 元素1-[镉-3]
    EXPECT_TRUE(AnyPixel(img, {40, 0, 540, 20}, kWhite));
    // The frame labels come from the displayed record in state 3 and do not blink.
    g_Processor.m_DisplayTick = 20;
    img = ComposeRecordImage(*rec, W, H);
    EXPECT_TRUE(AnyPixel(img, {20, 525, 60, 540}, kStartLabelColor));

    // Without all curves only the red average remains.
    g_ShowAllCurves = 0;
    img = ComposeRecordImage(*rec, W, H);
    EXPECT_FALSE(AnyPixel(img, {40, 20, 540, 520}, g_CurveColors[1]));
    EXPECT_EQ(PixelAt(img, 40 + 50, Y(1500)), kRed);

    // Anodic record: drawn from the right edge leftwards.
    rec->m_Params.method = 1;
    img = ComposeRecordImage(*rec, W, H);
    EXPECT_EQ(PixelAt(img, W - 39 - 140, Y(2000)), kRed);
    EXPECT_NE(PixelAt(img, 39 + 140, Y(2000)), kRed);

    // A damaged window (start + width = 501) or element index draws no marks.
    rec->m_Window = {401, 100, 1, 0};
    img = ComposeRecordImage(*rec, W, H);
    EXPECT_FALSE(AnyPixel(img, {40, 0, 540, 520}, kWindowBoxColor));
    rec->m_Window = {100, 100, 1, 0};
    rec->m_Element.index = 7;
    img = ComposeRecordImage(*rec, W, H);
    EXPECT_FALSE(AnyPixel(img, {40, 0, 540, 520}, kWindowBoxColor));
}

// In pick mode the record's peak boxes replace the window box. Here the boxes holding the pick x
// 170 ({100, 200} and {150, 250}) get the selected colour, {300, 350} is cyan, and composing sets
// m_PickMode to 1.
TEST_F(CurvePaneTest, PeakBoxesInPickMode)
{
    auto rec = MakeFixtureRecord();
    g_PeakPickMode = 1;
    rec->m_PeakBoxes = {{100, 200}, {150, 250}, {300, 350}};
    rec->m_PeakMarks = {{150, 120}, {150, 120}, {320, 310}};
    rec->m_PickX = 170;
    rec->m_PickMode = 0;
    QImage img = ComposeRecordImage(*rec, 580, 540);
    // Each box's left edge is drawn at 40 + its start: 140, 190 and 340.
    EXPECT_EQ(PixelAt(img, 140, 300), kSelectedBoxColor);
    EXPECT_EQ(PixelAt(img, 190, 300), kSelectedBoxColor);
    EXPECT_EQ(PixelAt(img, 340, 300), kCyan);
    EXPECT_EQ(rec->m_PickMode, 1);
    // No window box in pick mode.
    EXPECT_FALSE(AnyPixel(img, {40, 0, 540, 520}, kWindowBoxColor));
}

TEST_F(CurvePaneTest, DamagedRecordValuesDrawWithoutFault)
{
    // Values a damaged file can hold: the drawing clips them and never overflows.
    auto rec = MakeFixtureRecord();
    // The curve, one frame and both mark indices are set to the int limits.
    rec->m_Curve[7] = 2147483647;
    rec->m_Curve[8] = -2147483647 - 1;
    rec->m_Frames[0][9] = 2147483647;
    rec->m_FrameCount = 1;
    rec->m_MaxIndex[0] = 2147483647;
    rec->m_MinIndex[0] = -2147483647 - 1;
    // Modes 0 and 3 are both tried, because mode 3 also draws the tangent from the slope and
    // intercept. NaN and ±1e300 slopes must leave the pixels outside the plot untouched.
    for (int mode : {0, 3}) {
        for (double slope : {std::nan(""), 1e300, -1e300}) {
            // A hugely negative width draws no box, and the left margin keeps its colour.
            rec->m_Window = {0, -2147483647, 1, mode};
            rec->m_TangentSlope[0] = slope;
            rec->m_TangentIntercept[0] = -slope;
            QImage img = ComposeRecordImage(*rec, 580, 540);
            EXPECT_EQ(PixelAt(img, 10, 300), kMarginColor);
            // Width 500 from start 0 is the widest valid window, and its left edge falls on column
            // 40.
            rec->m_Window = {0, 500, 1, mode};
            img = ComposeRecordImage(*rec, 580, 540);
            EXPECT_EQ(PixelAt(img, 40, 300), kWindowBoxColor);
        }
    }
    g_PeakPickMode = 1;
    // The box spans every int and the marks lie at the int limits. Pick x 0 is inside that box, so
    // m_PickMode still becomes 1.
    rec->m_PeakBoxes = {{-2147483647 - 1, 2147483647}};
    rec->m_PeakMarks = {{2147483647, -2147483647 - 1}};
    rec->m_PickX = 0;
    ComposeRecordImage(*rec, 580, 540);
    EXPECT_EQ(rec->m_PickMode, 1);
}

// The live image drawn from scratch, frame included, as the cache must reproduce it.
QImage UncachedLiveImage(int w, int h)
{
    // The image is drawn in the order frame, curve, marks: the layering the cached compose has to
    // reproduce pixel for pixel.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    Canvas dc(img);
    const CanvasRect rect{0, 0, w, h};
    DrawCurveFrame(dc, rect);
    DrawLiveCurve(dc, rect);
    DrawPeakMarks(dc, rect);
    return img;
}

// Each step changes one input the pane draws from. The cached compose must equal a fresh draw,
// must differ from the previous step's image, and must come out the same again when nothing
// changes.
TEST_F(CurvePaneTest, CachedFrameFollowsEveryChangeOfItsInputs)
{
    // The scan is a ramp 1500 + 2i, so every point has its own row.
    for (int i = 0; i <= 500; ++i) g_Scan[i] = 1500 + 2 * i;
    g_SampleCount = 500;
    g_ScanComplete = 1;
    g_Processor.m_Window[0] = MeasureWindow{100, 100, 1, 0};
    struct Change {
        const char* what;
        void (*apply)(int& w, int& h);
    } changes[] = {
        {"first", [](int&, int&) {}},
        {"range", [](int&, int&) { g_Processor.m_Live.range = 9; }},
        {"origin", [](int&, int&) { g_Processor.m_Live.origin = -200; }},
        {"scan voltage", [](int&, int&) { g_Processor.m_Live.scanVoltage = 800; }},
        {"method", [](int&, int&) { g_Processor.m_Live.method = 1; }},
        {"size", [](int& w, int& h) { w = 700, h = 600; }},
        {"blink off", [](int&, int&) { g_Processor.m_DisplayTick = 20; }},
        {"blink on", [](int&, int&) { g_Processor.m_DisplayTick = 3; }},
        {"grid colour", [](int&, int&) { g_FramePenColor = 0x404040; }},
        // The ring's scans pass through the red dot at the curve's start, which they cover.
        {"ring", [](int&, int&) {
             // Three ring scans follow a 9-point saw, so they differ from the ramp and from each
             // other.
             g_Processor.m_RingNext = 3;
             for (int s = 0; s < 3; ++s)
                 for (int i = 0; i <= 500; ++i) g_ScanRing[s][i] = 1500 + 40 * s + (i % 9) * 30;
         }},
        {"a ring reading", [](int&, int&) { g_ScanRing[1][3] = 2400; }},
        {"the dot's reading", [](int&, int&) { g_Scan[0] = 1530; }},
        {"scan active", [](int&, int&) { g_Processor.m_ScanActive = 1, g_Scan[1] = 1620; }},
        {"the ring not mirrored", [](int&, int&) { g_Processor.m_Live.method = 0; }},
        {"a self test drops the ring", [](int&, int&) { g_Processor.m_TestCode = 107; }},
        {"stored record", [](int&, int&) {
             // State 3 takes the frame labels from g_DisplayRecord, so changing its range and scan
             // voltage must change the image.
             g_Processor.m_State = 3;
             g_DisplayRecord.m_Params.range = 2;
             g_DisplayRecord.m_Params.scanVoltage = 300;
         }},
    };
    // The "size" step later changes these to 700 by 600, so the cache must follow a resize too.
    int w = 620, h = 560;
    QImage previous;
    for (const Change& c : changes) {
        c.apply(w, h);
        const QImage cached = ComposeLiveImage(w, h);
        EXPECT_TRUE(cached == UncachedLiveImage(w, h)) << c.what;
        if (!previous.isNull()) {
            EXPECT_FALSE(cached == previous) << c.what << " changed nothing";
        }
        // A second compose with nothing changed gives the same image again.
        EXPECT_TRUE(ComposeLiveImage(w, h) == cached) << c.what;
        previous = cached;
    }
    // g_DisplayRecord is not among what Reset clears, so the record the last step changed is
    // replaced here.
    g_DisplayRecord = CRecord();
    g_Processor.m_TestCode = 0;
    g_Processor.m_ScanActive = 0;
}

TEST_F(CurvePaneTest, ComposingIntoAnImageKeepsItsSharedCopiesIntact)
{
    // After the assignment to shown, img and shown share pixel data. Composing into img must
    // detach it first, so that shown still equals the deep copy.
    QImage img = ComposeLiveImage(620, 560);
    const QImage shown = img;  // shared, as a view's painted image may be
    const QImage copy = img.copy();
    for (int i = 0; i <= 500; ++i) g_Scan[i] = 2500;
    g_SampleCount = 300;
    ComposeLiveImageInto(img, 620, 560);
    EXPECT_TRUE(shown == copy);
    EXPECT_FALSE(img == shown);
}

// ChangedRect is the inclusive bounding box of the differing pixels, or an empty QRect when none
// differ. For {10, 30}, {3, 12} and {20, 5} it spans x 3..20 and y 5..30.
TEST(CurveMapping, ChangedRectBoundsEveryDifferentPixel)
{
    QImage a(50, 40, QImage::Format_RGB32);
    a.fill(Qt::black);
    struct Case {
        std::vector<QPoint> changed;
        QRect expected;
    } cases[] = {
        {{}, QRect()},
        {{{7, 9}}, QRect(7, 9, 1, 1)},
        {{{0, 0}, {49, 39}}, QRect(0, 0, 50, 40)},
        {{{10, 30}, {3, 12}, {20, 5}}, QRect(QPoint(3, 5), QPoint(20, 30))},
    };
    for (const Case& c : cases) {
        QImage b = a.copy();
        for (const QPoint& p : c.changed) b.setPixel(p, qRgb(255, 0, 0));
        EXPECT_EQ(ChangedRect(a, b), c.expected) << c.changed.size();
    }
    // Images of different sizes count as wholly changed and are reported as the second image's
    // full rectangle.
    EXPECT_EQ(ChangedRect(a, QImage(60, 40, QImage::Format_RGB32)), QRect(0, 0, 60, 40));
}

// A scan arriving tick by tick: each updated image is the one drawn from scratch, and the
// rectangle the update gives back holds every pixel that changed, whether the tick drew only
// the new columns or composed the whole pane.
TEST_F(CurvePaneTest, LiveUpdateDrawsWhatAComposeDrawsAndReportsEveryChangedPixel)
{
    // The readings are a 37-point saw from 1400 with a 900 step over points 201..229, plus two
    // readings far outside the pane.
    auto reading = [](int k) {
        if (k == 77) return 60000;  // far below the pane
        if (k == 78) return -500;   // far above it
        return 1400 + (k % 37) * 25 + (k > 200 && k < 230 ? 900 : 0);
    };
    // Writes readings from the previous count up to count, capped at 1999, and then publishes the
    // count. Starting at max(g_SampleCount, 0) rewrites the last point already shown and, from -1,
    // starts at point 0.
    auto arrive = [&](int count) {
        for (int k = std::max(g_SampleCount, 0); k <= std::min(count, 1999); ++k)
            g_Scan[k] = reading(k);
        g_SampleCount = count;
    };
    struct Tick {
        const char* what;
        void (*apply)(const std::function<void(int)>& arrive);
    } ticks[] = {
        {"no reading yet", [](auto&) {}},
        {"the first reading", [](auto& a) { a(0); }},
        {"one point", [](auto& a) { a(1); }},
        {"nothing new", [](auto&) {}},
        {"three points", [](auto& a) { a(4); }},
        {"through the dot's columns", [](auto& a) { a(9); }},
        {"past the wild readings", [](auto& a) { a(90); }},
        {"a few more", [](auto& a) { a(98); }},
        {"the labels blink", [](auto&) { g_Processor.m_DisplayTick = 20; }},
        {"into the step", [](auto& a) { a(215); }},
        {"an earlier reading changed", [](auto&) { g_Scan[150] = 2900; }},
        {"the dot's reading changed", [](auto&) { g_Scan[0] = 2500; }},
        {"over the step", [](auto& a) { a(240); }},
        {"the labels again", [](auto& a) { g_Processor.m_DisplayTick = 3, a(300); }},
        {"the last column", [](auto& a) { a(500); }},
        {"past the columns", [](auto& a) { a(1999); }},
        {"complete, with marks", [](auto&) { g_ScanComplete = 1; }},
        {"the next scan", [](auto& a) {
             // The finished scan goes into ring slot m_RingNext (3 on the first pass), and the new
             // scan starts with no readings.
             std::copy(g_Scan, g_Scan + 501, g_ScanRing[g_Processor.m_RingNext++]);
             g_ScanComplete = 0;
             g_SampleCount = -1;
             a(0);
         }},
        {"its first points", [](auto& a) { a(6); }},
        {"the window moved", [](auto& a) { g_Processor.m_Window[0].start = 50, a(20); }},
    };
    // Both methods are run, because method 1 mirrors the columns a tick has to redraw.
    for (int method : {0, 1}) {
        Reset();
        g_Processor.m_Live.method = method;
        g_Processor.m_RingNext = 3;
        for (int s = 0; s < 3; ++s)
            for (int k = 0; k <= 500; ++k) g_ScanRing[s][k] = 1300 + 150 * s + (k % 23) * 10;
        g_Processor.m_Window[0] = {200, 100, 1, 0};
        g_Processor.m_MaxIndex[0] = 215;
        g_Processor.m_MinIndex[0] = 202;
        const int W = 580, H = 540;
        // The LiveImage persists across ticks, and each UpdateLiveImage returns the rectangle it
        // reports as changed.
        LiveImage live;
        for (const Tick& t : ticks) {
            t.apply(arrive);
            // The copy is taken before the update, so drawing into live.image in place cannot
            // alter the reference.
            const QImage before = live.image.copy();
            const QRect dirty = UpdateLiveImage(live, W, H);
            EXPECT_TRUE(live.image == UncachedLiveImage(W, H)) << method << ": " << t.what;
            const QRect changed = ChangedRect(before, live.image);
            // An empty change needs no report; otherwise the reported rectangle may be larger but
            // must contain every changed pixel.
            EXPECT_TRUE(changed.isEmpty() || dirty.contains(changed))
                << method << ": " << t.what << " changed " << changed.x() << "," << changed.y()
                << " " << changed.width() << "x" << changed.height() << ", reported "
                << dirty.x() << "," << dirty.y() << " " << dirty.width() << "x"
                << dirty.height();
        }
    }
}

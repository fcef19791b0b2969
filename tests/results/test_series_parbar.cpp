// The standard series, the parameter-set bar and the balloon tooltip's timing and shape.
#include <cmath>

#include "instrument_line.h"
#include "results_fixture.h"
#include "results/balloon_model.h"
#include "results/series_model.h"

namespace {

// Adds nothing to ResultsFixture, so each Series test starts from whatever series, units and
// positions that fixture leaves in g_Processor.
class Series : public ResultsFixture {};

TEST_F(Series, RowsShowValuesPositionsAndTheMark)
{
    // Series 0 gets a zero, a plain value, a NaN and a value with more than four decimals, with
    // position 1 as the marked row.
    g_Processor.m_Series[0][0] = 0.0;
    g_Processor.m_Series[0][1] = 1.5;
    g_Processor.m_Series[0][2] = std::nan("");
    g_Processor.m_Series[0][3] = 2.71828;
    g_Processor.m_SeriesPos[0] = 1;
    const auto rows = SeriesRows(0);
    // SeriesRows always yields 20 rows, however few values were set, numbered from 1 in the second
    // column.
    ASSERT_EQ(rows.size(), 20u);
    // A zero value prints as a bare "0", not with four decimals, and an unmarked row leaves the
    // first column empty.
    EXPECT_EQ(rows[0].texts, (std::vector<std::string>{"", "1", "0"}));
    EXPECT_EQ(rows[1].texts, (std::vector<std::string>{"◆", "2", "1.5000"}));
    // The NaN at index 2 prints as "0", the same as a stored zero.
    EXPECT_EQ(rows[2].texts[2], "0");
    // 2.71828 rounds to four decimals: 2.7183.
    EXPECT_EQ(rows[3].texts[2], "2.7183");
    EXPECT_EQ(rows[19].texts[1], "20");
    for (int i = 0; i < 20; ++i) {
        // Only the marked row is coloured (text 0x00FFFF on back 0xFF0000); every other row is 0
        // on 0xFFFFFF, and all three columns take the row's colours.
        EXPECT_EQ(rows[i].text, i == 1 ? 0x00FFFFu : 0u) << i;
        EXPECT_EQ(rows[i].back, i == 1 ? 0xFF0000u : 0xFFFFFFu) << i;
        EXPECT_EQ(rows[i].colouredColumns, 3);
    }
    // A position outside the list (a damaged file) marks no row.
    g_Processor.m_SeriesPos[1] = 25;
    // Position 25 lies beyond the 20 rows, so no row gets the mark.
    for (const ListRow& r : SeriesRows(1)) EXPECT_EQ(r.texts[0], "");
}

// Moving the position or changing the unit writes nothing; stand.ini appears only when a value
// edit is confirmed, and then it also carries the unit and position set earlier.
TEST_F(Series, ClickMovesThePositionAndOnlyAValueChangeWritesStandIni)
{
    const std::string path = dir + "/stand.ini";
    EXPECT_TRUE(SelectSeriesPosition(1, 7));
    EXPECT_EQ(g_Processor.m_SeriesPos[1], 7);
    // Position 20 is one past the last of the 20 rows, so it is refused and the position stays 7.
    EXPECT_FALSE(SelectSeriesPosition(1, 20));
    // Series index 2 is refused: only series 0 and 1 are accepted.
    EXPECT_FALSE(SelectSeriesPosition(2, 0));
    EXPECT_EQ(g_Processor.m_SeriesPos[1], 7);
    // One call sets the same unit on both series.
    SetSeriesUnit("μg/L");
    EXPECT_EQ(g_Processor.m_SeriesUnit[0], "μg/L");
    EXPECT_EQ(g_Processor.m_SeriesUnit[1], "μg/L");
    EXPECT_FALSE(std::filesystem::exists(path));

    // -1 cannot be a stored series value here, so seeing 0.0 afterwards proves the editor was
    // handed the current value.
    double opened = -1;
    // The editor changes v but returns false, which counts as a cancel: EditSeriesValue returns
    // false, the series keeps 0 and nothing is written.
    EXPECT_FALSE(EditSeriesValue(0, 4, [&](double& v) {
        opened = v;
        v = 3;
        return false;
    }));
    EXPECT_EQ(opened, 0.0);
    EXPECT_EQ(g_Processor.m_Series[0][4], 0.0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Returning true from the editor stores its value and writes stand.ini.
    EXPECT_TRUE(EditSeriesValue(0, 4, [](double& v) {
        v = 2.25;
        return true;
    }));
    EXPECT_EQ(g_Processor.m_Series[0][4], 2.25);
    ASSERT_TRUE(std::filesystem::exists(path));
    // stand.ini holds the new value (and the unit and position set before).
    g_Processor.m_Series[0][4] = 0;
    // The in-memory unit, position and value are all cleared, so the checks after
    // LoadStandardSeries can pass only if stand.ini held them.
    g_Processor.m_SeriesUnit[0] = "";
    g_Processor.m_SeriesPos[1] = 0;
    g_Processor.LoadStandardSeries();
    EXPECT_EQ(g_Processor.m_Series[0][4], 2.25);
    EXPECT_EQ(g_Processor.m_SeriesUnit[0], "μg/L");
    EXPECT_EQ(g_Processor.m_SeriesPos[1], 7);
}

// SeriesLabel joins the 1-based series number with the element slot's name, and SeriesShown
// follows the slot's enabled flag.
TEST_F(Series, LabelsAndVisibilityFollowTheElements)
{
    g_Processor.m_Element[0] = ElementSlot{1, "镉", 0};
    g_Processor.m_Element[1] = ElementSlot{0, "铅", 1};
    // Series 0 takes number 1 and slot 0's name; series 1 takes number 2.
    EXPECT_EQ(SeriesLabel(0), "标准溶液1- 镉");
    EXPECT_EQ(SeriesLabel(1), "标准溶液2- 铅");
    EXPECT_TRUE(SeriesShown(0));
    EXPECT_FALSE(SeriesShown(1));
}

// ---------------------------------------------------------------------------------------

class ParBar : public ResultsFixture {
protected:
    // The hook counts calls, so a test can tell how many times selecting a set refreshed the
    // parameter info.
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_ParBar.showInfoParameters = [this] { ++infoRefreshes; };
    }
    int infoRefreshes = 0;
};

TEST_F(ParBar, ButtonsCarryTheSetNamesAndTooltips)
{
    // Captions come from the names of the ten presets held in g_Processor; with the fixture's
    // state no button is marked.
    g_ParBar.FirstInitialUpdate();
    const char* names[10] = {"镉", "铅", "钼", "钨", "钨钼", "蒽醌", "-07", "-08", "-09", "-10"};
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(g_ParBar.Caption(k), names[k]);
        EXPECT_EQ(g_ParBar.Selected(k), 0);
    }
    // The tooltip puts each field of the set on its own line, with method and work mode shown by
    // their table entries.
    EXPECT_EQ(g_ParBar.Tooltip(1),
              "名称：铅\n量程：10 \n原点电位：-320  mV\n扫描电压：500 mV\n扫描速率：250 mV\n"
              "测试方法：1:阴极化\n工作模式：导数I I'\n静汞时间：5秒");
    // Out-of-table method and work mode (a damaged file) show no name.
    g_Processor.m_Presets[2].method = 9;
    // -1 falls below the work-mode table just as 9 lies past the method table.
    g_Processor.m_Presets[2].workMode = -1;
    g_Processor.m_Presets[2].name = "新";
    // refreshParBar rebuilds the captions and tooltips from the presets as they are now.
    g_ModelHooks.refreshParBar();
    EXPECT_EQ(g_ParBar.Caption(2), "新");
    // An out-of-table method or mode keeps its label but leaves the text after it empty.
    EXPECT_NE(g_ParBar.Tooltip(2).find("测试方法：\n工作模式：\n"), std::string::npos);
}

TEST_F(ParBar, PressingAButtonMakesItsSetLiveMarksItAndSendsIt)
{
    InstrumentLine line;
    g_ParBar.FirstInitialUpdate();
    // Sent() is called once to discard earlier traffic; each later call returns only what was sent
    // since the previous one.
    line.Sent();
    g_Processor.m_State = 0;
    // State 0 is one of the two states in which a press applies.
    g_ParBar.SelectParamSet(4);
    // The live set becomes a full copy of preset 4, name included.
    EXPECT_EQ(g_Processor.m_Live, g_Processor.m_Presets[4]);
    EXPECT_EQ(g_Processor.m_Live.name, "钨钼");
    // Exactly one button is marked, the one pressed.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(g_ParBar.Selected(k), k == 4 ? 1 : 0);
    EXPECT_EQ(infoRefreshes, 1);
    const auto sent = line.Sent();
    EXPECT_FALSE(sent.empty());
    // The bytes sent are exactly the download of the live set, and nothing else.
    EXPECT_EQ(sent, line.DownloadBytes());
    // For this set, element 0's stored range and the range control's text both come out as 7.
    EXPECT_EQ(line.control->RangeText(), "7");
    EXPECT_EQ(g_Processor.m_ElementRange[0], 7);

    // State 3 applies like state 0; states 1 and 2 change nothing and send nothing.
    g_Processor.m_State = 3;
    // In state 3 the press goes through: set 0 becomes live and a download is sent.
    g_ParBar.SelectParamSet(0);
    EXPECT_EQ(g_Processor.m_Live.name, "镉");
    EXPECT_FALSE(line.Sent().empty());
    // In states 1 and 2 a press for set 1 leaves set 0 live, keeps the selection on 0 and sends
    // nothing.
    for (int state : {1, 2}) {
        g_Processor.m_State = state;
        g_ParBar.SelectParamSet(1);
        EXPECT_EQ(g_Processor.m_Live.name, "镉");
        EXPECT_EQ(g_ParBar.SelectedIndex(), 0);
        EXPECT_TRUE(line.Sent().empty());
    }
    g_Processor.m_State = 0;
    // Indices -1 and 10 lie outside 0..9 and are ignored even in state 0.
    for (int k : {-1, 10}) {
        g_ParBar.SelectParamSet(k);
        EXPECT_EQ(g_ParBar.SelectedIndex(), 0);
        EXPECT_EQ(g_Processor.m_Live.name, "镉");
    }
    // Only the two presses that applied refreshed the info: set 4 and set 0.
    EXPECT_EQ(infoRefreshes, 2);
}

// While the settings hook reports the dialog open, selecting a set calls settingsRefreshAll once
// and sends no download.
TEST_F(ParBar, OpenSettingsDialogRefreshesInsteadOfDownloading)
{
    InstrumentLine line;
    int refreshed = 0;
    g_InstrumentHooks.settingsOpen = [] { return true; };
    g_InstrumentHooks.settingsRefreshAll = [&] { ++refreshed; };
    line.Sent();
    g_ParBar.SelectParamSet(3);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(line.Sent().empty());
}

TEST_F(ParBar, RestoreFlagKeepsTheCurrentElementsRangeOnce)
{
    // The current element's stored range (m_ElementRange[1] = 7) is what the restore flag keeps.
    g_Processor.m_Current = ElementSlot{1, "铅", 1};
    g_Processor.m_ElementRange[1] = 7;
    g_Frame.m_bRestoreElementRange = 1;
    // With the flag set, the first selection keeps 7 instead of set 1's range 10 and clears the
    // flag.
    g_ParBar.SelectParamSet(1);  // set range 10
    EXPECT_EQ(g_Processor.m_Live.range, 7);
    EXPECT_EQ(g_Frame.m_bRestoreElementRange, 0);
    // With the flag now 0, the same selection takes the set's own range 10.
    g_ParBar.SelectParamSet(1);
    EXPECT_EQ(g_Processor.m_Live.range, 10);
}

// With m_AutoSeries set, the first FirstInitialUpdate marks the button named by m_ElementPreset[0]
// and copies each element's preset range into m_ElementRange; only that first call returns true.
TEST_F(ParBar, FirstInitialUpdateSelectsAndTakesRangesOnce)
{
    g_Processor.m_AutoSeries = 1;
    g_Processor.m_Current = ElementSlot{1, "-", 0};
    g_Processor.m_ElementPreset[0] = 1;
    g_Processor.m_ElementPreset[1] = 6;
    g_Processor.m_Presets[6].range = 24;
    EXPECT_TRUE(g_ParBar.FirstInitialUpdate());
    EXPECT_TRUE(g_ParBar.Ready());
    EXPECT_EQ(g_ParBar.SelectedIndex(), 1);
    // Preset 1 has range 10, and element 0 takes it unchanged.
    EXPECT_EQ(g_Processor.m_ElementRange[0], 10);
    EXPECT_EQ(g_Processor.m_ElementRange[1], 1);  // range 24 cannot be held
    // Later updates do nothing.
    g_ParBar.SelectParamSet(3);
    // The second call returns false and leaves the selection made by SelectParamSet(3) alone.
    EXPECT_FALSE(g_ParBar.FirstInitialUpdate());
    EXPECT_EQ(g_ParBar.SelectedIndex(), 3);
    // A slot outside the user sets selects nothing and takes no range.
    g_ParBar.Reset();
    // Slot 10 is past the ten user sets, so nothing is selected (-1) and element 0's range stays
    // 0.
    g_Processor.m_ElementPreset[0] = 10;
    g_Processor.m_ElementRange[0] = 0;
    g_ParBar.FirstInitialUpdate();
    EXPECT_EQ(g_ParBar.SelectedIndex(), -1);
    EXPECT_EQ(g_Processor.m_ElementRange[0], 0);
}

// ---------------------------------------------------------------------------------------

class Balloon : public ::testing::Test {
protected:
    // With the manual service installed, time moves only through timers.Advance; the hooks record
    // each show with its text and point and count the hides.
    void SetUp() override
    {
        SetTimers(&timers);
        tip.cursorPos = [this] { return cursor; };
        tip.showWindow = [this](const std::string& text, BalloonPoint at) {
            shows.push_back({text, at});
        };
        tip.hideWindow = [this] { ++hides; };
        tip.AddTool(&toolA, "first");
        // A second AddTool for the same pointer replaces the first text.
        tip.AddTool(&toolA, "A");
        tip.AddTool(&toolB, "B");
    }
    void TearDown() override
    {
        // The tip is destroyed while the manual service is still installed; only then is the
        // service removed.
        tip.Destroy();
        SetTimers(nullptr);
    }
    // The cursor is set before the relay, since the tip reads the position through cursorPos when
    // it shows.
    void MoveTo(int x, int y, const void* tool)
    {
        cursor = {x, y};
        tip.RelayMouseMove(tool);
    }
    ManualTimerService timers;
    BalloonTipLogic tip;
    BalloonPoint cursor;
    int toolA = 0, toolB = 0, other = 0;
    std::vector<std::pair<std::string, BalloonPoint>> shows;
    int hides = 0;
};

// For 100 by 36 the body is 124 by 56 (24 and 20 added); 25 more below it hold the tail, making
// the height 81.
TEST_F(Balloon, ShapePutsTheTailTipOnTheDisplayPoint)
{
    const BalloonShape s = MakeBalloonShape(100, 36);
    EXPECT_EQ(s.W, 124);
    EXPECT_EQ(s.H, 56);
    EXPECT_EQ(s.width, 124);
    EXPECT_EQ(s.height, 81);
    // Tail corners, body 124 by 56: (W-12, H-10), (W-12, H+15) and (W-37, H-10).
    EXPECT_EQ(s.tail[0], (BalloonPoint{112, 46}));
    EXPECT_EQ(s.tail[1], (BalloonPoint{112, 71}));
    EXPECT_EQ(s.tail[2], (BalloonPoint{87, 46}));
    const BalloonPoint at{500, 300};
    // BalloonOrigin offsets the shape so that its tip point lands exactly on the given display
    // point.
    const BalloonPoint o = BalloonOrigin(s, at);
    EXPECT_EQ(o.x + s.tip().x, at.x);
    EXPECT_EQ(o.y + s.tip().y, at.y);
}

TEST_F(Balloon, ShownHalfASecondAfterTheCursorRestsOnATool)
{
    MoveTo(10, 10, &toolA);
    // After 300 ms a second move on the same tool restarts the 500 ms delay.
    timers.Advance(300);
    MoveTo(12, 10, &toolA);  // still moving: the delay starts again
    // 499 ms after the last move nothing has shown; one more millisecond brings the show.
    timers.Advance(499);
    EXPECT_TRUE(shows.empty());
    timers.Advance(1);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].first, "A");  // the second registration holds
    // The balloon shows at the cursor position read at show time, not at the first move.
    EXPECT_EQ(shows[0].second, (BalloonPoint{12, 10}));
    EXPECT_TRUE(tip.Visible());
    // Resting: the hide check keeps it.
    timers.Advance(1000);
    EXPECT_TRUE(tip.Visible());
    // The cursor leaves the owner (no more moves relayed): hidden at the next check.
    cursor = {400, 400};
    // The cursor is moved without a relay; within 100 ms the periodic check reads it through
    // cursorPos and hides the balloon.
    timers.Advance(100);
    EXPECT_FALSE(tip.Visible());
}

// A button press hides the balloon at once, and so does a relayed move onto a pointer that was
// never registered.
TEST_F(Balloon, MovingOffTheToolsOrPressingAButtonHides)
{
    MoveTo(10, 10, &toolB);
    timers.Advance(500);
    ASSERT_TRUE(tip.Visible());
    EXPECT_EQ(shows.back().first, "B");
    tip.RelayButtonDown();
    EXPECT_FALSE(tip.Visible());
    timers.Advance(1000);
    EXPECT_FALSE(tip.Visible());  // stays hidden while the cursor does not move
    MoveTo(20, 20, &toolA);
    timers.Advance(500);
    EXPECT_TRUE(tip.Visible());
    // other was never added with AddTool, so moving onto it hides without waiting.
    MoveTo(30, 30, &other);
    EXPECT_FALSE(tip.Visible());
    // A pending show is dropped with the hide.
    MoveTo(40, 40, &toolA);
    tip.RelayButtonDown();
    // The show count is taken before time passes: the press cancelled the pending show, so none is
    // added.
    const size_t n = shows.size();
    timers.Advance(1000);
    EXPECT_EQ(shows.size(), n);
}

// A move within the tool leaves the balloon where it is until 500 ms after that move, then shows
// it again at the new point.
TEST_F(Balloon, MovingWithinAToolMovesTheBalloonAfterTheDelay)
{
    MoveTo(10, 10, &toolA);
    timers.Advance(500);
    MoveTo(15, 10, &toolA);
    timers.Advance(300);
    EXPECT_TRUE(tip.Visible());
    EXPECT_EQ(shows.size(), 1u);
    timers.Advance(200);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[1].second, (BalloonPoint{15, 10}));
}

}  // namespace

// Settings dialog (steps, texts, what is sent) and the faces of the control pane, the settings
// dialog and the search window.
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>

#include "control_fixture.h"
#include "instrument/settings.h"
#include "instrument/ui/control_pane.h"
#include "instrument/ui/search_window.h"
#include "instrument/ui/settings_dialog.h"

namespace {

// The table drives StepSettingValue row by row: rows 0 and 1 wrap at their ends (23 up gives 1,
// -3904 down gives 3904), and Ctrl takes a larger step (-480 up is -448 without Ctrl and -160 with
// it). A value the row's steps cannot reach, such as 25 down on row 5 or 9 down on row 7, is left
// as it is and the call returns false.
TEST(SettingsSteps, WrapAroundAndStayWhenOutside)
{
    // before is written through SettingField, up and ctrl are passed to StepSettingValue, and
    // after and changed are the expected field and return value.
    struct Case {
        int row, before;
        bool up, ctrl;
        int after;
        bool changed;
    } cases[] = {
        {0, 23, true, false, 1, true},       {0, 1, false, false, 23, true},
        {1, -3904, false, false, 3904, true}, {1, 3840, true, true, -3904, true},
        {1, -480, true, false, -448, true},  {1, -480, true, true, -160, true},
        {1, -460, true, false, -428, true},  // not snapped to the 32 mV grid
        {2, -127, false, false, 127, true},  {3, 1000, true, false, 50, true},
        {3, 50, false, false, 1000, true},   {4, 250, true, true, 300, true},
        {5, 2, false, false, 20, true},      {5, 25, true, false, 2, true},
        {5, 25, false, false, 25, false},    {6, 3, true, false, 0, true},
        {7, 0, false, false, 2, true},       {7, 9, false, false, 9, false},
    };
    // Each case starts from a fresh ParamSet, so a step cannot carry over into the next case.
    for (const Case& c : cases) {
        ParamSet p;
        *SettingField(p, c.row) = c.before;
        EXPECT_EQ(StepSettingValue(p, c.row, c.up, c.ctrl), c.changed) << c.row << " " << c.before;
        EXPECT_EQ(*SettingField(p, c.row), c.after) << c.row << " " << c.before;
    }
    ParamSet p;
    // Rows run 0 to 7: row 8 has no field, and a negative row steps nothing.
    EXPECT_EQ(SettingField(p, 8), nullptr);
    EXPECT_FALSE(StepSettingValue(p, -1, true, false));
}

TEST(SettingsSteps, ValueTexts)
{
    // The expected texts carry units only on the voltage, rate and time rows.
    const ParamSet p{-480, 5, -3, 2, 1, 1000, 250, 5, "-"};
    const char* expect[8] = {"5", "-480 (mV)", "-3", "1000 (mV)", "250 (mV/s)", "5 (s)",
                             "3:阴极溶出", "导数I'"};
    for (int row = 0; row < 8; ++row) EXPECT_EQ(SettingValueText(p, row), expect[row]) << row;
    ParamSet bad = p;
    bad.method = 7;  // from a damaged file: no text, no read outside the table
    EXPECT_EQ(SettingValueText(bad, 6), "");
}

// Gives the widget tests a QApplication, the control fixture and a started panel, and renders
// widgets offscreen to read their pixels.
class Faces : public ControlFixture {
protected:
    void SetUp() override
    {
        // Only one QApplication may exist per process, so one is made only if none is running, and
        // then app stays null.
        if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
        ControlFixture::SetUp();
        StartPanel();
    }
    void TearDown() override
    {
        ControlFixture::TearDown();
        // The application is released only after the fixture's own teardown has run.
        app.reset();
    }
    static QColor Pixel(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

    // QApplication keeps a reference to argc and uses argv, so both are members that live as long
    // as app.
    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
};

}  // namespace

// Opening while idle sends every group's frames, built from the live parameters and the derivative
// setting, in group order 0 to 7.
TEST_F(Faces, OpeningTheSettingsWhileIdleShowsAndSendsAllRows)
{
    CSettingsDialog d;
    d.Create();
    EXPECT_TRUE(d.HasWindow());
    EXPECT_EQ(d.windowTitle().toStdString(), "设置");
    Bytes expect;
    for (int g = 0; g < 8; ++g)
        for (const Frame& f : SettingGroupFrames(g, g_Processor.m_Live, g_Processor.m_Derivative))
            expect.insert(expect.end(), f.begin(), f.end());
    EXPECT_EQ(Sent(), expect);
    // Each frame is five bytes, and the first one is group 0 carrying the range of 5.
    EXPECT_EQ(Bytes(expect.begin(), expect.begin() + 5), F(0x00, 0x05));  // group 0 first
    EXPECT_EQ(d.ValueLabel(1)->text().toStdString(), "-480 (mV)");
    EXPECT_EQ(d.ValueLabel(6)->text().toStdString(), "1:阴极化");
    EXPECT_EQ(d.CaptionLabel(5)->text().toStdString(), "间隔时间：");
    EXPECT_EQ(d.ValueLabel(6)->palette().color(QPalette::Window), QColor(0, 0, 255));
    EXPECT_EQ(d.ValueLabel(7)->palette().color(QPalette::Window), QColor(38, 118, 82));
    EXPECT_EQ(d.ValueLabel(0)->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    EXPECT_EQ(Pixel(d, 3, 3), CSettingsDialog::kFaceColor);

    // Enter, Esc and the close box leave it open.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&d, &esc);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&d, &enter);
    d.close();
    // None of the three events destroys the dialog window.
    EXPECT_TRUE(d.HasWindow());
}

TEST_F(Faces, ArrowStepsShowAndSendTheirRowOnlyWhileIdle)
{
    int redraws = 0;
    g_InstrumentHooks.redrawCurves = [&] { ++redraws; };
    CSettingsDialog d;
    d.Create();
    // Drains the frames sent by Create, so the next checks see only what the click sent.
    Sent();
    g_Processor.m_Live.scanVoltage = 50;
    redraws = 0;
    // Down on row 3 at 50 wraps to 1000, as in the step table, and redraws the curves once.
    d.DownButton(3)->click();
    EXPECT_EQ(g_Processor.m_Live.scanVoltage, 1000);
    EXPECT_EQ(d.ValueLabel(3)->text().toStdString(), "1000 (mV)");
    EXPECT_EQ(redraws, 1);
    // Group 3: scan rate, timing pair, origin with V/5 = 200.
    EXPECT_EQ(Sent(), Cat({F(0x0F, 0x04), F(0x0B, 0xC1), F(0x0C, 0x7F), F(0x02, 0x8F, 200)}));

    d.UpButton(0)->click();
    // An arrow sends only its own group, and the control pane's range text follows the new value.
    EXPECT_EQ(Sent(), F(0x00, 0x06));
    EXPECT_EQ(control->RangeText(), "6");

    // During a run the dialog shows the values but ignores the arrows.
    RunAcked();
    // Every arrow on every row is clicked once the run is acknowledged, and none of them changes a
    // value or sends a frame.
    for (int row = 0; row < 8; ++row) {
        d.UpButton(row)->click();
        d.DownButton(row)->click();
    }
    EXPECT_EQ(g_Processor.m_Live.range, 6);
    EXPECT_EQ(g_Processor.m_Live.scanVoltage, 1000);
    EXPECT_TRUE(Sent().empty());
    // Refreshed during a run (a set chosen in the bar): shown, not sent.
    d.Model().RefreshAllSettings();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Faces, SettingsButtonOpensAndClosesTheFramesDialog)
{
    g_InstrumentHooks.toggleSettings = ToggleSettingsDialog;
    control->OnSettings();
    CSettingsDialog* first = CurrentSettingsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->HasWindow());
    // 22 frames of five bytes, the same full send as opening the dialog while idle.
    EXPECT_EQ(Sent().size(), 22u * 5);
    // The range buttons of the pane redisplay the open dialog's range row.
    control->OnRangeUp();
    EXPECT_EQ(first->ValueLabel(0)->text().toStdString(), "6");
    EXPECT_EQ(Sent(), F(0x00, 0x06));
    // A second press closes the window and clears settingsOpen, a third opens a dialog again, and
    // the fourth closes it before it is deleted.
    control->OnSettings();
    EXPECT_FALSE(first->HasWindow());
    EXPECT_FALSE(g_InstrumentHooks.settingsOpen);
    control->OnSettings();
    EXPECT_TRUE(CurrentSettingsDialog()->HasWindow());
    control->OnSettings();
    DeleteSettingsDialog();
}

TEST_F(Faces, ControlPaneFollowsTheState)
{
    CControlPane pane(*control);
    pane.resize(800, 60);
    EXPECT_EQ(pane.RangeLabel()->text().toStdString(), "5");
    EXPECT_EQ(pane.RangeLabel()->palette().color(QPalette::Window), QColor(0, 0, 0));
    const QImage img = pane.grab().toImage();
    // The pane is 800 wide, and its lower strip changes colour between x = 399 and x = 400.
    EXPECT_EQ(img.pixelColor(10, 55), CControlPane::kLeftColor);  // below the buttons
    EXPECT_EQ(img.pixelColor(399, 55), CControlPane::kLeftColor);
    EXPECT_EQ(img.pixelColor(400, 55), CControlPane::kRightColor);
    EXPECT_EQ(img.pixelColor(790, 55), CControlPane::kRightColor);

    auto enabled = [&](int id) { return pane.Button(id)->isEnabled(); };
    EXPECT_TRUE(enabled(kBtnRun));
    EXPECT_FALSE(enabled(kBtnStop));
    pane.Button(kBtnRun)->click();
    // Run sends two frames, but the buttons change only when the acknowledgement arrives.
    EXPECT_EQ(Sent(), Cat({F(0x54, 0x9F), F(0x06, 0x78)}));
    EXPECT_TRUE(enabled(kBtnRun));  // unchanged until the acknowledgement
    Ack();
    EXPECT_FALSE(enabled(kBtnRun));
    EXPECT_TRUE(enabled(kBtnStop));
    pane.Button(kBtnRecord)->click();
    EXPECT_FALSE(enabled(kBtnRecord));
    pane.Button(kBtnUp)->click();
    // One click on Up disables both arrows, and they come back after 200 ms on the test timers.
    EXPECT_FALSE(enabled(kBtnUp));
    EXPECT_FALSE(enabled(kBtnDown));
    timers.Advance(200);
    EXPECT_TRUE(enabled(kBtnUp));
    // A disabled face is grey, an enabled one keeps its colour.
    auto* stop = static_cast<FaceButton*>(pane.Button(kBtnStop));
    auto* run = static_cast<FaceButton*>(pane.Button(kBtnRun));
    EXPECT_NE(stop->FaceColor(), QColor(150, 150, 150));
    EXPECT_EQ(run->FaceColor(), QColor(150, 150, 150));
    EXPECT_EQ(run->grab().toImage().pixelColor(5, 5), QColor(150, 150, 150));
}

TEST_F(Faces, SearchWindowClosesItselfWhenTheSearchEnds)
{
    // With no serial ports listed and no port open, the search fails: after 1000 ms of test time
    // the window hides itself, its result is Rejected, and two messages appear in this order.
    SetSerialPortListForTest({});
    g_Port = 0;
    CSearchWindow w;
    EXPECT_EQ(w.TextLabel()->text().toStdString(), kSearchText);
    w.show();
    EXPECT_TRUE(w.isVisible());
    timers.Advance(1000);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{kMsgNoPort, kMsgNotFound}));
}

// The launchers' windows, headless: the question box's geometry and painted face, its
// answers with their effect on the state files and the restart, the splash's order of
// stop, timer and early close, the about box.
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include "launchers/processes.h"
#include "launchers/quorvin/about_quorvin.h"
#include "launchers/quorvin/quorvin_app.h"
#include "launchers/quorvin/reset_prompt.h"
#include "launchers/sabrel/sabrel_app.h"
#include "launchers/ui/splash_dialog.h"
#include "tests/results/modal_driver.h"
#include "platform/canvas.h"
#include "process_fixture.h"

namespace {

// A thin wrapper over qRgb so the colour table below stays short.
QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }

// A key pressed on a window, as the keyboard delivers it.
void KeyClick(QWidget* w, int key)
{
    // sendEvent delivers each event synchronously, so the window has handled the key before
    // KeyClick returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

}  // namespace

TEST(ResetPrompt, IsABare400By200BoxCentredWithButtonsAtAQuarterAndThreeQuarters)
{
    CResetPromptDialog d;
    d.show();
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(d.size(), QSize(400, 200));
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    // The box is centred on the primary screen. For example, on a 1024×768 screen it sits at (312,
    // 284).
    EXPECT_EQ(d.pos(), QPoint(desk.x() + (desk.width() - 400) / 2,
                              desk.y() + (desk.height() - 200) / 2));
    const int W = d.width(), H = d.height();
    struct Button {
        QPushButton* b;
        int centre;
        const char* text;
    };
    // Button centres are at W/4 and 3W/4, that is 100 and 300 in a 400-wide box.
    for (const Button& c : {Button{d.OkButton(), W / 4, "确定"}, Button{d.CancelButton(), 3 * W / 4, "取消"}}) {
        const QRect g = c.b->geometry();
        EXPECT_EQ(c.b->text(), QString::fromUtf8(c.text));
        // Each button is centred on its mark. A 76-wide OK button, for example, starts at x = 100
        // − 38 = 62.
        EXPECT_EQ(g.x(), c.centre - g.width() / 2) << c.text;
        // Each button's bottom edge sits 15 pixels above the box's lower edge.
        EXPECT_EQ(g.y(), H - g.height() - 15) << c.text;
        EXPECT_TRUE(QRect(0, 0, W, H).contains(g)) << c.text;
        EXPECT_EQ(c.b->font(), g_PromptFont) << c.text;
    }
    // OK is the default button, which is why Enter answers OK in the flow test.
    EXPECT_TRUE(d.OkButton()->isDefault());
    EXPECT_FALSE(d.CancelButton()->isDefault());
}

TEST(ResetPrompt, FaceIsWhiteWithThreeFramesAndTheRedQuestionInItsRectangle)
{
    const int W = 400, H = 200;
    // The face is painted off-screen with the same font and question text that the dialog uses.
    const QImage img = PaintPromptFace(W, H, g_PromptFont, ResetQuestionText());
    const QRgb black = Rgb(0, 0, 0), grey = Rgb(128, 128, 128), silver = Rgb(192, 192, 192),
               white = Rgb(255, 255, 255);
    // Pens three pixels wide centred on the lines; each frame covers the outer half of the
    // one drawn before it.
    struct Px {
        int x, y;
        QRgb c;
    };
    // On the top and left edges the outermost pixel is black, then grey up to 3, silver from 4 to
    // 6 and white from 7. On the right and bottom edges the last pixel is grey. Points 10 pixels
    // inside are white.
    const Px pixels[] = {
        {W / 2, 0, black},   {W / 2, 1, grey},    {W / 2, 3, grey},      {W / 2, 4, silver},
        {W / 2, 6, silver},  {W / 2, 7, white},   {0, H / 2, black},     {1, H / 2, grey},
        {4, H / 2, silver},  {7, H / 2, white},   {W - 1, H / 2, grey},  {W - 3, H / 2, grey},
        {W - 4, H / 2, silver}, {W - 6, H / 2, silver}, {W - 7, H / 2, white}, {W / 2, H - 1, grey}, {W / 2, H - 6, silver},
        {W / 2, H - 7, white}, {0, 0, black},     {10, H - 10, white},   {W - 10, 10, white},
    };
    // The mask drops alpha, so only RGB is compared.
    for (const Px& p : pixels)
        EXPECT_EQ(img.pixel(p.x, p.y) & 0xFFFFFF, p.c & 0xFFFFFF) << p.x << "," << p.y;

    // Red only inside (W/20, H/8)-(19W/20, 3H/4), and in each of the five lines.
    const QRect textRect(QPoint(W / 20, H / 8), QPoint(19 * W / 20 - 1, 3 * H / 4 - 1));
    const int lineH = QFontMetrics(g_PromptFont).height();
    std::vector<int> redInLine(6, 0);
    int redOutside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if ((img.pixel(x, y) & 0xFFFFFF) != (Rgb(255, 0, 0) & 0xFFFFFF)) continue;
            if (!textRect.contains(x, y)) {
                ++redOutside;
                continue;
            }
            // The line index counts rows from H/8 in steps of the font height and is clamped to 5,
            // so red below the fifth line falls in bucket 5, which must stay empty. With lineH 20,
            // for example, y = 85 gives (85 − 25) / 20 = 3.
            redInLine[std::min(5, (y - H / 8) / lineH)]++;
        }
    EXPECT_EQ(redOutside, 0);
    for (int l = 0; l < 5; ++l) EXPECT_GT(redInLine[l], 0) << "line " << l;
    EXPECT_EQ(redInLine[5], 0);
}

TEST(ResetPrompt, TheShownBoxPaintsTheFace)
{
    // The dialog paints g_PromptText, so the global must hold the question before the box is
    // built.
    g_PromptText = ResetQuestionText();
    CResetPromptDialog d;
    d.show();
    const QImage shot = d.grab().toImage();
    const QImage face = PaintPromptFace(d.width(), d.height(), g_PromptFont, g_PromptText);
    // Everywhere outside the buttons the window shows the face.
    int differ = 0;
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            const QPoint p(x, y);
            // Button pixels are skipped: the buttons cover the face there.
            if (d.OkButton()->geometry().contains(p) || d.CancelButton()->geometry().contains(p))
                continue;
            if ((shot.pixel(p) & 0xFFFFFF) != (face.pixel(p) & 0xFFFFFF)) ++differ;
        }
    EXPECT_EQ(differ, 0);
}

namespace {

class QuorvinFlow : public ProcessFixture {
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        bin = MakeDir("bin");
        work = MakeDir("work");
        log = dir + "/started.txt";
        setenv("STANDIN_LOG", log.c_str(), 1);
        saved = fs::current_path();
        // The process works inside work for the test and returns to the saved folder in TearDown,
        // before the base class removes the test's folder.
        fs::current_path(work);
    }
    void TearDown() override
    {
        fs::current_path(saved);
        unsetenv("STANDIN_LOG");
        ProcessFixture::TearDown();
    }
    void PutStateFiles()
    {
        // Each reset file holds its own name. tmp-bk.vr and data.vr are not reset files and must
        // come through untouched.
        for (const auto& f : ResetFileNames()) WriteText(work + "/" + f, f);
        WriteText(work + "/tmp-bk.vr", "backup");
        WriteText(work + "/data.vr", "data");
    }
    // Runs the question with an answer given by act; the pid started.
    pid_t Answer(std::function<void(CResetPromptDialog&)> act)
    {
        // The driver is armed first, because ResetAndRestart runs the question modally and returns
        // only after it is answered.
        ModalDriver driver;
        driver.WhenShown<CResetPromptDialog>(std::move(act));
        QWidget parent;
        return ResetAndRestart(&parent, bin, WorkingDirectory());
    }
    std::string bin, work, log;
    fs::path saved;
};

}  // namespace

TEST_F(QuorvinFlow, OkRemovesTheFourFilesCancelAndEscapeNoneAndEachStartsVaroHere)
{
    CopyProgram(LAUNCHER_STANDIN, bin + "/varo");
    struct Case {
        const char* label;
        std::function<void(CResetPromptDialog&)> act;
        bool reset;
    };
    const Case cases[] = {
        {"OK", [](CResetPromptDialog& d) { d.OkButton()->click(); }, true},
        {"Enter", [](CResetPromptDialog& d) { KeyClick(&d, Qt::Key_Return); }, true},
        {"Cancel", [](CResetPromptDialog& d) { d.CancelButton()->click(); }, false},
        {"Escape", [](CResetPromptDialog& d) { KeyClick(&d, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        PutStateFiles();
        fs::remove(log);
        const pid_t pid = Answer(c.act);
        ASSERT_GT(pid, 0) << c.label;
        // The pid is registered so TearDown kills it if it hangs. WaitChild removes it once it has
        // ended.
        children.push_back(pid);
        const int status = WaitChild(pid, 10000);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.label;
        for (const auto& f : ResetFileNames())
            EXPECT_EQ(fs::exists(work + "/" + f), !c.reset) << c.label << ": " << f;
        EXPECT_EQ(ReadAll(work + "/tmp-bk.vr"), "backup") << c.label;
        EXPECT_EQ(ReadAll(work + "/data.vr"), "data") << c.label;
        const auto lines = Lines(ReadAll(log));
        ASSERT_EQ(lines.size(), 5u) << c.label;
        EXPECT_EQ(lines[1], work) << c.label;
        EXPECT_EQ(lines[2], "1") << c.label;
        EXPECT_EQ(lines[3], bin + "/varo") << c.label;
    }
}

TEST_F(QuorvinFlow, TheSplashsTickAsksResetsAndStartsVaroAfterTheStop)
{
    CopyProgram(LAUNCHER_STANDIN, bin + "/varo");
    PutStateFiles();
    CSplashDialog splash(QuorvinSplashLayout());
    SetUpQuorvinSplash(splash, bin, work);
    bool stopped = false;
    splash.stopVaro = [&] { stopped = true; };
    // tick reposts itself every 5 ms until the splash has armed its timer. It then arms the driver
    // and calls OnTimer directly instead of waiting for the real timer.
    std::function<void()> tick = [&] {
        if (!splash.TimerRunning()) {
            QTimer::singleShot(5, tick);
            return;
        }
        ModalDriver driver;
        driver.WhenShown<CResetPromptDialog>([&](CResetPromptDialog& d) {
            // The splash is hidden while the question shows, and it owns the question.
            EXPECT_FALSE(splash.isVisible());
            EXPECT_EQ(d.parentWidget(), &splash);
            d.OkButton()->click();
        });
        splash.OnTimer(CSplashDialog::kTimerId);
    };
    QTimer::singleShot(0, tick);
    splash.exec();
    EXPECT_TRUE(stopped);
    for (const auto& f : ResetFileNames()) EXPECT_FALSE(fs::exists(work + "/" + f)) << f;
    EXPECT_EQ(ReadAll(work + "/tmp-bk.vr"), "backup");
    // The restart is a separate process, so its log may appear only after exec returns.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(log); }, 10000));
    const auto lines = Lines(ReadAll(log));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], bin + "/varo");
}

TEST_F(QuorvinFlow, WithoutVaroBesideTheLauncherNothingStartsAndNothingIsShown)
{
    // No varo is copied into bin here, so ResetAndRestart must return −1.
    PutStateFiles();
    const pid_t pid = Answer([](CResetPromptDialog& d) { d.OkButton()->click(); });
    EXPECT_EQ(pid, -1);
    EXPECT_FALSE(fs::exists(work + "/modepos"));
    EXPECT_FALSE(fs::exists(log));
    // No modal or visible top-level window may remain: the question was never shown.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

namespace {

// Runs a splash modally; act runs once it is up and Varo was stopped.
struct SplashRun {
    std::vector<std::string> events;
    int result = -1;
    // Set only once the poll has seen the timer armed, which proves stop came first.
    bool timerWasRunning = false;
    bool timerRunningAfter = true;
};

SplashRun RunSplash(const SplashLayout& layout, std::function<void(CSplashDialog&, SplashRun&)> act)
{
    SplashRun run;
    CSplashDialog splash(layout);
    // The stop logs whether the timer was already armed. "stop" before "tick" in the events
    // therefore shows that Varo is stopped before the timer starts.
    splash.stopVaro = [&] { run.events.push_back(splash.TimerRunning() ? "stop after timer" : "stop"); };
    // The tick logs itself and rejects the splash, which ends exec.
    splash.onTimer = [&](CSplashDialog& s) {
        run.events.push_back(s.TimerRunning() ? "tick, timer running" : "tick");
        s.reject();
    };
    ModalDriver driver;
    // The poll waits until the timer runs, so act always finds the splash up and Varo stopped.
    std::function<void()> poll = [&] {
        if (splash.TimerRunning()) {
            run.timerWasRunning = true;
            act(splash, run);
        } else {
            QTimer::singleShot(5, poll);
        }
    };
    QTimer::singleShot(0, poll);
    run.result = splash.exec();
    run.timerRunningAfter = splash.TimerRunning();
    return run;
}

}  // namespace

TEST(Splash, StopsVaroThenArmsTheTimerWhoseTickRunsOnce)
{
    const SplashRun run = RunSplash(QuorvinSplashLayout(), [](CSplashDialog& s, SplashRun&) {
        s.OnTimer(CSplashDialog::kTimerId);
        // Only one "tick" may appear in the events.
        s.OnTimer(CSplashDialog::kTimerId);  // a late second tick does nothing
    });
    EXPECT_TRUE(run.timerWasRunning);
    EXPECT_EQ(run.events, (std::vector<std::string>{"stop", "tick"}));
    EXPECT_FALSE(run.timerRunningAfter);
}

TEST(Splash, ClosedBeforeTheTickEndsWithoutTheTick)
{
    struct Case {
        const char* label;
        std::function<void(CSplashDialog&)> close;
    };
    // Each of these closes the splash before the tick, so the events hold the stop alone.
    const Case cases[] = {
        {"Escape", [](CSplashDialog& s) { KeyClick(&s, Qt::Key_Escape); }},
        {"Enter", [](CSplashDialog& s) { KeyClick(&s, Qt::Key_Return); }},
        {"close box", [](CSplashDialog& s) { s.close(); }},
    };
    for (const Case& c : cases) {
        const SplashRun run = RunSplash(SabrelSplashLayout(), [&](CSplashDialog& s, SplashRun&) { c.close(s); });
        EXPECT_EQ(run.events, std::vector<std::string>{"stop"}) << c.label;
        EXPECT_FALSE(run.timerRunningAfter) << c.label;
    }
}

TEST(Splash, CaptionTextAndWindowMenuOfEachLauncher)
{
    struct Case {
        SplashLayout layout;
        const char* caption;
        bool about;
    };
    for (const Case& c : {Case{QuorvinSplashLayout(), "Quorvin", true}, Case{SabrelSplashLayout(), "Sabrel", false}}) {
        CSplashDialog s(c.layout);
        EXPECT_EQ(s.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(s.TextLabel()->text(), QStringLiteral("正在引导程序"));
        // The text fits inside the client area.
        EXPECT_TRUE(s.rect().contains(s.TextLabel()->geometry())) << c.caption;
        // The label must be at least as wide as its text in the splash's font, so the text is not
        // clipped.
        EXPECT_GE(s.TextLabel()->width(), QFontMetrics(s.font()).horizontalAdvance(s.TextLabel()->text()))
            << c.caption;
        // Only Quorvin's splash has a window menu, holding a separator and then the about entry.
        ASSERT_EQ(s.WindowMenu() != nullptr, c.about) << c.caption;
        if (c.about) {
            const auto actions = s.WindowMenu()->actions();
            ASSERT_EQ(actions.size(), 2);
            EXPECT_TRUE(actions[0]->isSeparator());
            EXPECT_EQ(actions[1]->text(), QStringLiteral("关于 Quorvin(&A)..."));
        }
    }
}

// Dialog 102 and Quorvin's about box have a caption, a system menu and a modal frame: close
// box, no minimise or maximise. The window type follows the window manager running when the
// box is shown (none here: a plain dialog).
TEST(Splash, CaptionAndWindowMenuOnlyNoMinimiseOrMaximise)
{
    CSplashDialog quorvin(QuorvinSplashLayout());
    CSplashDialog sabrel(SabrelSplashLayout());
    QWidget parent;
    CAboutDialog about(&parent);
    for (QDialog* d : {static_cast<QDialog*>(&quorvin), static_cast<QDialog*>(&sabrel),
                       static_cast<QDialog*>(&about)}) {
        const Qt::WindowFlags f = d->windowFlags();
        const std::string name = d->windowTitle().toStdString();
        // Exactly a dialog type, with the title, system menu and close button and no minimise,
        // maximise or help button.
        EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog) << name;
        EXPECT_TRUE(f & Qt::CustomizeWindowHint) << name;
        EXPECT_TRUE(f & Qt::WindowTitleHint) << name;
        EXPECT_TRUE(f & Qt::WindowSystemMenuHint) << name;
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint) << name;
        EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint) << name;
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint) << name;
        EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint) << name;
        EXPECT_FALSE(d->testAttribute(Qt::WA_X11NetWmWindowTypeToolBar)) << name;
        // Equal minimum and maximum sizes make each box fixed in size.
        EXPECT_EQ(d->minimumSize(), d->maximumSize()) << name;
    }
    EXPECT_EQ(about.parentWidget(), &parent);  // the frame keeps the owner
}

TEST(Splash, WindowMenuCommandSixteenOpensTheAboutBox)
{
    CSplashDialog s(QuorvinSplashLayout());
    std::vector<QWidget*> opened;
    s.showAbout = [&](QWidget* parent) { opened.push_back(parent); };
    struct Case {
        int id;
        bool about;
    };
    // Both 0x10 and 0x1F open the about box, while 0x20 and 0xF060 do not.
    for (const Case& c : {Case{0x10, true}, Case{0x1F, true}, Case{0x20, false}, Case{0xF060, false}}) {
        opened.clear();
        s.OnSysCommand(c.id);
        EXPECT_EQ(opened.size(), c.about ? 1u : 0u) << c.id;
    }
    // The menu entry goes the same way.
    opened.clear();
    // Action 1 is the about entry, after the separator. The splash itself becomes the about box's
    // parent.
    s.WindowMenu()->actions()[1]->trigger();
    EXPECT_EQ(opened, std::vector<QWidget*>{&s});
}

TEST(Splash, AboutBoxShowsTheVersion)
{
    QWidget parent;
    CAboutDialog about(&parent);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Quorvin"));
    EXPECT_EQ(about.parentWidget(), &parent);
    auto* version = about.findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Quorvin 1.0 版"));
    ModalDriver driver;
    // The about box runs modally. The driver clicks its only button, whose text must match, and
    // exec must return Accepted.
    driver.WhenShown<CAboutDialog>([](CAboutDialog& d) {
        auto* ok = d.findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("确定"));
        ok->click();
    });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

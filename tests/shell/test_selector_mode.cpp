// The measurement-mode dialog, the dual-peak selector and printing the curve pane.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMargins>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "platform/manual_timers.h"
#include "platform/timer.h"
#include "shell/curve_pane.h"
#include "shell/dual_peak_bar.h"
#include "shell/mainframe.h"
#include "shell/mode_dialog.h"
#include "shell/print_view.h"
#include "shell/shell_hooks.h"
#include "tests/support/model_world.h"

namespace {

const char* const kCaptions[4] = {"【峰-峰】     模式", "【前峰-后谷】 模式", "【前谷-后峰】 模式",
                                  "【切线法】    模式"};

class ModeDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ResetModelWorld(); }
    void TearDown() override { ResetModelWorld(); }
    static std::string Caption(const CModeDialog& d, int i) { return d.Radio(i)->text().toStdString(); }
};

TEST_F(ModeDialogTest, InitialChoiceByTarget)
{
    g_Processor.m_Window[0].mode = 2;
    g_Processor.m_Window[1].mode = 3;
    g_DisplayRecord.m_Window.mode = 1;
    struct Case {
        int target;
        int mode;  // -1: none chosen
    };
    for (const Case c : {Case{0, 2}, Case{1, 3}, Case{2, 1}, Case{5, -1}, Case{-1, -1}}) {
        g_Frame.m_nModeDialogTarget = c.target;
        CModeDialog d;
        d.OnInitDialog();
        EXPECT_EQ(d.m_nMode, c.mode) << c.target;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.Radio(i)->isChecked(), i == c.mode) << c.target << " radio " << i;
            EXPECT_EQ(d.m_strCaptions[i].toStdString(), kCaptions[i]);
            EXPECT_EQ(Caption(d, i), (i == c.mode ? std::string("√") : std::string()) + kCaptions[i]);
        }
    }
}

TEST_F(ModeDialogTest, ClickMovesTheMarkAndCancelKeepsTheMode)
{
    g_Processor.m_Window[1].mode = 3;
    g_Frame.m_nModeDialogTarget = 1;
    CModeDialog d;
    d.OnInitDialog();
    EXPECT_EQ(Caption(d, 3), std::string("√") + kCaptions[3]);
    d.Radio(1)->click();
    EXPECT_EQ(d.m_nMode, 1);
    EXPECT_EQ(Caption(d, 3), kCaptions[3]);
    EXPECT_EQ(Caption(d, 1), std::string("√") + kCaptions[1]);
    d.CancelButton()->click();
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
    EXPECT_EQ(g_Processor.m_Window[1].mode, 3);
}

TEST_F(ModeDialogTest, OkTakesTheChoiceAndWithoutOneCancels)
{
    g_Frame.m_nModeDialogTarget = 0;
    {
        CModeDialog d;
        d.OnInitDialog();
        d.Radio(2)->click();
        d.OkButton()->click();
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
        EXPECT_EQ(d.m_nMode, 2);
    }
    // No radio chosen (a target outside 0..2): "确定" closes as "退出".
    g_Frame.m_nModeDialogTarget = 4;
    CModeDialog d;
    d.OnInitDialog();
    d.OkButton()->click();
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
    EXPECT_EQ(d.m_nMode, -1);
}

// The window offers what template 168 and 174 have: a caption, and the window menu with its
// close box only for the mode dialog; never minimise or maximise. Its window type is chosen
// when it is shown, for the window manager then running (tests/desktop/).
TEST(SmallWindows, CaptionOnlyNoMinimiseOrMaximise)
{
    CModeDialog mode;
    CDualPeakBar bar;
    struct Case {
        const char* name;
        QWidget* w;
        bool systemMenu;
    };
    for (const Case& c : {Case{"mode dialog", &mode, true}, Case{"selector", &bar, false}}) {
        const Qt::WindowFlags f = c.w->windowFlags();
        EXPECT_TRUE(f & Qt::WindowTitleHint) << c.name;
        EXPECT_TRUE(f & Qt::CustomizeWindowHint) << c.name;
        EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint) << c.name;
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint) << c.name;
        EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint) << c.name;
        EXPECT_EQ(bool(f & Qt::WindowSystemMenuHint), c.systemMenu) << c.name;
        EXPECT_EQ(bool(f & Qt::WindowCloseButtonHint), c.systemMenu) << c.name;
        EXPECT_TRUE(c.w->isWindow()) << c.name;
    }
    EXPECT_EQ(mode.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_EQ(bar.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    // Shown without openbox, the tool window is named a dialog, which every window manager frames.
    bar.show();
    EXPECT_TRUE(bar.testAttribute(Qt::WA_X11NetWmWindowTypeDialog));
    EXPECT_FALSE(bar.testAttribute(Qt::WA_X11NetWmWindowTypeToolBar));
    bar.hide();
    // A template dialog has a fixed frame: nothing to resize or maximise.
    mode.OnInitDialog();
    mode.show();
    EXPECT_EQ(mode.minimumSize(), mode.maximumSize());
    mode.hide();
}

class DualPeakBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTimers(&timers);
        ResetModelWorld();
        g_ShellHooks = ShellHooks();
        g_ModelHooks = ModelHooks();
        g_ModelHooks.redrawLiveView = [this] { ++redraws; };
        SetDialogMetricsForTest(&metrics);
    }
    void TearDown() override
    {
        SetDialogMetricsForTest(nullptr);
        g_ModelHooks = ModelHooks();
        g_StopRequest = g_StopPending = g_StopRetryTimer = 0;
        ResetModelWorld();
        SetTimers(nullptr);
    }
    ManualTimerService timers;
    DialogMetrics metrics{3, 3, 19};
    int redraws = 0;
};

TEST_F(DualPeakBarTest, SitsAtTheTopRightOfTheCurvePane)
{
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreateClient());
    frame.setGeometry(50, 40, 1000, 700);
    frame.show();
    QWidget* pane = frame.LeftPane(0);
    ASSERT_NE(pane, nullptr);
    CDualPeakBar bar(&frame);
    ASSERT_TRUE(bar.Create());
    const QRect placed = bar.Placement();
    EXPECT_EQ(placed.size(), QSize(106, 75));
    const QPoint paneTopLeft = pane->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(placed.x() + placed.width(), paneTopLeft.x() + pane->width());
    EXPECT_EQ(placed.y(), paneTopLeft.y());
    // The outer rectangle, frame included, is the one placed, whatever frame the window
    // system gives (here the offscreen platform's 2 px all round): the inside is what is
    // left within that frame.
    EXPECT_EQ(bar.frameGeometry(), placed);
    const QRect inside = bar.geometry();
    EXPECT_EQ(bar.FrameFitted(), QMargins(inside.left() - placed.left(), inside.top() - placed.top(),
                                          placed.right() - inside.right(), placed.bottom() - inside.bottom()));
    EXPECT_EQ(bar.size(), placed.size().shrunkBy(bar.FrameFitted()));
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.windowTitle(), "开启一次扫描双峰连测功能");

    // Neither the caption's close nor Escape closes it.
    bar.close();
    EXPECT_TRUE(bar.isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&bar, &esc);
    EXPECT_TRUE(bar.isVisible());
}

TEST_F(DualPeakBarTest, InsideFitsTheFrameTheWindowManagerGives)
{
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreateClient());
    frame.setGeometry(50, 40, 1000, 700);
    frame.show();
    CDualPeakBar bar(&frame);
    ASSERT_TRUE(bar.OnInitDialog());
    const QRect placed = bar.Placement();
    ASSERT_EQ(placed.size(), QSize(106, 75));
    // Before the window is framed: the frame of the metrics.
    EXPECT_EQ(bar.FrameFitted(), QMargins(3, 22, 3, 3));
    EXPECT_EQ(bar.size(), QSize(100, 50));
    struct Case {
        QMargins frame;
        QSize inside;
    };
    const Case cases[] = {
        {QMargins(3, 22, 3, 3), QSize(100, 50)},  // the metrics' own frame
        {QMargins(1, 20, 1, 1), QSize(104, 54)},  // openbox's default theme
        {QMargins(4, 30, 4, 4), QSize(98, 41)},
        {QMargins(0, 0, 0, 0), QSize(106, 75)},   // no frame at all
    };
    for (const Case& c : cases) {
        bar.FitToFrame(c.frame);
        EXPECT_EQ(bar.size(), c.inside) << c.frame.left() << "," << c.frame.top();
        EXPECT_EQ(bar.pos(), placed.topLeft());
        // Inside plus frame is the placed rectangle, and both buttons stay within the inside.
        EXPECT_EQ(QRect(bar.pos(), bar.size()).marginsAdded(QMargins(0, 0, c.frame.left() + c.frame.right(),
                                                                     c.frame.top() + c.frame.bottom())),
                  placed);
        EXPECT_TRUE(bar.rect().contains(bar.W1()->geometry())) << c.frame.left();
        EXPECT_TRUE(bar.rect().contains(bar.W2()->geometry())) << c.frame.left();
        EXPECT_FALSE(bar.W1()->geometry().intersects(bar.W2()->geometry()));
    }
}

TEST_F(DualPeakBarTest, BitmapsFollowTheSelection)
{
    g_DualPeakSel = 1;
    CDualPeakBar bar;
    bar.OnInitDialog();
    EXPECT_EQ(bar.W1Bitmap(), 175);
    EXPECT_EQ(bar.W2Bitmap(), 178);
    EXPECT_EQ(bar.W1()->iconSize(), DualPeakBitmap(175).size());
    // The selected look differs from the plain one.
    EXPECT_NE(DualPeakBitmap(177).toImage(), DualPeakBitmap(175).toImage());
    EXPECT_NE(DualPeakBitmap(178).toImage(), DualPeakBitmap(176).toImage());

    g_Processor.m_State = 1;
    bar.W2()->click();
    bar.W2()->click();
    EXPECT_EQ(g_DualPeakSel, 1);
    EXPECT_EQ(redraws, 2);
    bar.W1()->click();
    EXPECT_EQ(g_DualPeakSel, 0);
    EXPECT_EQ(bar.W1Bitmap(), 177);
    EXPECT_EQ(bar.W2Bitmap(), 176);
    EXPECT_EQ(redraws, 3);

    // Viewing a record: the selection changes, nothing is redrawn.
    g_Processor.m_State = 3;
    bar.W2()->click();
    EXPECT_EQ(g_DualPeakSel, 1);
    EXPECT_EQ(bar.W2Bitmap(), 178);
    EXPECT_EQ(redraws, 3);
}

TEST_F(DualPeakBarTest, ClicksIgnoredWhileAStopIsNegotiated)
{
    CDualPeakBar bar;
    bar.OnInitDialog();
    g_Processor.m_State = 2;
    for (int which = 0; which < 3; ++which) {
        g_StopRequest = which == 0;
        g_StopPending = which == 1;
        g_StopRetryTimer = which == 2 ? 7 : 0;
        bar.W2()->click();
        EXPECT_EQ(g_DualPeakSel, 0) << which;
        EXPECT_EQ(bar.W2Bitmap(), 176) << which;
    }
    EXPECT_EQ(redraws, 0);
}

// Renders a PDF's first page at 30 dpi; null when the tool is missing or fails.
QImage RenderPdf(const QString& pdf, const QString& dir)
{
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, dir + QStringLiteral("/page")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QImage();
    return QImage(dir + QStringLiteral("/page.png"));
}

TEST(PrintView, CurvePaneFillsThePdfPage)
{
    ResetModelWorld();
    const QImage pane = ComposeLiveImage(600, 540);
    ASSERT_FALSE(pane.isNull());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("curve.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Landscape);
    ASSERT_TRUE(PrintImage(pane, printer));

    const QImage page = RenderPdf(pdf, dir.path());
    ASSERT_FALSE(page.isNull()) << "pdftoppm (poppler-utils) renders the PDF";
    EXPECT_GT(page.width(), page.height());
    // Not blank, and the pane is scaled up to the printable area (here its height limits it),
    // not drawn at its pixel size, with its proportions kept.
    int left = page.width(), right = -1, top = page.height(), bottom = -1, dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200) {
                ++dark;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(dark, page.width() * page.height() / 10);
    EXPECT_GT(bottom - top, page.height() * 8 / 10);
    EXPECT_NEAR(double(right - left) / (bottom - top), 600.0 / 540.0, 0.03);

    // Nothing to print: no file.
    QPrinter empty(QPrinter::HighResolution);
    empty.setOutputFormat(QPrinter::PdfFormat);
    empty.setOutputFileName(dir.filePath(QStringLiteral("none.pdf")));
    EXPECT_FALSE(PrintImage(QImage(), empty));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.pdf"))));
}

}  // namespace

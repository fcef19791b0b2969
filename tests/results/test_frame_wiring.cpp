// The panes and commands as the main frame hosts them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "modal_driver.h"
#include "results_fixture.h"
#include "results/ui/dialogs.h"
#include "results/ui/parbar.h"
#include "results/ui/result_form.h"
#include "results/ui/series_dialog.h"
#include "shell/mainframe.h"
#include "shell/result_list.h"

namespace {

class FrameWiring : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_Port = 0;
        InstallResults();
        // No control panel: the program-wide one would outlive the test.
        g_ShellHooks.makeControlPane = [](QWidget* parent) { return new QWidget(parent); };
    }
    void TearDown() override
    {
        frame.reset();
        ResultsFixture::TearDown();
    }
    template <typename D>
    void WhenShown(std::function<void(D&)> act)
    {
        driver.WhenShown<D>(std::move(act));
    }
    std::unique_ptr<CMainFrame> frame;
    ModalDriver driver;
};

TEST_F(FrameWiring, PanesAndCommandsReachTheResults)
{
    Add(0, 0, "s1");
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreateClient());
    for (auto& wire : g_ShellHooks.frameCreated) wire(*frame);  // as the application does
    frame->InitialUpdatePanes();
    auto* form = qobject_cast<CResultForm*>(frame->RightPane(2));
    auto* bar = qobject_cast<CParBar*>(frame->RightPane(1));
    ASSERT_NE(form, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(g_ResultPaneReady, 1);
    EXPECT_TRUE(g_ParBar.Ready());
    EXPECT_EQ(bar->Button(1)->Caption(), "铅");
    EXPECT_EQ(form->ListWidget(kListStandard1)->rowCount(), 1);

    frame->UpdateCommands();
    for (int id : {32771, 32774, 32775, 32784, 32785, 32786, 32815, 32810, 32818})
        EXPECT_TRUE(frame->Command(id) && frame->Command(id)->isEnabled()) << id;
    EXPECT_EQ(frame->Command(32785)->text(), "设置记录叠加次数-（2）");
    g_Processor.m_State = 2;
    frame->UpdateCommands();
    EXPECT_FALSE(frame->Command(32771)->isEnabled());
    EXPECT_FALSE(frame->Command(32810)->isEnabled());
    g_Processor.m_State = 0;
    frame->UpdateCommands();

    // New measurement through the frame's command and the names dialog.
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    WhenShown<CNewMeasureDialog>([](CNewMeasureDialog& d) {
        d.Name1Edit()->setText("铜");
        d.SecondBox()->click();
        d.Name2Edit()->setText("锌");
        d.OkButton()->click();
    });
    prompts.messages.clear();
    frame->Command(32771)->trigger();
    EXPECT_EQ(prompts.confirmations.size(), 1u);
    EXPECT_TRUE(g_Records.empty());
    EXPECT_EQ(form->ListWidget(kListStandard1)->rowCount(), 0);
    EXPECT_EQ(g_Processor.m_Element[1], (ElementSlot{1, "锌", 1}));
    EXPECT_TRUE(RecordsOnDisk().empty());

    // Record count through its dialog; a refused value keeps the dialog open.
    WhenShown<CRecordCountDialog>([](CRecordCountDialog& d) {
        d.Edit()->setText("11");
        d.OkButton()->click();
        d.Edit()->setText("4");
        d.OkButton()->click();
    });
    prompts.messages.clear();
    frame->Command(32785)->trigger();
    EXPECT_EQ(g_Processor.m_RecordTarget, 4);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("1 到 10"), std::string::npos);
    frame->UpdateCommands();
    EXPECT_EQ(frame->Command(32785)->text(), "设置记录叠加次数-（4）");
}

// The series dialog opens with its corner at the middle of the parameter-set bar's bottom edge,
// but never over the result pane's button that opens it and the check box beside it: on a
// 1024-pixel screen it would lie there, and the button could not close it again.
TEST_F(FrameWiring, TheSeriesDialogLeavesItsOpeningButtonFree)
{
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreateClient());
    for (auto& wire : g_ShellHooks.frameCreated) wire(*frame);
    frame->InitialUpdatePanes();
    auto* form = qobject_cast<CResultForm*>(frame->RightPane(2));
    QWidget* bar = frame->RightPane(1);
    ASSERT_TRUE(form && bar);
    const struct {
        const char* name;
        QRect window;
        bool atBar;  // the bar's corner leaves the button free
    } cases[] = {
        {"as wide as a 1024-pixel screen", QRect(0, 0, 1024, 768), false},
        // The whole pane, moved left so that its bar's middle lies on the screen.
        {"full width, moved left", QRect(-504, 0, 1304, 600), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->setGeometry(c.window);
        frame->show();
        QApplication::processEvents();
        ToggleSeriesDialog();
        CStandardSeriesDialog* d = OpenSeriesDialog();
        ASSERT_TRUE(d && d->isVisible());
        QApplication::processEvents();
        const QRect button(form->m_btnSeries->mapToGlobal(QPoint()), form->m_btnSeries->size());
        const QRect check(form->m_checkAutoSeries->mapToGlobal(QPoint()), form->m_checkAutoSeries->size());
        EXPECT_FALSE(d->frameGeometry().intersects(button));
        EXPECT_FALSE(d->frameGeometry().intersects(check));
        if (c.atBar) {
            EXPECT_EQ(d->frameGeometry().topLeft(), bar->mapToGlobal(QPoint(bar->width() / 2, bar->height())));
        }
        form->m_btnSeries->click();
        EXPECT_EQ(OpenSeriesDialog(), nullptr);
        QApplication::processEvents();
    }
}

}  // namespace

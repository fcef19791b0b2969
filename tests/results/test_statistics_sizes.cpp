// The three statistics dialogs on screens of different sizes: where the screen has room every
// list shows all its columns (and the regression its lists and preview at their size); the
// smallest they can be fits a 1024 x 768 screen with a window manager's frame, the lists
// scrolling instead. The window manager's side is tests/desktop/.
#include <QApplication>
#include <QChartView>
#include <QLayout>
#include <QScrollBar>

#include "results_fixture.h"
#include "results/ui/regress_dialog.h"
#include "results/ui/statistics_dialogs.h"
#include "shell/result_list.h"

namespace {

class StatisticsSizes : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_Processor.m_Element[0] = ElementSlot{1, "铅", 0};
        Add(0, 0, "2026121600001000");
        Add(0, 1, "2026121600001001");
    }
};

TEST_F(StatisticsSizes, AllColumnsWhereThereIsRoomAndTheSmallestFitsASmallScreen)
{
    // 1024 x 768 less openbox's frame (caption 20, borders 1, bottom handle 5).
    const QSize smallScreen(1024 - 2, 768 - 25);
    CCompareDialog compare;
    CAddStdDialog add;
    CRegressDialog regress;
    struct Case {
        const char* name;
        QDialog* dialog;
        std::vector<CResultListCtrl*> lists;
    };
    const Case cases[] = {
        {"compare", &compare, {compare.m_lstStandards, compare.m_lstSamples, compare.m_lstResults}},
        {"standard addition", &add, {add.m_lstStandards, add.m_lstSamples, add.m_lstResults}},
        {"regression", &regress, {regress.m_lstStandards, regress.m_lstSamples}},
    };
    for (const Case& c : cases) {
        c.dialog->layout()->activate();
        const QSize least = c.dialog->minimumSize();
        EXPECT_LE(least.width(), smallScreen.width()) << c.name;
        EXPECT_LE(least.height(), smallScreen.height()) << c.name;
        // As it opens where nothing holds it back: every column of every list in view.
        c.dialog->show();
        QApplication::processEvents();
        for (CResultListCtrl* l : c.lists)
            EXPECT_EQ(l->horizontalScrollBar()->maximum(), 0) << c.name << " " << l->width();
    }
    EXPECT_GE(regress.m_lstStandards->height(), 260);
    EXPECT_GE(regress.m_preview->width(), 420);
    EXPECT_GE(regress.m_preview->height(), 300);
}
}  // namespace


// The widgets over the result logic, offscreen: value dialogs, name dialogs, the result pane,
// the parameter-set bar and the standard series dialog.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QAction>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "modal_driver.h"
#include "results_fixture.h"
#include "results/series_model.h"
#include "results/ui/dialogs.h"
#include "results/ui/parbar.h"
#include "results/ui/result_form.h"
#include "results/ui/series_dialog.h"
#include "shell/color_label.h"
#include "shell/result_list.h"

namespace {

// Uses ResultsFixture unchanged. Messages shown to the user are read from its prompts member.
class Widgets : public ResultsFixture {};

// Presses "确定" of a dialog shown modeless; true when it closed accepted.
bool PressOk(QDialog& d, QPushButton* ok)
{
    d.show();
    ok->click();
    // Both conditions are required: a refused value leaves the dialog open and not accepted.
    return d.result() == QDialog::Accepted && !d.isVisible();
}

TEST_F(Widgets, ValueDialogsRefuseBadValuesAndStayOpen)
{
    struct Case {
        int kind;  // 0 concentration, 1 peak, 2 number, 3 record count
        const char* text;
        bool ok;
    };
    // Fixes the accepted ranges. Concentration takes 0 to 999999999, including "1e3", and refuses
    // 1000000000, negatives, letters and "nan". Peak refuses 999999999.5. The number must be an
    // integer from 0 to 2147483647. The record count must be 1 to 10.
    const Case cases[] = {
        {0, "999999999", true}, {0, "1000000000", false}, {0, "-1", false}, {0, "0", true},
        {0, "abc", false},      {0, "1e3", true},         {0, "nan", false},
        {1, "999999999", true}, {1, "999999999.5", false}, {1, "-0.5", false}, {1, "2.5", true},
        {2, "2147483647", true}, {2, "2147483648", false}, {2, "-1", false},  {2, "1.5", false},
        {3, "10", true},        {3, "11", false},         {3, "0", false},    {3, "1", true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CValueDialog> d;
        switch (c.kind) {
        case 0: d = std::make_unique<CSetConcentrationDialog>(); break;
        case 1: d = std::make_unique<CSetPeakDialog>(); break;
        case 2: d = std::make_unique<CSetNumberDialog>(); break;
        default: d = std::make_unique<CRecordCountDialog>(); break;
        }
        // The record count dialog opens with "2"; the others open with "0".
        EXPECT_EQ(d->Edit()->text(), c.kind == 3 ? "2" : "0");  // record count opens with the target
        // Cleared for each case, so the message count belongs to that case alone.
        prompts.messages.clear();
        d->Edit()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(PressOk(*d, d->OkButton()), c.ok) << c.kind << " " << c.text;
        if (c.ok) {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u) << c.text;
            EXPECT_NE(prompts.messages[0].find("请输入"), std::string::npos);
            // A refusal shows exactly one message containing "请输入" and keeps the dialog open for a
            // new entry.
            EXPECT_TRUE(d->isVisible());
        }
    }
    // On acceptance the parsed value is stored, as a double in m_dValue or an int in m_nValue.
    CSetConcentrationDialog conc;
    conc.Edit()->setText("12.5");
    ASSERT_TRUE(PressOk(conc, conc.OkButton()));
    EXPECT_EQ(conc.m_dValue, 12.5);
    CSetNumberDialog num;
    num.Edit()->setText("77");
    ASSERT_TRUE(PressOk(num, num.OkButton()));
    EXPECT_EQ(num.m_nValue, 77);
    EXPECT_EQ(num.windowTitle(), "设置编号");
    EXPECT_EQ(num.Prompt()->text(), "输入溶液的编号");
}

TEST_F(Widgets, DerivativeDialogTakesTwoBytes)
{
    CDerivativeDialog d;
    EXPECT_EQ(d.FirstEdit()->text(), "60");
    EXPECT_EQ(d.SecondEdit()->text(), "60");
    d.SecondEdit()->setText("256");
    // 256 is refused with one message, and m_nSecond keeps its opening 60. The fields are written
    // only on acceptance.
    EXPECT_FALSE(PressOk(d, d.OkButton()));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(d.m_nSecond, 60);
    // 0 and 255 are accepted at the two ends of the range.
    d.FirstEdit()->setText("0");
    d.SecondEdit()->setText("255");
    EXPECT_TRUE(PressOk(d, d.OkButton()));
    EXPECT_EQ(d.m_nFirst, 0);
    EXPECT_EQ(d.m_nSecond, 255);
}

// Opens each dialog with exec() and drives it from a timer that fires inside the dialog's event
// loop. Once focus lands on a QLineEdit of this dialog, the test reads its text and selection,
// types "7" and rejects. With the whole text selected, typing replaces it, so the edit reads "7".
TEST_F(Widgets, TheEditFocusedAtOpeningHasItsTextSelected)
{
    // As a dialog opens the focus is on its first edit; what is typed replaces the text.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QDialog>()> make;
        const char* opening;
    };
    const Case cases[] = {
        {"设置IP", [] { return std::make_unique<CDerivativeDialog>(); }, "60"},
        {"新建测量", [] { return std::make_unique<CNewMeasureDialog>(); }, "-"},
        {"设置浓度", [] { return std::make_unique<CSetConcentrationDialog>(); }, "0"},
        {"设置叠加记录次数", [] { return std::make_unique<CRecordCountDialog>(); }, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QDialog> d = c.make();
        QString opened, selected, typed;
        // Once the dialog is active and an edit of it has the focus, as the window system
        // gives it.
        QTimer poll;
        // After 500 ticks of 10 ms the dialog is rejected anyway, so exec() cannot hang. The
        // expectations then fail with empty strings.
        int polls = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            // Requires the focused edit to belong to this dialog, not to a window left from an
            // earlier case.
            if (edit && edit->window() == d.get()) {
                opened = edit->text();
                selected = edit->selectedText();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
                QApplication::sendEvent(edit, &press);
                typed = edit->text();
                // Ends exec(), so control returns to the expectations below.
                d->reject();
            } else if (++polls > 500) {
                d->reject();
            }
        });
        poll.start(10);
        d->exec();
        poll.stop();
        EXPECT_EQ(opened, QString::fromUtf8(c.opening));
        EXPECT_EQ(selected, QString::fromUtf8(c.opening));
        EXPECT_EQ(typed, QStringLiteral("7"));
    }
}

TEST_F(Widgets, PresetNameDialogRefusesAnEmptyName)
{
    CPresetNameDialog d;
    EXPECT_EQ(d.windowTitle(), "确定保存参数名称");
    // An empty name is refused with exactly "名字不能为空!" and the dialog stays visible.
    EXPECT_FALSE(PressOk(d, d.OkButton()));
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"名字不能为空!"}));
    EXPECT_TRUE(d.isVisible());
    // The name is not trimmed: " " is accepted and stored as typed.
    d.NameEdit()->setText(" ");  // blanks are a name
    EXPECT_TRUE(PressOk(d, d.OkButton()));
    EXPECT_EQ(d.m_strName, " ");
    // Cancel closes the dialog with Rejected.
    CPresetNameDialog c;
    c.show();
    c.CancelButton()->click();
    EXPECT_EQ(c.result(), QDialog::Rejected);
}

// Name2 and its label stay hidden until the box is checked. With the box checked, both names
// emptied before OK come back as "-". Unchecked, name 2 stays "" and m_bSecondElement is 0.
TEST_F(Widgets, NewMeasureDialogShowsTheSecondRowOnlyWhenChecked)
{
    CNewMeasureDialog d;
    d.show();
    EXPECT_EQ(d.Name1Edit()->text(), "-");
    EXPECT_FALSE(d.Name2Edit()->isVisible());
    EXPECT_FALSE(d.Name2Label()->isVisible());
    EXPECT_FALSE(d.SecondBox()->isChecked());
    // Clicking the box shows the second row, and its edit opens with "-".
    d.SecondBox()->click();
    EXPECT_TRUE(d.Name2Edit()->isVisible());
    EXPECT_EQ(d.Name2Edit()->text(), "-");
    d.Name1Edit()->clear();
    d.Name2Edit()->clear();
    EXPECT_TRUE(PressOk(d, d.OkButton()));
    EXPECT_EQ(d.m_strName1, "-");
    EXPECT_EQ(d.m_strName2, "-");
    EXPECT_EQ(d.m_bSecondElement, 1);

    CNewMeasureDialog u;
    u.show();
    u.Name2Edit()->clear();  // hidden, emptied
    EXPECT_TRUE(PressOk(u, u.OkButton()));
    EXPECT_EQ(u.m_strName2, "");
    EXPECT_EQ(u.m_bSecondElement, 0);
}

// Command 4 saves m_Live into m_Presets[3], updates caption 3 and writes the modepos file, then
// returns 1. Cancelling returns 0 and leaves the set and the file's bytes unchanged.
TEST_F(Widgets, SavingASlotAsksTheNameThroughThePresetNameDialog)
{
    InstallResults();
    g_ParBar.FirstInitialUpdate();
    // Gives m_Live values that can be seen once they are copied into the slot.
    g_Processor.m_Live = ParamSet{-256, 9, 3, 1, 2, 600, 300, 7, "live"};
    const std::string path = dir + "/modepos";
    // First an empty name (refused, dialog stays), then a name.
    int steps = 0;
    // The name dialog runs modally inside SavePresetSlotCommand. The driver fires from that
    // dialog's event loop, and retries every 10 ms until the dialog is the active modal widget.
    std::function<void()> drive = [&] {
        auto* d = qobject_cast<CPresetNameDialog*>(QApplication::activeModalWidget());
        if (!d) {
            QTimer::singleShot(10, drive);
            return;
        }
        // steps counts how often the dialog was found. One means the refused OK kept the same
        // dialog open for the second click.
        ++steps;
        d->OkButton()->click();
        d->NameEdit()->setText("样品A");
        d->OkButton()->click();
    };
    // Queued before the call, so it first runs inside the modal loop the call starts.
    QTimer::singleShot(0, drive);
    EXPECT_EQ(SavePresetSlotCommand(4), 1);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"名字不能为空!"}));
    EXPECT_EQ(g_Processor.m_Presets[3].name, "样品A");
    EXPECT_EQ(g_ParBar.Caption(3), "样品A");
    const std::string saved = ReadBytes(path);
    EXPECT_FALSE(saved.empty());

    std::function<void()> cancel = [&] {
        auto* d = qobject_cast<CPresetNameDialog*>(QApplication::activeModalWidget());
        if (!d) {
            QTimer::singleShot(10, cancel);
            return;
        }
        d->NameEdit()->setText("不要");
        d->CancelButton()->click();
    };
    QTimer::singleShot(0, cancel);
    // The text typed before Cancel must not reach the set or the file.
    EXPECT_EQ(SavePresetSlotCommand(4), 0);
    EXPECT_EQ(g_Processor.m_Presets[3].name, "样品A");
    EXPECT_EQ(ReadBytes(path), saved);
}

// ---------------------------------------------------------------------------------------

class FormWidget : public ResultsFixture {
protected:
    // Both elements are enabled, and a 700 by 500 form is shown. The layout and visibility checks
    // below depend on these sizes.
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_Processor.m_Element[0] = ElementSlot{1, "镉", 0};
        g_Processor.m_Element[1] = ElementSlot{1, "铅", 1};
        form = std::make_unique<CResultForm>();
        form->resize(700, 500);
        form->show();
    }
    void TearDown() override
    {
        // Destroys the form before the fixture's own teardown runs.
        form.reset();
        ResultsFixture::TearDown();
    }
    std::unique_ptr<CResultForm> form;
};

// OnInitialUpdate sets g_ResultPaneReady and fills the list widgets from the model's rows. Each
// widget has six columns, and column 4's header reads "出峰电位".
TEST_F(FormWidget, ListsShowTheModelsRowsWithTheirColours)
{
    Add(0, 0, "r1", 3, 2.5, 1.25, -512.0);
    Add(1, 1, "r2", 4);
    form->OnInitialUpdate();
    EXPECT_EQ(g_ResultPaneReady, 1);
    CResultListCtrl* std1 = form->ListWidget(kListStandard1);
    ASSERT_EQ(std1->rowCount(), 1);
    EXPECT_EQ(std1->m_nColumns, 6);
    EXPECT_EQ(std1->horizontalHeaderItem(4)->text(), "出峰电位");
    const char* texts[6] = {"1", "镉-3", "2.5000 mg/L", "1.25000 μA", "-512.00 mV", "r1"};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(std1->CellText(0, c), texts[c]);
    // Starts t and b at 1, so the zero checks show that CellColors wrote them.
    COLORREF t = 1, b = 1;
    ASSERT_TRUE(std1->CellColors(0, 4, t, b));
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(b, 0xEEF6AFu);
    // Column 5 falls back to the list's own m_crBack.
    ASSERT_TRUE(std1->CellColors(0, 5, t, b));
    EXPECT_EQ(b, std1->m_crBack);
    EXPECT_EQ(form->ListWidget(kListSample2)->CellText(0, 2), "待测样品");
    // Layout: list 1051 below 1054, the right column from the middle.
    const int q = (500 - 100) / 4;
    // q = (500 - 100) / 4 = 100. kListSample1 starts at y 201, is 200 high and takes the left 350
    // pixels. kListScan2 starts at x 350, y 402 and is 98 high.
    EXPECT_EQ(form->ListWidget(kListSample1)->geometry(), QRect(0, 101 + q, 350, 2 * q));
    EXPECT_EQ(form->ListWidget(kListScan2)->geometry(), QRect(350, 102 + 3 * q, 350, q - 2));

    // A scan row appears at once.
    g_Processor.m_Current = g_Processor.m_Element[1];
    // The hook adds the scan row to the widget without a refill.
    g_InstrumentHooks.appendScanResult();
    EXPECT_EQ(form->ListWidget(kListScan2)->rowCount(), 1);
    EXPECT_EQ(form->ListWidget(kListScan2)->CellText(0, 5), "0");
}

// The settings texts sit on their controls' own face, never on the blue or grey pane, and
// the first-row groups keep to one half of the pane each.
TEST_F(FormWidget, SettingsTextsAreReadableAndGroupsKeepToTheirHalf)
{
    // Renders the form at widths 700 and 900 and compares pixels with the palette's Button colour.
    // Each listed control must paint that face up to its last column at mid-height. Its text
    // colour must differ from the face, and its width must cover its size hint.
    form->OnInitialUpdate();
    for (int width : {700, 900}) {
        form->resize(width, 500);
        QApplication::processEvents();
        const QImage img = form->grab().toImage();
        const int half = width / 2;
        const QColor face = form->palette().color(QPalette::Button);
        // Maps a point in w to form coordinates and tests the grabbed pixel there against the face
        // colour.
        auto faceAt = [&](QWidget* w, QPoint local) {
            return QColor(img.pixel(w->mapTo(form.get(), local))).rgb() == face.rgb();
        };
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 form->m_radioStandard, form->m_radioSample, form->m_checkAutoSeries,
                 form->m_checkAutoNumber}) {
            // Its last column is behind the text's end: the face, not the pane.
            EXPECT_TRUE(faceAt(b, QPoint(b->width() - 1, b->height() / 2))) << b->text().toStdString();
            EXPECT_NE(b->palette().color(QPalette::WindowText).rgb(), face.rgb());
            // The whole text fits the control.
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " " << width;
        }
        // The series button must fit its text plus 4 pixels.
        EXPECT_GE(form->m_btnSeries->width(),
                  form->m_btnSeries->fontMetrics().horizontalAdvance(form->m_btnSeries->text()) + 4);
        for (QGroupBox* g : form->findChildren<QGroupBox*>()) {
            const std::string title = g->title().toStdString();
            // Asks the style where the group's title is drawn, so the check follows the platform
            // style.
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect label =
                g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            ASSERT_FALSE(label.isEmpty()) << title;
            // The title's face is whole: no pane, and no control laid over its bottom row.
            for (int x = label.left(); x <= label.right(); ++x) {
                // Every pixel of the title's top and bottom rows must be face colour. This catches
                // the pane showing through or a child lying over the title.
                EXPECT_TRUE(faceAt(g, QPoint(x, label.top()))) << title << " " << x;
                EXPECT_TRUE(faceAt(g, QPoint(x, label.bottom()))) << title << " " << x;
            }
            // Each direct child must lie wholly inside its group.
            for (QWidget* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                EXPECT_TRUE(g->rect().contains(c->geometry())) << title << " " << width;
            // "参数切换" is exempt from the half rule. Every other group must end before half or start
            // at or after half.
            if (g->title() == QStringLiteral("参数切换")) continue;
            const QRect r = g->geometry();
            EXPECT_TRUE(r.right() < half || r.left() >= half) << title << " " << width;
        }
    }
}

// The settings groups never lie over one another or over their controls: on a pane too
// narrow for them (440 pixels beside the curve column on a 1024-pixel screen) the number group
// starts after the series group, beyond the pane's edge where it must. Where they fit (696
// pixels at 1280, 720 on a wider screen) it opens the grey half as before.
TEST_F(FormWidget, SettingsGroupsNeverOverlap)
{
    // At 440 the groups do not fit. At 696 and 720 they do, and the number group must start at
    // width / 2 + 2: 350 and 362.
    form->OnInitialUpdate();
    const struct {
        int width;
        bool fits;
    } panes[] = {{440, false}, {696, true}, {720, true}};
    for (const auto& [width, fits] : panes) {
        form->resize(width, 500);
        QApplication::processEvents();
        const QList<QGroupBox*> groups = form->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
        // The form must have exactly four direct-child group boxes.
        ASSERT_EQ(groups.size(), 4);
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const std::string title = groups[i]->title().toStdString();
            for (qsizetype j = i + 1; j < groups.size(); ++j)
                EXPECT_FALSE(groups[i]->geometry().intersects(groups[j]->geometry()))
                    << title << " and " << groups[j]->title().toStdString() << " at " << width;
            // Within each group, direct children must stay inside the group and must not overlap
            // one another. The c == d test skips comparing a control with itself.
            const QList<QWidget*> controls = groups[i]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* c : controls) {
                EXPECT_TRUE(groups[i]->rect().contains(c->geometry())) << title << " at " << width;
                for (QWidget* d : controls)
                    EXPECT_TRUE(c == d || !c->geometry().intersects(d->geometry())) << title << " at " << width;
            }
        }
        QGroupBox* series = nullptr;
        QGroupBox* number = nullptr;
        for (QGroupBox* g : groups) {
            if (g->title() == QStringLiteral("设置标准序列")) series = g;
            if (g->title() == QStringLiteral("待测溶液编号")) number = g;
        }
        ASSERT_TRUE(series && number);
        // At 440 only the no-overlap checks apply, so the number group may run past the pane's
        // edge.
        if (fits) {
            EXPECT_LT(series->geometry().right(), width / 2) << width;
            EXPECT_EQ(number->x(), width / 2 + 2) << width;
        }
    }
}

TEST_F(FormWidget, DoubleClickingARowShowsItsRecord)
{
    Add(0, 1, "a");
    Add(0, 1, "b");
    form->OnInitialUpdate();
    CResultListCtrl* list = form->ListWidget(kListSample1);
    // Selecting row 1 in the widget must be copied into the model's selectionMark.
    list->setCurrentCell(1, 0);
    list->selectRow(1);
    EXPECT_EQ(g_ResultForm.List(kListSample1).selectionMark, 1);
    // A double click moves to state 3 and makes the second kListSample1 record current.
    emit list->cellDoubleClicked(1, 0);
    EXPECT_EQ(g_Processor.m_State, 3);
    EXPECT_EQ(g_CurrentRecord, g_Records[1].get());
    // The refill in state 3 selects the displayed record's row.
    g_ResultForm.RefillResultLists();
    // A refill in state 3 reselects the displayed record's row in the widget too.
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex()));
}

TEST_F(FormWidget, SettingsControlsDriveTheModel)
{
    form->OnInitialUpdate();
    // The sample radio sets m_SolutionType to 1.
    form->m_radioSample->click();
    EXPECT_EQ(g_Processor.m_SolutionType, 1);
    // Auto numbering disables the number edit; the second click below turns it back off.
    form->m_checkAutoNumber->click();
    EXPECT_EQ(g_Processor.m_AutoNumber, 1);
    EXPECT_FALSE(form->m_editNumber->isEnabled());
    form->m_checkAutoNumber->click();
    form->m_editNumber->setText("15");
    form->m_btnPlus->click();  // from the member, not the typed text
    // The plus button works from m_SolutionNumber and rewrites the edit from it, so the typed "15"
    // has no effect.
    EXPECT_EQ(g_Processor.m_SolutionNumber, 1);
    EXPECT_EQ(form->m_editNumber->text(), "1");
    form->m_editNumber->setText("15");
    // Confirm reads the typed text. "x" is refused with one message and leaves 15 in place.
    form->m_btnConfirm->click();
    EXPECT_EQ(g_Processor.m_SolutionNumber, 15);
    form->m_editNumber->setText("x");
    form->m_btnConfirm->click();
    EXPECT_EQ(g_Processor.m_SolutionNumber, 15);
    EXPECT_EQ(prompts.messages.size(), 1u);

    // Switching to element 2 updates the captions, label text and label colours, as in the
    // ElementSwitch tests.
    form->m_radioElement2->click();
    EXPECT_EQ(g_Processor.m_Current.index, 1);
    EXPECT_EQ(form->m_radioElement2->text(), "●");
    EXPECT_EQ(form->m_radioElement1->text(), "");
    EXPECT_EQ(form->m_lblElement2->text(), "元素2-铅-参数:未设置");
    EXPECT_EQ(form->m_lblElement2->BkColor(), 0x0000FFu);
    EXPECT_EQ(form->m_lblElement1->BkColor(), 0x7D7D7Du);
    // The flag is read when a switch runs, so the element 1 click below is what hides element 2's
    // radio, label and preset button.
    g_Processor.m_Element[1].enabled = 0;
    form->m_radioElement1->click();
    EXPECT_FALSE(form->m_radioElement2->isVisible());
    EXPECT_FALSE(form->m_lblElement2->isVisible());
    EXPECT_FALSE(form->m_btnPreset2->isVisible());
}

TEST_F(FormWidget, DeleteMenuFollowsTheClickedListAndTheState)
{
    form->OnInitialUpdate();
    g_Processor.m_SolutionType = 1;
    // Registers the right-clicked list, then builds that list's menu. Returns the enabled state of
    // the action whose data equals id, or false when no action has it.
    auto enabled = [&](int list, int id) {
        g_ResultForm.OnListRightClick(list);
        std::unique_ptr<QMenu> menu(form->MakeDeleteMenu(list));
        for (QAction* a : menu->actions())
            if (a->data().toInt() == id) return a->isEnabled();
        return false;
    };
    EXPECT_TRUE(enabled(kListSample1, kCmdDeleteLatest));
    EXPECT_FALSE(enabled(kListStandard1, kCmdDeleteLatest));
    EXPECT_TRUE(enabled(kListStandard1, kCmdEditConcentration));
    EXPECT_FALSE(enabled(kListSample2, kCmdEditConcentration));
    // No enabled action carries 32808, so either it is absent or it is disabled.
    EXPECT_FALSE(enabled(kListSample1, 32808));
    g_Processor.m_State = 1;
    // State 1 disables deleting the selected rows.
    EXPECT_FALSE(enabled(kListSample1, kCmdDeleteSelected));
}

// ---------------------------------------------------------------------------------------

TEST_F(Widgets, ParameterBarButtonsShowTheSetsAndApplyThem)
{
    // Ten buttons share 700 pixels at 70 each, so button 3 spans x 210 to 279.
    CParBar bar;
    bar.resize(700, 35);
    bar.show();
    bar.OnInitialUpdate();
    EXPECT_EQ(bar.Button(0)->Caption(), "镉");
    EXPECT_EQ(bar.Button(9)->Caption(), "-10");
    EXPECT_EQ(bar.Button(3)->geometry(), QRect(210, 0, 70, 35));
    ASSERT_NE(bar.Tip(), nullptr);
    // The tooltip for a button must equal ParamSetTooltip of its preset.
    const std::string* tip = bar.Tip()->Logic().ToolText(bar.Button(5));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(*tip, ParamSetTooltip(g_Processor.m_Presets[5]));
    const QImage before = bar.Button(4)->Picture();
    // Clicking button 4 copies preset 4 into m_Live and leaves only button 4 selected.
    bar.Button(4)->click();
    EXPECT_EQ(g_Processor.m_Live.name, "钨钼");
    for (int k = 0; k < 10; ++k) EXPECT_EQ(bar.Button(k)->Selected(), k == 4 ? 1 : 0);
    // The face turns from blue to red.
    const QImage after = bar.Button(4)->Picture();
    // Samples pixel (3, 3): blue outweighs red before the click, and red outweighs blue after.
    const QColor b = before.pixelColor(3, 3), a = after.pixelColor(3, 3);
    EXPECT_GT(b.blue(), b.red());
    EXPECT_GT(a.red(), a.blue());
    // A saved slot shows its new caption.
    g_Processor.m_Presets[4].name = "新名";
    // The refresh reloads the captions from the presets and clears the selection on button 4.
    g_ModelHooks.refreshParBar();
    EXPECT_EQ(bar.Button(4)->Caption(), "新名");
    EXPECT_EQ(bar.Button(4)->Selected(), 0);
}

// Element 2 is disabled here, so its list and label stay hidden. Each series list has 20 rows.
// Column 0 marks the current position with "◆", and column 2 shows the value with four decimals,
// or "0" for zero. Only a double-click edit writes stand.ini.
TEST_F(Widgets, SeriesDialogShowsBothSeriesAndStaysOpenOnEscape)
{
    g_Processor.m_Element[0] = ElementSlot{1, "镉", 0};
    g_Processor.m_Element[1] = ElementSlot{0, "铅", 1};
    g_Processor.m_Series[0][2] = 1.5;
    g_Processor.m_SeriesPos[0] = 2;
    // The toggle opens the dialog; OpenSeriesDialog returns it, or nullptr when it is closed.
    ToggleSeriesDialog();
    CStandardSeriesDialog* d = OpenSeriesDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->m_lstSeries1->rowCount(), 20);
    EXPECT_EQ(d->m_lstSeries1->CellText(2, 0), "◆");
    EXPECT_EQ(d->m_lstSeries1->CellText(2, 2), "1.5000");
    EXPECT_EQ(d->m_lstSeries1->CellText(3, 2), "0");
    COLORREF t = 0, b = 0;
    // The marked row's column 1 gets text 0x00FFFF on back 0xFF0000.
    d->m_lstSeries1->CellColors(2, 1, t, b);
    EXPECT_EQ(t, 0x00FFFFu);
    EXPECT_EQ(b, 0xFF0000u);
    EXPECT_EQ(d->m_lblSeries1->text(), "标准溶液1- 镉");
    EXPECT_FALSE(d->m_lstSeries2->isVisible());
    EXPECT_FALSE(d->m_lblSeries2->isVisible());

    // A click moves the position; the unit is shared; neither writes stand.ini.
    emit d->m_lstSeries1->cellClicked(5, 0);
    // A click moves the position and the marker; nothing is written to disk.
    EXPECT_EQ(g_Processor.m_SeriesPos[0], 5);
    EXPECT_EQ(d->m_lstSeries1->CellText(5, 0), "◆");
    EXPECT_EQ(d->m_lstSeries1->CellText(2, 0), "");
    // One unit edit serves both series: it sets m_SeriesUnit[1] here, and m_SeriesUnit[0] reads
    // "ppm" after the reload.
    d->m_editUnit->setText("ppm");
    EXPECT_EQ(g_Processor.m_SeriesUnit[1], "ppm");
    EXPECT_FALSE(std::filesystem::exists(dir + "/stand.ini"));

    // A double click asks the value (opening with 0) and writes stand.ini at once.
    ModalDriver driver;
    // Fires when the concentration dialog appears inside the double click's modal loop. It checks
    // the opening "0", then accepts 3.25.
    driver.WhenShown<CSetConcentrationDialog>([](CSetConcentrationDialog& c) {
        EXPECT_EQ(c.Edit()->text(), "0");
        c.Edit()->setText("3.25");
        c.OkButton()->click();
    });
    emit d->m_lstSeries1->cellDoubleClicked(7, 2);
    EXPECT_EQ(g_Processor.m_Series[0][7], 3.25);
    EXPECT_EQ(d->m_lstSeries1->CellText(7, 2), "3.2500");
    ASSERT_TRUE(std::filesystem::exists(dir + "/stand.ini"));
    g_Processor.m_Series[0][7] = 0;
    // Zeroing the member and reloading proves that 3.25 and "ppm" came back from stand.ini.
    g_Processor.LoadStandardSeries();
    EXPECT_EQ(g_Processor.m_Series[0][7], 3.25);
    EXPECT_EQ(g_Processor.m_SeriesUnit[0], "ppm");

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d, &esc);
    d->close();
    // Neither Escape nor close() hides the dialog; only the pane's toggle does.
    EXPECT_TRUE(d->isVisible());
    // The pane's button again closes it.
    ToggleSeriesDialog();
    // After the second toggle no series dialog is open.
    EXPECT_EQ(OpenSeriesDialog(), nullptr);
    QApplication::processEvents();
}

}  // namespace

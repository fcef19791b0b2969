// Information pane texts, the colour label, the confirmation box and the result list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QDialog>
#include <QHeaderView>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "shell/color_label.h"
#include "shell/confirm_dialog.h"
#include "shell/info_pane.h"
#include "shell/result_list.h"
#include "shell/shell_hooks.h"
#include "shell/startup_env.h"

namespace {
// Fixture that resets the processor, the displayed record, the dual-peak mode and selection, the
// shell hooks and the result-pane flag both before and after each test, so every test starts from
// default-constructed globals and leaves none of its changes to the next.
class InfoTextTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        g_Processor = CCurveProcessor();
        g_DisplayRecord = CRecord();
        g_DualPeakMode = 0;
        g_DualPeakSel = 0;
        g_ShellHooks = ShellHooks();
        g_ResultPaneReady = 0;
    }
};
}  // namespace

TEST_F(InfoTextTest, DefaultLiveParameters)
{
    // With all globals at their defaults the parameter text shows the live defaults; the two-digit
    // fields pad range 5 and compensation 0 to "05" and "00", and a fixed run of spaces separates
    // the two items on the first line.
    EXPECT_EQ(InfoParameterText(),
              "[量程：05档]                [补偿：00档]\n"
              "[原点电位：-480(mV)]\n"
              "[扫描电压：500(mV)]\n"
              "[扫描速率：250(mV/s)]\n"
              "[间隔时间：5 (s)]\n"
              "[测试方法：1:阴极化]\n"
              "[工作模式：常规]");
    // State 0 with no results gives the waiting message, and an element with no name is shown as
    // "-".
    EXPECT_EQ(InfoMeasurementText(), "等待状态，没有测量信息");
    EXPECT_EQ(InfoObjectNamesText(), "[测量对象1：-]");

    // State 1 means a scan has started but still has no results, so only the message changes.
    g_Processor.m_State = 1;
    EXPECT_EQ(InfoMeasurementText(), "已经开始扫描，但没有测量信息");

    // Recording the third scan, evaluated.
    g_Processor.m_State = 2;
    // In state 2 the header gives the element name and the recorded count (3 gives "第3幅"). The
    // potential -612.5 prints with two decimals, the value 0.123456 rounds to five as 0.12346, and
    // window mode 1 picks the "前峰-后谷" name.
    g_Processor.m_RecordedCount = 3;
    g_Processor.m_Element[0].name = "镉";
    g_Processor.m_Window[0] = {100, 100, 1, 1};
    g_Processor.m_PeakPotential[0] = -612.5;
    g_Processor.m_PeakValue[0] = 0.123456;
    g_Processor.m_PeakUnit[0] = "μA";
    EXPECT_EQ(InfoMeasurementText(),
              "测量元素1-【 镉 】:【记录状态，第3幅】\n"
              "出峰电位：       -612.50 mV\n"
              "峰值：           0.12346 μA\n"
              "测量模模式： “前峰-后谷”模式");

    // Dual-peak: the selected element's window and results.
    g_DualPeakMode = 1;
    // Selection 1 in dual-peak mode makes the text read index 1 of the element, window and result
    // arrays, numbered "测量元素2". State 0 adds the dotted waiting prefix, the unset potential prints
    // as 0.00, and window mode 3 picks the tangent-method name.
    g_DualPeakSel = 1;
    g_Processor.m_State = 0;
    g_Processor.m_Element[1] = {1, "铅", 1};
    g_Processor.m_Window[1] = {300, 50, 1, 3};
    g_Processor.m_PeakValue[1] = 2;
    g_Processor.m_PeakUnit[1] = "nA";
    EXPECT_EQ(InfoMeasurementText(),
              "等待状态.................\n测量元素2-【 铅 】\n:"
              "出峰电位：       0.00 mV\n"
              "峰值：           2.00000 nA\n"
              "测量模模式： “切线法”模式");
    // In dual-peak mode the name line lists both measurement objects.
    EXPECT_EQ(InfoObjectNamesText(), "[测量对象1：镉]       [测量对象2：铅]");
}

TEST_F(InfoTextTest, DisplayedRecordAndDamagedIndices)
{
    // State 3 makes both texts come from g_DisplayRecord instead of the live processor.
    g_Processor.m_State = 3;
    CRecord& r = g_DisplayRecord;
    r.m_Params = {-320, 10, -3, 3, 2, 800, 100, 12, "铅"};
    r.m_Element = {1, "铅", 1};
    r.m_FrameCount = 4;
    r.m_PeakPotential = -400.256;
    r.m_PeakValue = 1.5;
    r.m_PeakUnit = "μA";
    r.m_Window = {10, 20, 1, 2};
    r.m_Number = 7;
    // The two-digit field pads 5 to "05", but 10 and -3 already fill it and are printed as they
    // are.
    EXPECT_EQ(InfoParameterText(),
              "[量程：10档]                [补偿：-3档]\n"
              "[原点电位：-320(mV)]\n"
              "[扫描电压：800(mV)]\n"
              "[扫描速率：100(mV/s)]\n"
              "[间隔时间：12 (s)]\n"
              "[测试方法：4:阳极溶出]\n"
              "[工作模式：导数I I']");
    // The record header puts the element index in brackets and gives the frame count. -400.256
    // rounds to -400.26, and a last line joins the record's name and its number 7.
    EXPECT_EQ(InfoMeasurementText(),
              "测量元素[2]-【 铅 】   共计扫描[ 4 ]幅\n"
              "出峰电位：       -400.26 mV\n"
              "峰值：           1.50000 μA\n"
              "测量模模式： “前谷-后峰”模式\n"
              "名称编号：铅 - 7");
    // Values out of their tables (a damaged file) show no name instead of reading past them.
    r.m_Params.method = 9;
    r.m_Params.workMode = -1;
    r.m_Window.mode = 4;
    // Only the affected fragments are searched for: nothing between the label and the closing
    // bracket, and nothing after the mode label.
    EXPECT_NE(InfoParameterText().find("[测试方法：]\n[工作模式：]"), std::string::npos);
    EXPECT_NE(InfoMeasurementText().find("测量模模式： \n"), std::string::npos);
}

TEST_F(InfoTextTest, PaneKeepsNamesInState3AndCallsResultPane)
{
    // These counters record how often each shell hook runs.
    int switches = 0, series = 0;
    g_ShellHooks.applyElementSwitch = [&] { ++switches; };
    g_ShellHooks.showSeriesLabels = [&] { ++series; };
    CInfo info;
    info.resize(580, 120);
    // For a 580x120 pane the layout splits it in half. The parameter label takes the left 290 px
    // at full height, the name label the top 30 px of the right half, and the measurement label
    // the 90 px below it.
    info.OnInitialUpdate();
    EXPECT_EQ(info.m_lblNames->text().toStdString(), "[测量对象1：-]");
    EXPECT_EQ(switches, 0);  // the result pane is not ready yet
    EXPECT_EQ(info.m_lblParams->geometry(), QRect(0, 0, 290, 120));
    EXPECT_EQ(info.m_lblNames->geometry(), QRect(290, 0, 290, 30));
    EXPECT_EQ(info.m_lblMeasure->geometry(), QRect(290, 30, 290, 90));
    // The colours are compared as raw COLORREF values.
    EXPECT_EQ(info.m_lblParams->BkColor(), 0x00FF0000u);
    EXPECT_EQ(info.m_lblMeasure->BkColor(), 0x00553455u);
    EXPECT_EQ(info.m_lblNames->TextColor(), 0x0000FFFFu);

    // With the result pane ready, ShowObjectNames in state 3 keeps the old text and calls no hook
    // even though the name changed. Back in state 0 one call refreshes the text, runs
    // applyElementSwitch once and runs showSeriesLabels three times.
    g_ResultPaneReady = 1;
    g_Processor.m_State = 3;
    g_Processor.m_Element[0].name = "新";
    info.ShowObjectNames();
    EXPECT_EQ(info.m_lblNames->text().toStdString(), "[测量对象1：-]");
    EXPECT_EQ(switches, 0);
    g_Processor.m_State = 0;
    info.ShowObjectNames();
    EXPECT_EQ(info.m_lblNames->text().toStdString(), "[测量对象1：新]");
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(series, 3);
}

// A fixed colour is stored as given. COLORREF(-1) instead takes the application palette's
// ButtonText or Button colour at the moment of the call, and the background also goes into the
// label's own Window palette role.
TEST(ColorLabel, MinusOneTakesTheSystemColoursOfTheMoment)
{
    CColorLabel label;
    label.SetTextColor(0x0000FF);
    label.SetBkColor(0x00FF00);
    EXPECT_EQ(label.TextColor(), 0x0000FFu);
    // The application palette is saved so it can be restored at the end and not affect later
    // tests.
    QPalette saved = QApplication::palette();
    QPalette pal = saved;
    pal.setColor(QPalette::ButtonText, QColor(1, 2, 3));
    pal.setColor(QPalette::Button, QColor(4, 5, 6));
    QApplication::setPalette(pal);
    label.SetTextColor(COLORREF(-1));
    label.SetBkColor(COLORREF(-1));
    EXPECT_EQ(label.TextColor(), RgbRef(1, 2, 3));
    EXPECT_EQ(label.BkColor(), RgbRef(4, 5, 6));
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(4, 5, 6));
    QApplication::setPalette(saved);
}

TEST(ConfirmDialog, LayoutFaceAndAnswers)
{
    CConfirmDialog dlg;
    // The dialog is 500x310. OK is centred at a quarter of the width (125 - w/2) and Cancel at
    // three quarters (375 - w/2). The bottom edge of OK is 15 px above the dialog's bottom:
    // bottom() + 1 = 295.
    EXPECT_EQ(dlg.size(), QSize(500, 310));
    const QRect ok = dlg.OkButton()->geometry(), cancel = dlg.CancelButton()->geometry();
    EXPECT_EQ(ok.x(), 500 / 4 - ok.width() / 2);
    EXPECT_EQ(cancel.x(), 3 * 500 / 4 - cancel.width() / 2);
    EXPECT_EQ(ok.bottom() + 1, 310 - 15);

    // PaintConfirmFace draws g_ConfirmText onto an image of the given size. On row 100, x = 0, 3
    // and 6 land in the three nested borders.
    g_ConfirmText = "第一行\n第二行";
    QImage face = PaintConfirmFace(500, 310);
    EXPECT_EQ(FromQColor(face.pixel(0, 100)), 0x000000u);  // black outer frame
    EXPECT_EQ(FromQColor(face.pixel(3, 100)), 0x808080u);  // grey inset 2
    EXPECT_EQ(FromQColor(face.pixel(6, 100)), 0xC0C0C0u);  // silver inset 5
    EXPECT_EQ(FromQColor(face.pixel(250, 20)), 0xFFFFFFu);
    // Any pure red pixel (0x0000FF, with red in the low byte) in the central band counts as drawn
    // text. That band runs over y 38..231 and x 25..474.
    bool red = false;
    for (int y = 310 / 8; y < 3 * 310 / 4 && !red; ++y)
        for (int x = 25; x < 475 && !red; ++x) red = FromQColor(face.pixel(x, y)) == 0x0000FFu;
    EXPECT_TRUE(red);

    // Enter answers OK, Esc answers Cancel.
    for (auto [key, expected] : {std::pair{Qt::Key_Return, QDialog::Accepted},
                                 std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
        CConfirmDialog d;
        // A zero-delay timer fires only once exec() is running its event loop. The key then goes
        // to the focused widget, or to the dialog if none has focus. The key is copied into the
        // capture because C++17 lambdas cannot capture a structured binding.
        QTimer::singleShot(0, &d, [&d, key = key] {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(d.focusWidget() ? d.focusWidget() : &d, &press);
        });
        EXPECT_EQ(d.exec(), expected);
    }
}

TEST(ConfirmDialog, ShowNoticeGoesThroughThePromptService)
{
    // The scripted service records each confirmation text and answers from its list. ShowNotice
    // uses up the single false answer, and RunConfirmDialog then finds none left and returns true.
    ScriptedPrompts scripted;
    scripted.answers = {false};
    SetPrompts(&scripted);
    ShowNotice("请选择一个出峰框!");
    g_ConfirmText = "问题";
    EXPECT_TRUE(RunConfirmDialog());  // scripted answers run out: default OK
    // The scripted service is detached before it goes out of scope. Two recorded confirmations
    // show that both calls went through it, and g_ConfirmText is left as set.
    SetPrompts(nullptr);
    ASSERT_EQ(scripted.confirmations.size(), 2u);
    EXPECT_EQ(scripted.confirmations[0], "请选择一个出峰框!");
    EXPECT_EQ(g_ConfirmText, "问题");
}

TEST(ResultList, ColumnSpecParsing)
{
    using V = std::vector<ColumnSpecItem>;
    // ';' separates items and ',' separates a name from its width. A trailing ';' adds nothing,
    // and an item with no comma ("tail") is dropped. The width is the leading integer, so " 12px"
    // gives 12, and an empty or non-numeric width gives 0. Names keep their spaces, and an empty
    // spec gives no columns.
    const struct {
        const char* spec;
        V expected;
    } cases[] = {
        {",30;ID,30;浓度,80;", V{{"", 30}, {"ID", 30}, {"浓度", 80}}},
        {"ID,20;名称,80;浓度,100;峰峰,100;出峰电位,85;唯一号,10",
         V{{"ID", 20}, {"名称", 80}, {"浓度", 100}, {"峰峰", 100}, {"出峰电位", 85}, {"唯一号", 10}}},
        {"A,10;tail", V{{"A", 10}}},
        {"A, 12px;B,;C,x", V{{"A", 12}, {"B", 0}, {"C", 0}}},
        {" T ,5", V{{" T ", 5}}},
        {"", V{}},
    };
    for (auto& c : cases) EXPECT_EQ(ParseColumnSpec(c.spec), c.expected) << c.spec;
}

TEST(ResultList, RowsColoursAndBounds)
{
    CResultListCtrl list;
    // SetColumns returns 1 and creates all three columns, including the first one with an empty
    // name.
    EXPECT_EQ(list.SetColumns(",30;ID,30;浓度,80;"), 1);
    EXPECT_EQ(list.m_nColumns, 3);
    EXPECT_EQ(list.columnWidth(2), 80);
    EXPECT_EQ(list.horizontalHeaderItem(2)->text(), QStringLiteral("浓度"));
    // AddRow returns the new row's index. A shorter row leaves its missing cells as empty text.
    EXPECT_EQ(list.AddRow({"1", "2", "3"}), 0);
    EXPECT_EQ(list.AddRow({"a"}), 1);
    EXPECT_EQ(list.CellText(1, 0), "a");
    EXPECT_EQ(list.CellText(1, 2), "");
    // A background of -1 stores the list's own m_crBack.
    list.SetCellColors(0, 1, 0x0000FF, COLORREF(-1));
    COLORREF t = 0, b = 0;
    ASSERT_TRUE(list.CellColors(0, 1, t, b));
    EXPECT_EQ(t, 0x0000FFu);
    EXPECT_EQ(b, list.m_crBack);
    // Row 5 does not exist, so the call changes nothing. Column 3 is out of range, so SetCellText
    // fails, and row 2 has no rectangle since only rows 0 and 1 exist.
    list.SetCellColors(5, 1, 0, 0);  // outside: nothing
    EXPECT_FALSE(list.SetCellText(0, 3, "x"));
    EXPECT_TRUE(list.SetCellText(0, 2, "x"));
    QRect r;
    EXPECT_FALSE(list.GetCellRect(2, 0, r));
    // DeleteAllRows removes the rows but keeps the columns.
    list.DeleteAllRows();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.columnCount(), 3);
}

TEST(ResultList, SelectedRowsShowTheHighlightOverCellColours)
{
    CResultListCtrl list;
    list.resize(300, 200);
    list.SetColumns("ID,60;名称,80;浓度,100");
    list.AddRow({"1", "a", "0.5"});
    list.AddRow({"2", "b", "1.0"});
    list.SetCellColors(1, 1, 0x000000, 0x00FFFF);  // yellow background
    list.show();
    QApplication::processEvents();
    QRect cell;
    ASSERT_TRUE(list.GetCellRect(1, 1, cell));
    // Each reading grabs the viewport freshly, so it shows the current selection state.
    auto colourAt = [&](QPoint p) {
        return FromQColor(QColor(list.viewport()->grab().toImage().pixel(p)));
    };
    // The point 3 px inside the cell avoids the grid lines. Selecting the row paints m_crHighBack
    // over the cell's own yellow, and clearing the selection brings the yellow back.
    const QPoint inside = cell.topLeft() + QPoint(3, 3);
    EXPECT_EQ(colourAt(inside), 0x00FFFFu);
    list.selectRow(1);
    QApplication::processEvents();
    EXPECT_EQ(colourAt(inside), list.m_crHighBack);
    list.clearSelection();
    QApplication::processEvents();
    EXPECT_EQ(colourAt(inside), 0x00FFFFu);
    // Vertical grid line at the right edge of column 0, black.
    EXPECT_EQ(colourAt(QPoint(59, 150)), 0x000000u);
    // An empty list keeps its vertical lines but has no horizontal ones.
    list.DeleteAllRows();
    QApplication::processEvents();
    // Column 0 is 60 px wide, so its line sits at x = 59 even below the last row. The point one
    // row height down lies where a row boundary would be and must stay unlined.
    EXPECT_EQ(colourAt(QPoint(59, 150)), 0x000000u);
    EXPECT_NE(colourAt(QPoint(30, cell.height())), 0x000000u);
}

TEST(ResultList, ColumnsKeepTheWidthsOfTheirSpecification)
{
    // For each spec every column keeps its parsed width, and each section starts at the sum of the
    // widths before it. For "A,1;B,3;C,7;D,250", D starts at 11. Widths as small as 1 are not
    // widened.
    for (const char* spec : {"ID,20;名称,80;浓度,100;峰峰,100;出峰电位,85;唯一号,10",
                             ",30;ID,30;浓度,80;", "A,1;B,3;C,7;D,250"}) {
        CResultListCtrl list;
        list.SetColumns(spec);
        const std::vector<ColumnSpecItem> items = ParseColumnSpec(spec);
        ASSERT_EQ(list.columnCount(), int(items.size())) << spec;
        int x = 0;
        for (int c = 0; c < list.columnCount(); ++c) {
            EXPECT_EQ(list.columnWidth(c), items[size_t(c)].width) << spec << " column " << c;
            EXPECT_EQ(list.horizontalHeader()->sectionPosition(c), x) << spec << " column " << c;
            x += items[size_t(c)].width;
        }
    }
}

TEST(ResultList, GridLinesStayOnTheColumnEdgesAfterASidewaysScroll)
{
    CResultListCtrl list;
    list.resize(220, 160);
    // The columns add up to 395 px (20+80+100+100+85+10) in a 220 px list, so it scrolls sideways.
    // The odd offsets 7 and 37 catch lines drawn at unscrolled positions.
    list.SetColumns("ID,20;名称,80;浓度,100;峰峰,100;出峰电位,85;唯一号,10");
    for (int r = 0; r < 3; ++r) {
        list.AddRow({"1", "铅-1", "待测样品", "1.00000 μA", "-700.00 mV", "1"});
        for (int c = 0; c < 6; ++c) list.SetCellColors(r, c, 0x000000, 0x00FFFF);
    }
    list.show();
    QApplication::processEvents();
    for (int scroll : {0, 7, 37, 133}) {
        list.horizontalScrollBar()->setValue(scroll);
        QApplication::processEvents();
        const QImage img = list.viewport()->grab().toImage();
        // The line is sampled half a row down. Cells whose right pixel lies outside the grabbed
        // image are skipped, but each offset must show at least one edge.
        const int y = list.rowHeight(0) / 2;
        int edges = 0;
        for (int c = 0; c < list.columnCount(); ++c) {
            QRect cell;
            ASSERT_TRUE(list.GetCellRect(0, c, cell));
            const int x = cell.right();
            if (x < 1 || x >= img.width()) continue;
            ++edges;
            // The line sits on the cell's last pixel, the cell's own colour just before it.
            EXPECT_EQ(FromQColor(QColor(img.pixel(x, y))), 0x000000u) << scroll << " column " << c;
            if (cell.width() > 2) {
                EXPECT_EQ(FromQColor(QColor(img.pixel(x - 1, y))), 0x00FFFFu)
                    << scroll << " column " << c;
            }
        }
        EXPECT_GT(edges, 0) << scroll;
    }
}

TEST(ConfirmDialog, PromptsOpenOverTheMainWindowOrTheDialogInFront)
{
    QMainWindow frame;
    frame.show();
    QApplication::processEvents();
    // With only the frame shown, PromptOwner gives the active window, or the frame when none is
    // active.
    EXPECT_EQ(PromptOwner(), QApplication::activeWindow() ? QApplication::activeWindow() : &frame);
    QDialog dialog(&frame);
    bool checked = false;
    // The timer runs inside the modal dialog's own event loop, where PromptOwner must return that
    // dialog. reject() ends exec(), and checked proves the check ran.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(PromptOwner(), &dialog);
        checked = true;
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(checked);
}

TEST(StartupEnvironment, ADisplayIsFoundOnlyWhereQtWouldFindOne)
{
    // The map is static so the lambda can reach it without capturing anything. A lookup returns
    // nullptr for an unset variable.
    static std::map<std::string, std::string> vars;
    auto env = [](const char* n) -> const char* {
        auto it = vars.find(n);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
    const struct {
        std::map<std::string, std::string> vars;
        std::vector<std::string> args;
        bool found;
    } cases[] = {
        {{}, {}, false},
        {{{"DISPLAY", ""}}, {}, false},
        {{{"DISPLAY", ":0"}}, {}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
        {{}, {"-platform", "offscreen"}, true},
        {{}, {"--simulate"}, false},
    };
    // DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM or a -platform argument each counts as a display.
    // An empty DISPLAY does not, and neither does an unrelated option.
    for (const auto& c : cases) {
        vars = c.vars;
        // A program name is put first as argv[0]. The char pointers point into args, which is not
        // resized once they are taken.
        std::vector<std::string> args{"varo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        EXPECT_EQ(DisplayAvailable(int(argv.size()), argv.data(), env), c.found)
            << c.vars.size() << " " << c.args.size();
    }
    // The message for a missing display must mention xvfb-run.
    EXPECT_NE(NoDisplayMessage().find("xvfb-run"), std::string::npos);
}

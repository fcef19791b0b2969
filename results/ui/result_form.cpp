/*
 * Builds the result pane: six result lists, element 1 on the left half and element 2 on the right,
 * under hand-placed controls for solution type, series, solution number and element switching.
 * State lives in g_ResultForm; the widgets forward clicks and selections to it, and it calls back
 * through onChange, which OnModelChange routes to a full list resync, an appended row, a scroll or
 * a control resync. m_Syncing is raised while the form writes model state into widgets, so the
 * selection signals those writes emit are not pushed back into the model. Layout and the list
 * columns wait for OnInitialUpdate, which also sets g_ResultPaneReady; after it, every resize
 * re-runs Layout.
 */
#include "results/ui/result_form.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include "model/processor.h"
#include "results/commands.h"
#include "results/ui/series_dialog.h"
#include "shell/color_label.h"
#include "shell/fonts.h"
#include "shell/result_list.h"
#include "shell/shell_hooks.h"

// Set by the constructor and cleared by the destructor only while it still points at that form.
CResultForm* g_pResultForm = nullptr;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Items of the "删除数据" popup in their order; 0 is a separator line of stars (disabled).
struct MenuItem {
    int id;
    const char* text;
};
// Each item's enabled state, the star lines included, comes from ResultListCommandEnabled when the
// menu is built.
constexpr MenuItem kDeleteMenu[] = {
    {32808, "***删除当前选中的测量结果***"},
    {kCmdDeleteSelected, "执行删除命令（该操作不可逆）"},
    {32809, "*********************************"},
    {kCmdEditConcentration, "修改标准浓度"},
    {kCmdEditPeak, "修改峰值"},
    {kCmdEditNumber, "修改溶液编号"},
    {kCmdCopyResult, "根据当前列表数据复制测量结果"},
    {32827, "*********************************"},
    {kCmdDeleteLatest, "删除最近一次测量数据（双元素一起删除)"},
};

// A group box that paints its own face behind its title, so the title reads on either half
// of the pane.
class FacedGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        {
            // The title rectangle comes from the style, so the fill lands where the style draws
            // the label; the painter is scoped to end before the base class paints the same
            // widget.
            QStyleOptionGroupBox opt;
            initStyleOption(&opt);
            const QRect title =
                style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, this);
            QPainter p(this);
            p.fillRect(title, palette().color(QPalette::Button));
        }
        // The base paint then draws the frame and the title text over the filled rectangle.
        QGroupBox::paintEvent(e);
    }
};

// Radios and check boxes paint their whole face, as the controls of a dialog do.
void GiveOwnFace(QWidget* w)
{
    QPalette pal = w->palette();
    // Window and WindowText take the button colours, and auto-fill paints that Window colour
    // behind the control, so it looks the same on the blue and the grey half.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ButtonText));
    w->setPalette(pal);
    w->setBackgroundRole(QPalette::Window);
    w->setAutoFillBackground(true);
}

}  // namespace

CResultForm::CResultForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CResultForm"));
    g_pResultForm = this;
    // The model is loaded from the processor before any widget is synced from it.
    g_ResultForm.LoadFromProcessor();

    m_lblElement2 = new CColorLabel(this);
    m_lblElement1 = new CColorLabel(this);
    m_lstScan2 = new CResultListCtrl(this);
    m_lstScan1 = new CResultListCtrl(this);
    m_lstStandard2 = new CResultListCtrl(this);
    m_lstStandard1 = new CResultListCtrl(this);
    m_lstSample2 = new CResultListCtrl(this);
    m_lstSample1 = new CResultListCtrl(this);

    m_groupType = new FacedGroupBox(QStringLiteral("待测溶液类型"), this);
    m_radioStandard = new QRadioButton(QStringLiteral("标准溶液"), m_groupType);
    m_radioSample = new QRadioButton(QStringLiteral("待测样品"), m_groupType);
    m_groupSeries = new FacedGroupBox(QStringLiteral("设置标准序列"), this);
    m_btnSeries = new QPushButton(QStringLiteral("设置标准序列"), m_groupSeries);
    m_checkAutoSeries = new QCheckBox(QStringLiteral("自动序列测量"), m_groupSeries);
    m_groupNumber = new FacedGroupBox(QStringLiteral("待测溶液编号"), this);
    m_editNumber = new QLineEdit(m_groupNumber);
    m_btnPlus = new QPushButton(QStringLiteral("+"), m_groupNumber);
    m_checkAutoNumber = new QCheckBox(QStringLiteral("自动编号"), m_groupNumber);
    m_btnConfirm = new QPushButton(QStringLiteral("确认"), m_groupNumber);
    m_groupElement = new FacedGroupBox(QStringLiteral("参数切换"), this);
    m_radioElement1 = new QPushButton(QStringLiteral("●"), m_groupElement);
    m_radioElement2 = new QPushButton(QString(), m_groupElement);
    // The element labels move into the element group, so Layout places them relative to that
    // group.
    m_lblElement1->setParent(m_groupElement);
    m_lblElement2->setParent(m_groupElement);
    m_lblElement1->setText(QStringLiteral("测量元素1"));
    m_lblElement2->setText(QStringLiteral("测量元素2"));
    m_lblElement1->setWordWrap(false);
    m_lblElement2->setWordWrap(false);
    m_btnPreset1 = new QPushButton(QStringLiteral("▼"), m_groupElement);
    m_btnPreset2 = new QPushButton(QStringLiteral("▼"), m_groupElement);
    for (QWidget* w : {static_cast<QWidget*>(m_radioStandard), static_cast<QWidget*>(m_radioSample),
                       static_cast<QWidget*>(m_checkAutoSeries), static_cast<QWidget*>(m_checkAutoNumber)})
        GiveOwnFace(w);
    // Checkable, auto-exclusive push buttons with the same parent behave as a radio pair.
    for (QPushButton* b : {m_radioElement1, m_radioElement2}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
    }

    // Type 0 is standard and 1 is sample, the same values SyncControls checks.
    connect(m_radioStandard, &QRadioButton::clicked, this, [] { g_ResultForm.OnSolutionType(0); });
    connect(m_radioSample, &QRadioButton::clicked, this, [] { g_ResultForm.OnSolutionType(1); });
    connect(m_checkAutoSeries, &QCheckBox::clicked, this,
            [this] { g_ResultForm.OnAutoSeries(m_checkAutoSeries->isChecked() ? 1 : 0); });
    connect(m_checkAutoNumber, &QCheckBox::clicked, this,
            [this] { g_ResultForm.OnAutoNumber(m_checkAutoNumber->isChecked() ? 1 : 0); });
    connect(m_btnPlus, &QPushButton::clicked, this, [] { g_ResultForm.OnNumberPlus(); });
    // The edit's text is passed on as typed.
    connect(m_btnConfirm, &QPushButton::clicked, this,
            [this] { g_ResultForm.OnConfirmNumber(m_editNumber->text().toStdString()); });
    connect(m_btnSeries, &QPushButton::clicked, this, [] { ToggleSeriesDialog(); });
    connect(m_radioElement1, &QPushButton::clicked, this, [] { g_ResultForm.OnElementRadio(0); });
    connect(m_radioElement2, &QPushButton::clicked, this, [] { g_ResultForm.OnElementRadio(1); });
    connect(m_btnPreset1, &QPushButton::clicked, this, [this] { OnPresetButton(0); });
    connect(m_btnPreset2, &QPushButton::clicked, this, [this] { OnPresetButton(1); });

    // Every list pushes its selection changes; only lists below index 4 also get double-click
    // handling and the delete popup.
    for (int list = 0; list < kResultListCount; ++list) {
        CResultListCtrl* w = ListWidget(list);
        connect(w, &QTableWidget::itemSelectionChanged, this, [this, list] { PushSelection(list); });
        connect(w, &QTableWidget::currentCellChanged, this, [this, list] { PushSelection(list); });
        if (list >= 4) continue;
        connect(w, &QTableWidget::cellDoubleClicked, this, [this, list] {
            // The selection is pushed first, so the model acts on the row that was clicked.
            PushSelection(list);
            g_ResultForm.OnListDoubleClick(list);
        });
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, list] {
            PushSelection(list);
            g_ResultForm.OnListRightClick(list);
            QMenu* menu = MakeDeleteMenu(list);
            // exec blocks until the popup closes; the menu is deleted right after, since a fresh
            // one is built for each right click.
            menu->exec(QCursor::pos());
            delete menu;
        });
    }

    // The model calls back through onChange; the destructor clears it before the form goes away.
    g_ResultForm.onChange = [this](ResultFormChange c, int list) { OnModelChange(c, list); };
    // The controls show the model's state at once, before OnInitialUpdate.
    SyncControls();
}

CResultForm::~CResultForm()
{
    g_ResultForm.onChange = nullptr;
    if (g_pResultForm == this) g_pResultForm = nullptr;
}

CResultListCtrl* CResultForm::ListWidget(int list) const
{
    switch (list) {
    case kListStandard1: return m_lstStandard1;
    case kListStandard2: return m_lstStandard2;
    case kListSample1: return m_lstSample1;
    case kListSample2: return m_lstSample2;
    case kListScan1: return m_lstScan1;
    case kListScan2: return m_lstScan2;
    // Any other index gives null, which SyncList, AppendLastRow, PushSelection and the scroll case
    // check.
    default: return nullptr;
    }
}

void CResultForm::OnInitialUpdate()
{
    // Only the first call does work, since g_ResultPaneReady is set to 1 below.
    if (g_ResultPaneReady != 0) return;
    // m_Ready lets resizeEvent lay out the pane and SyncControls change the element-2 visibility
    // from now on.
    m_Ready = true;
    Layout();
    for (QWidget* w : {static_cast<QWidget*>(m_radioElement1), static_cast<QWidget*>(m_radioElement2),
                       static_cast<QWidget*>(m_lblElement1), static_cast<QWidget*>(m_lblElement2)})
        w->setFont(g_FontLarge);
    g_ResultForm.ApplyElementSwitch();
    g_ResultPaneReady = 1;
    // Columns are set before the refill adds rows.
    SetupLists();
    g_ResultForm.RefillResultLists();
    SyncControls();
}

void CResultForm::SetupLists()
{
    for (int list = 0; list < kResultListCount; ++list) {
        CResultListCtrl* w = ListWidget(list);
        // Columns are set only on a list that has none, so a list that already has columns keeps
        // them.
        if (w->m_nColumns == 0) w->SetColumns(kResultColumns);
    }
}

void CResultForm::Layout()
{
    const int W = width(), H = height();
    // Each half is W / 2 wide; below the 100-pixel control strip the height splits in quarters:
    // standards one, samples two, scans one less 2 pixels. E.g. H = 500 gives q = 100, standards
    // at y 100, samples at 201 with height 200, scans at 402 with height 98.
    const int w = W / 2, q = (H - 100) / 4;
    m_lstStandard1->setGeometry(0, 100, w, q);
    m_lstSample1->setGeometry(0, 101 + q, w, 2 * q);
    m_lstScan1->setGeometry(0, 102 + 3 * q, w, q - 2);
    m_lstStandard2->setGeometry(w, 100, w, q);
    m_lstSample2->setGeometry(w, 100 + q, w, 2 * q);
    m_lstScan2->setGeometry(w, 102 + 3 * q, w, q - 2);

    // The settings above the lists: three groups in the first row, the element switch below.
    // The first two groups stay in the blue half, the number group in the grey one.
    const int r1 = m_radioStandard->sizeHint().width(), r2 = m_radioSample->sizeHint().width();
    // The type group is as wide as its two radios plus 4-pixel margins and a 2-pixel gap.
    const int typeW = 4 + r1 + 2 + r2 + 4;
    m_groupType->setGeometry(2, 0, typeW, 48);
    m_radioStandard->setGeometry(4, 20, r1, 22);
    m_radioSample->setGeometry(6 + r1, 20, r2, 22);
    const int seriesX = typeW + 4, check = m_checkAutoSeries->sizeHint().width();
    // The series group reaches one pixel short of the pane's middle but is never narrower than an
    // 80-pixel button plus the check box and margins.
    const int seriesW = std::max(w - 1 - seriesX, 4 + 80 + 2 + check + 4);
    m_groupSeries->setGeometry(seriesX, 0, seriesW, 48);
    // The series button takes the width the check box and margins leave.
    m_btnSeries->setGeometry(4, 18, seriesW - 10 - check, 26);
    m_checkAutoSeries->setGeometry(seriesW - 4 - check, 20, check, 22);
    // A pane too narrow for the first two groups to end before its middle: the number group
    // starts after them, beyond the pane's edge where it must, never over them.
    m_groupNumber->setGeometry(std::max(w + 2, seriesX + seriesW + 2), 0, 260, 48);
    // The number controls sit at fixed offsets inside the 260-pixel group.
    m_editNumber->setGeometry(6, 18, 70, 26);
    m_btnPlus->setGeometry(78, 18, 26, 26);
    m_checkAutoNumber->setGeometry(108, 20, 84, 22);
    m_btnConfirm->setGeometry(196, 18, 58, 26);
    // The element group spans the pane with 2-pixel margins, except when the pane is 8 pixels wide
    // or less.
    m_groupElement->setGeometry(2, 50, W > 8 ? W - 4 : W, 50);
    const int inner = W > 8 ? W - 4 : W;
    const int half = inner / 2;
    // Below the group's title, which paints its own face.
    m_radioElement1->setGeometry(4, 18, 32, 30);
    // Each half holds radio, label and preset button; the label gets what the other two and the
    // gaps leave, never below 0. E.g. inner 796 gives half 398 and labels 322 wide.
    m_lblElement1->setGeometry(40, 18, half - 76 > 0 ? half - 76 : 0, 30);
    m_btnPreset1->setGeometry(half - 32, 18, 28, 30);
    m_radioElement2->setGeometry(half + 4, 18, 32, 30);
    m_lblElement2->setGeometry(half + 40, 18, half - 76 > 0 ? half - 76 : 0, 30);
    m_btnPreset2->setGeometry(inner - 32, 18, 28, 30);
}

QRect CResultForm::SeriesGroupOnScreen() const
{
    // The part of the series group inside the pane, in screen coordinates; an empty QRect when
    // none of it is inside.
    const QRect shown = m_groupSeries->geometry() & rect();
    return shown.isEmpty() ? QRect() : QRect(mapToGlobal(shown.topLeft()), shown.size());
}

void CResultForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A Qt pane gets its real size only when shown: the layout follows every size.
    if (m_Ready) Layout();
}

void CResultForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int half = width() / 2;
    // Blue left half and grey right half, split at the same width / 2 as the lists.
    p.fillRect(QRect(0, 0, half, height()), QColor(52, 82, 152));
    p.fillRect(QRect(half, 0, width() - half, height()), QColor(189, 193, 202));
}

// ---------------------------------------------------------------------------------------

void CResultForm::OnModelChange(ResultFormChange change, int list)
{
    switch (change) {
    case ResultFormChange::Lists: SyncLists(); break;
    case ResultFormChange::RowAdded: AppendLastRow(list); break;
    case ResultFormChange::ScrollToEnd:
        // A list index with no widget scrolls nothing.
        if (CResultListCtrl* w = ListWidget(list)) w->scrollToBottom();
        break;
    case ResultFormChange::Controls: SyncControls(); break;
    }
}

void CResultForm::SyncLists()
{
    for (int list = 0; list < kResultListCount; ++list) SyncList(list);
}

void CResultForm::SyncList(int list)
{
    CResultListCtrl* w = ListWidget(list);
    if (!w) return;
    const ListState& l = g_ResultForm.List(list);
    // While m_Syncing is set, the selection signals fired by this rebuild are not pushed back into
    // the model.
    m_Syncing = true;
    w->DeleteAllRows();
    for (const ListRow& r : l.rows) {
        const int row = w->AddRow(r.texts);
        for (int c = 0; c < r.colouredColumns; ++c) w->SetCellColors(row, c, r.text, r.back);
    }
    w->clearSelection();
    // The current cell moves without selecting; the model's selected rows are then selected whole,
    // and rows past the end are skipped.
    if (l.selectionMark >= 0 && l.selectionMark < w->rowCount())
        w->setCurrentCell(l.selectionMark, 0, QItemSelectionModel::NoUpdate);
    for (int row : l.selected)
        if (row < w->rowCount())
            w->selectionModel()->select(w->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_Syncing = false;
}

void CResultForm::AppendLastRow(int list)
{
    CResultListCtrl* w = ListWidget(list);
    if (!w) return;
    const ListState& l = g_ResultForm.List(list);
    m_Syncing = true;
    // Rows the widget does not show yet (normally exactly the one just added).
    for (int i = w->rowCount(); i < static_cast<int>(l.rows.size()); ++i) {
        const ListRow& r = l.rows[size_t(i)];
        const int row = w->AddRow(r.texts);
        for (int c = 0; c < r.colouredColumns; ++c) w->SetCellColors(row, c, r.text, r.back);
    }
    m_Syncing = false;
    // After appending, the list scrolls down one page rather than jumping to the end.
    w->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
}

void CResultForm::PushSelection(int list)
{
    // Changes caused by the form's own writes are ignored.
    if (m_Syncing) return;
    CResultListCtrl* w = ListWidget(list);
    if (!w || !w->selectionModel()) return;
    std::set<int> rows;
    for (const QModelIndex& i : w->selectionModel()->selectedRows()) rows.insert(i.row());
    // The full set of selected rows and the current row, -1 for none, are sent together.
    g_ResultForm.SetSelection(list, rows, w->currentRow());
}

void CResultForm::SyncControls()
{
    const ResultFormModel& m = g_ResultForm;
    m_Syncing = true;
    m_radioStandard->setChecked(m.m_nSolutionType == 0);
    m_radioSample->setChecked(m.m_nSolutionType == 1);
    m_checkAutoSeries->setChecked(m.m_bAutoSeries != 0);
    m_checkAutoNumber->setChecked(m.m_bAutoNumber != 0);
    // The edit shows the number when it changed; a typed text stays until then.
    if (m.m_nNumber != m_ShownNumber) {
        m_editNumber->setText(QString::number(m.m_nNumber));
        m_ShownNumber = m.m_nNumber;
    }
    m_editNumber->setEnabled(m.NumberEditEnabled());

    const ElementView& v = m.Elements();
    m_radioElement1->setChecked(m.m_nElementRadio == 0);
    m_radioElement2->setChecked(m.m_nElementRadio == 1);
    m_radioElement1->setText(Q(v.radioCaption[0]));
    m_radioElement2->setText(Q(v.radioCaption[1]));
    m_radioElement1->setEnabled(m.ElementRadiosEnabled());
    m_radioElement2->setEnabled(m.ElementRadiosEnabled());
    CColorLabel* labels[2] = {m_lblElement1, m_lblElement2};
    for (int e = 0; e < 2; ++e) {
        if (v.label[e].empty()) continue;  // before the first switch: the template's text
        labels[e]->setText(Q(v.label[e]));
        labels[e]->SetTextColor(v.labelText[e]);
        labels[e]->SetBkColor(v.labelBack[e]);
    }
    // The element-2 controls keep their visibility until OnInitialUpdate has set m_Ready.
    if (m_Ready) {
        m_radioElement2->setVisible(v.element2Shown);
        m_lblElement2->setVisible(v.element2Shown);
        m_btnPreset2->setVisible(v.element2Shown);
    }
    m_Syncing = false;
}

// ---------------------------------------------------------------------------------------

QMenu* CResultForm::MakeDeleteMenu(int list)
{
    (void)list;  // the commands act on g_ClickedList, set by the right click
    // A fresh menu on each call; the caller deletes it after exec.
    auto* menu = new QMenu(QStringLiteral("删除数据"), this);
    for (const MenuItem& item : kDeleteMenu) {
        QAction* a = menu->addAction(QString::fromUtf8(item.text));
        const int id = item.id;
        a->setData(id);
        // The enabled state is read once, when the menu is built.
        a->setEnabled(ResultListCommandEnabled(id));
        // The popup stays open while the instrument runs on: the rule counts when chosen.
        connect(a, &QAction::triggered, this, [id] {
            if (ResultListCommandEnabled(id)) OnResultListCommand(id);
        });
    }
    return menu;
}

QMenu* CResultForm::MakePresetMenu()
{
    auto* menu = new QMenu(QStringLiteral("读取参数"), this);
    // Eleven items, set -1 first and then sets 0 to 9, each with its command id as data and a
    // check mark from PresetMenuItemChecked.
    for (int set = -1; set < 10; ++set) {
        QAction* a = menu->addAction(Q(PresetMenuItemText(set)));
        a->setData(set == -1 ? 32815 : 32786 + set);
        a->setCheckable(true);
        a->setChecked(PresetMenuItemChecked(set));
        // Choosing an item assigns its set, -1 included, through AssignElementPreset.
        connect(a, &QAction::triggered, this, [set] { AssignElementPreset(set); });
    }
    return menu;
}

void CResultForm::OnPresetButton(int element)
{
    // No menu is shown when the model's OnPresetMenuButton returns false.
    if (!g_ResultForm.OnPresetMenuButton(element)) return;
    QPushButton* b = element == 0 ? m_btnPreset1 : m_btnPreset2;
    b->setFocus();
    QMenu* menu = MakePresetMenu();
    // The menu opens at the button's bottom-left corner and is deleted once exec returns.
    menu->exec(b->mapToGlobal(QPoint(0, b->height())));
    delete menu;
}

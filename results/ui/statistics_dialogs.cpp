/*
 * Builds the two modal statistics dialogs, comparison and standard addition, on a shared frame,
 * and registers the commands that open them. Each dialog owns an m_Model that does the work and
 * keeps its results in g_CompareResults or g_AddResults. The dialog turns the model's rows into
 * list rows through ShowStatRows and AddStatRow, and redraws only after a model call reports
 * success. Clicking an element radio refills the source lists for that element. InstallStatistics
 * installs a desktop opener and queues RegisterStatisticsCommands on the frame-created hooks; both
 * commands are enabled only while the processor state is neither 1 nor 2.
 */
#include "results/ui/statistics_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "model/processor.h"
#include "results/ui/dialogs.h"
#include "results/value_entry.h"
#include "shell/color_label.h"
#include "shell/fonts.h"
#include "shell/mainframe.h"
#include "shell/result_list.h"
#include "shell/shell_hooks.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// States 1 and 2 count as busy; the two commands are disabled in them.
bool Busy() { return g_Processor.m_State == 1 || g_Processor.m_State == 2; }

// Handed to the models; each true pushes an override cursor and each false pops one, so the calls
// must come in pairs.
void WaitCursor(bool busy)
{
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

// A fixed 36-pixel width keeps both titles the same narrow column beside their lists.
CColorLabel* VerticalTitle(QWidget* parent, const char* text)
{
    auto* l = new CColorLabel(parent);
    l->SetTextColor(kStatTitleText);
    l->SetBkColor(kStatTitleBack);
    l->setFont(g_FontLarge);
    l->setAlignment(Qt::AlignCenter);
    l->setText(QString::fromUtf8(text));
    l->setFixedWidth(36);
    return l;
}

CResultListCtrl* StatList(QWidget* parent, const char* columns)
{
    auto* l = new CResultListCtrl(parent);
    // One whole row selected at a time makes currentRow the single row each handler passes to the
    // model, or -1 when there is none.
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->SetColumns(columns);
    // Wide enough for every column where the screen has room, so no row needs scrolling
    // sideways; on a smaller screen it scrolls.
    l->SetPreferredSize(QSize(l->AllColumnsWidth(), 0));
    return l;
}

// Radio group "元素选择，重新点击刷新数据"; the second radio only while element 2 is on.
QGroupBox* ElementGroup(QWidget* parent, QRadioButton*& r1, QRadioButton*& r2)
{
    auto* box = new QGroupBox(QStringLiteral("元素选择，重新点击刷新数据"), parent);
    auto* lay = new QHBoxLayout(box);
    r1 = new QRadioButton(Q(ElementRadioText(0)), box);
    r2 = new QRadioButton(Q(ElementRadioText(1)), box);
    r1->setFont(g_FontText);
    r2->setFont(g_FontText);
    r1->setChecked(true);
    // r1 starts checked, and OnElementRadio reads only r2, so while r2 is hidden the element index
    // stays 0.
    r2->setVisible(SecondElementEnabled());
    lay->addWidget(r1);
    lay->addWidget(r2);
    lay->addStretch();
    return box;
}

// Enter and Esc belong to the dialog's hidden "确定" and "退出": no button is pressed by
// Enter, each acts on a click or Space.
void NoAutoDefault(QDialog* d)
{
    // Finds only buttons that already exist, so the constructors call it after their last button
    // is made.
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

// Return and Enter accept the dialog and report the key as handled; every other key, Esc included,
// goes on to QDialog's own handling.
bool CloseOnEnter(QDialog* d, QKeyEvent* e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
    d->accept();
    return true;
}

void PaintBack(QWidget* w)
{
    QPainter p(w);
    // The whole rect is filled on every paint, under all child widgets.
    p.fillRect(w->rect(), ToQColor(kStatDialogBack));
}

// Group box titles, radio texts and labels on the dark background read in white (the
// radios' marks keep the text colour).
void LightTexts(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
}

// What both statistics dialogs share: caption and font, and on the left the standards and
// samples lists beside their vertical titles. Returns the grid the method group joins.
QGridLayout* StatDialogFrame(QDialog* d, CColorLabel*& standardTitle, CColorLabel*& sampleTitle,
                             CResultListCtrl*& standards, CResultListCtrl*& samples)
{
    d->setWindowTitle(QStringLiteral("统计分析"));
    // The commands also run the dialogs through exec, which is modal in any case.
    d->setModal(true);
    // The dialog's font reaches every child that sets none of its own; the titles and texts set
    // theirs explicitly.
    d->setFont(QFont(SongtiFace(), 10));
    LightTexts(d);
    standardTitle = VerticalTitle(d, kStandardTitle);
    sampleTitle = VerticalTitle(d, kSampleTitle);
    standards = StatList(d, kStatSourceColumns);
    samples = StatList(d, kStatSourceColumns);
    // Column 0 holds the titles and column 1 the lists, standards in row 0 and samples in row 1;
    // PlaceRightColumn adds column 2 across both rows.
    auto* grid = new QGridLayout(d);
    grid->addWidget(standardTitle, 0, 0);
    grid->addWidget(standards, 0, 1);
    grid->addWidget(sampleTitle, 1, 0);
    grid->addWidget(samples, 1, 1);
    return grid;
}

// The export and delete buttons under a method group's results.
void AddToolRow(QGroupBox* method, QVBoxLayout* mlay, QPushButton*& exportButton,
                QPushButton*& deleteButton, QPushButton*& deleteAllButton)
{
    auto* tools = new QHBoxLayout;
    exportButton = new QPushButton(QStringLiteral("导出excel数据"), method);
    deleteButton = new QPushButton(QStringLiteral("删除数据"), method);
    deleteAllButton = new QPushButton(QStringLiteral("删除所有数据"), method);
    tools->addWidget(exportButton);
    // The stretch keeps export on the left and pushes both delete buttons to the right.
    tools->addStretch();
    tools->addWidget(deleteButton);
    tools->addWidget(deleteAllButton);
    mlay->addLayout(tools);
}

// The right column: the element choice above the method group, beside the source lists.
// No column stretches: a stretched column may get less than its lists ask for even where
// the screen has room.
void PlaceRightColumn(QGridLayout* grid, QGroupBox* elementGroup, QGroupBox* method)
{
    auto* right = new QVBoxLayout;
    right->addWidget(elementGroup);
    // Stretch 1 gives extra height to the method group, and the element group keeps its own
    // height.
    right->addWidget(method, 1);
    grid->addLayout(right, 0, 2, 2, 1);
}

}  // namespace

void AddStatRow(CResultListCtrl* list, const StatListRow& row)
{
    // Every cell in row.back gets its back colour with text colour 0; cells past the end of
    // row.back keep the list's default colours.
    const int r = list->AddRow(row.texts);
    for (size_t c = 0; c < row.back.size(); ++c) list->SetCellColors(r, int(c), 0, row.back[c]);
}

void ShowStatRows(CResultListCtrl* list, const std::vector<StatListRow>& rows)
{
    // Replaces all rows, so the list shows exactly the rows given, none on an empty vector.
    list->DeleteAllRows();
    for (const StatListRow& row : rows) AddStatRow(list, row);
}

bool DesktopOpener::Open(const std::string& path)
{
    // The path becomes a file URL, and the result is what openUrl reports.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

// ---- comparison ----------------------------------------------------------------------------

CCompareDialog::CCompareDialog(QWidget* parent) : QDialog(parent)
{
    // Set before any model call, because the constructor fills the lists right away.
    m_Model.m_WaitCursor = WaitCursor;
    QGridLayout* grid =
        StatDialogFrame(this, m_lblStandardTitle, m_lblSampleTitle, m_lstStandards, m_lstSamples);
    m_lstResults = StatList(this, kCompareResultColumns);

    m_lblText = new CColorLabel(this);
    m_lblText->SetTextColor(kStatTitleText);
    m_lblText->SetBkColor(kStatTitleBack);
    m_lblText->setFont(g_FontText);
    m_lblText->setText(Q(m_Model.m_strDescription));
    m_lblText->setMinimumHeight(70);
    m_lblText->setWordWrap(true);

    QGroupBox* elements = ElementGroup(this, m_radElement1, m_radElement2);
    auto* method = new QGroupBox(QStringLiteral("标注比较法"), this);
    auto* mlay = new QVBoxLayout(method);
    auto* buttons = new QHBoxLayout;
    m_btnCompare = new QPushButton(QStringLiteral("统计"), method);
    m_btnCompareAll = new QPushButton(QStringLiteral("全部统计"), method);
    buttons->addWidget(m_btnCompare);
    buttons->addWidget(m_btnCompareAll);
    buttons->addStretch();
    mlay->addLayout(buttons);
    mlay->addWidget(m_lblText);
    mlay->addWidget(m_lstResults, 1);
    AddToolRow(method, mlay, m_btnExport, m_btnDelete, m_btnDeleteAll);
    PlaceRightColumn(grid, elements, method);
    // The width comes from the layout's size hint and the height is fixed at 660.
    resize(sizeHint().width(), 660);
    NoAutoDefault(this);

    connect(m_radElement1, &QRadioButton::clicked, this, &CCompareDialog::OnElementRadio);
    connect(m_radElement2, &QRadioButton::clicked, this, &CCompareDialog::OnElementRadio);
    connect(m_btnCompare, &QPushButton::clicked, this, &CCompareDialog::OnCompare);
    connect(m_btnCompareAll, &QPushButton::clicked, this, &CCompareDialog::OnCompareAll);
    connect(m_btnExport, &QPushButton::clicked, this, &CCompareDialog::OnExport);
    connect(m_btnDelete, &QPushButton::clicked, this, &CCompareDialog::OnDeleteResult);
    connect(m_btnDeleteAll, &QPushButton::clicked, this, &CCompareDialog::OnDeleteAll);

    // The results come from the global vector, so results from an earlier opening show again.
    FillSourceLists();
    RefillResults();
}

void CCompareDialog::paintEvent(QPaintEvent*) { PaintBack(this); }

void CCompareDialog::keyPressEvent(QKeyEvent* e)
{
    if (!CloseOnEnter(this, e)) QDialog::keyPressEvent(e);
}

void CCompareDialog::FillSourceLists()
{
    m_Model.FillSourceLists();
    ShowStatRows(m_lstStandards, m_Model.m_Sources.standardRows);
    ShowStatRows(m_lstSamples, m_Model.m_Sources.sampleRows);
}

// Adds only the newest result, numbered by the current row count; the list matches the vector only
// while each new result goes through here or is refilled.
void CCompareDialog::AppendLastResult()
{
    if (g_CompareResults.empty()) return;
    AddStatRow(m_lstResults, CompareResultRow(g_CompareResults.back(), m_lstResults->rowCount()));
    m_lblText->setText(Q(m_Model.m_strDescription));
}

void CCompareDialog::RefillResults()
{
    // A full rebuild numbers each row by its index in g_CompareResults.
    m_lstResults->DeleteAllRows();
    for (size_t i = 0; i < g_CompareResults.size(); ++i)
        AddStatRow(m_lstResults, CompareResultRow(g_CompareResults[i], int(i)));
}

void CCompareDialog::OnElementRadio()
{
    // Only the source lists change with the element; the results list is left as it is.
    m_Model.m_nElement = m_radElement2->isChecked() ? 1 : 0;
    FillSourceLists();
}

void CCompareDialog::OnCompare()
{
    // A row is added only when Compare reports success; an unselected list passes -1 and the model
    // decides.
    if (m_Model.Compare(m_lstStandards->currentRow(), m_lstSamples->currentRow())) AppendLastResult();
}

void CCompareDialog::OnCompareAll()
{
    // The size before the call marks where new results start: before 3 and after 5 adds rows for
    // indexes 3 and 4.
    const size_t before = g_CompareResults.size();
    m_Model.CompareAll(m_lstStandards->currentRow());
    for (size_t i = before; i < g_CompareResults.size(); ++i)
        AddStatRow(m_lstResults, CompareResultRow(g_CompareResults[i], int(i)));
    // The description changes only when at least one result was added.
    if (g_CompareResults.size() > before) m_lblText->setText(Q(m_Model.m_strDescription));
}

void CCompareDialog::OnExport() { m_Model.Export(); }

void CCompareDialog::OnDeleteResult()
{
    // The whole list is rebuilt after a delete, so the numbering of the rows stays unbroken.
    if (m_Model.DeleteResult(m_lstResults->currentRow())) RefillResults();
}

void CCompareDialog::OnDeleteAll()
{
    if (m_Model.DeleteAll()) RefillResults();
}

// ---- standard addition ---------------------------------------------------------------------

CAddStdDialog::CAddStdDialog(QWidget* parent) : QDialog(parent)
{
    m_Model.m_WaitCursor = WaitCursor;
    QGridLayout* grid =
        StatDialogFrame(this, m_lblStandardTitle, m_lblSampleTitle, m_lstStandards, m_lstSamples);
    m_lstResults = StatList(this, kAddResultColumns);

    m_lblHelpUpper = new CColorLabel(this);
    // The upper help reads black on white, unlike the titled labels.
    m_lblHelpUpper->SetTextColor(0);
    m_lblHelpUpper->SetBkColor(0xFFFFFF);
    m_lblHelpUpper->setFont(g_FontText);
    m_lblHelpUpper->setText(QString::fromUtf8(kAddHelpText));
    m_lblHelpLower = new CColorLabel(this);
    m_lblHelpLower->SetTextColor(kStatTitleText);
    m_lblHelpLower->SetBkColor(kStatTitleBack);
    m_lblHelpLower->setFont(g_FontText);
    m_lblHelpLower->setText(Q(m_Model.m_strSentence));

    QGroupBox* elements = ElementGroup(this, m_radElement1, m_radElement2);
    auto* method = new QGroupBox(QStringLiteral("标注加入法"), this);
    auto* mlay = new QVBoxLayout(method);
    mlay->addWidget(m_lblHelpUpper);
    auto* volumes = new QHBoxLayout;
    // The fields start from the model's volumes as DoubleFieldText writes them.
    m_editVs = new QLineEdit(Q(DoubleFieldText(m_Model.m_dVs)), method);
    m_editVx = new QLineEdit(Q(DoubleFieldText(m_Model.m_dVx)), method);
    auto plain = [method](const char* t) {
        auto* l = new QLabel(QString::fromUtf8(t), method);
        return l;
    };
    volumes->addWidget(plain("加入溶液体积(标)Vs"));
    volumes->addWidget(m_editVs);
    volumes->addWidget(plain("ml"));
    volumes->addSpacing(16);
    volumes->addWidget(plain("待测溶液体积(样)Vx"));
    volumes->addWidget(m_editVx);
    volumes->addWidget(plain("ml"));
    m_btnCompute = new QPushButton(QStringLiteral("统计"), method);
    volumes->addSpacing(16);
    volumes->addWidget(m_btnCompute);
    volumes->addStretch();
    mlay->addLayout(volumes);
    mlay->addWidget(m_lstResults, 1);
    mlay->addWidget(m_lblHelpLower);
    AddToolRow(method, mlay, m_btnExport, m_btnDelete, m_btnDeleteAll);
    PlaceRightColumn(grid, elements, method);
    // The width comes from the size hint, as in the comparison dialog, and the height is fixed at
    // 720.
    resize(sizeHint().width(), 720);
    NoAutoDefault(this);

    connect(m_radElement1, &QRadioButton::clicked, this, &CAddStdDialog::OnElementRadio);
    connect(m_radElement2, &QRadioButton::clicked, this, &CAddStdDialog::OnElementRadio);
    connect(m_btnCompute, &QPushButton::clicked, this, &CAddStdDialog::OnCompute);
    connect(m_btnExport, &QPushButton::clicked, this, &CAddStdDialog::OnExportExcel);
    connect(m_btnDelete, &QPushButton::clicked, this, &CAddStdDialog::OnDeleteResult);
    connect(m_btnDeleteAll, &QPushButton::clicked, this, &CAddStdDialog::OnDeleteAllResults);

    FillLists();
    FillResultList();
}

void CAddStdDialog::paintEvent(QPaintEvent*) { PaintBack(this); }

void CAddStdDialog::keyPressEvent(QKeyEvent* e)
{
    if (!CloseOnEnter(this, e)) QDialog::keyPressEvent(e);
}

void CAddStdDialog::FillLists()
{
    m_Model.FillLists();
    ShowStatRows(m_lstStandards, m_Model.m_Sources.standardRows);
    ShowStatRows(m_lstSamples, m_Model.m_Sources.sampleRows);
}

void CAddStdDialog::ShowLastResult()
{
    if (g_AddResults.empty()) return;
    // The sentence is shown before the row is added, both taken from the model after Compute.
    m_lblHelpLower->setText(Q(m_Model.m_strSentence));
    AddStatRow(m_lstResults, AddResultRow(g_AddResults.back(), m_lstResults->rowCount()));
}

void CAddStdDialog::FillResultList()
{
    m_lstResults->DeleteAllRows();
    for (size_t i = 0; i < g_AddResults.size(); ++i)
        AddStatRow(m_lstResults, AddResultRow(g_AddResults[i], int(i)));
    // The sentence is refreshed after the rows, so the label matches the results as they now
    // stand.
    m_Model.RefreshSentence();
    m_lblHelpLower->setText(Q(m_Model.m_strSentence));
}

void CAddStdDialog::OnElementRadio()
{
    // The volumes are taken (and checked) with the radios, as every exchange does.
    m_Model.ExchangeVolumes(m_editVs->text().toStdString(), m_editVx->text().toStdString());
    m_Model.m_nElement = m_radElement2->isChecked() ? 1 : 0;
    FillLists();
}

void CAddStdDialog::OnCompute()
{
    // Gets both selected rows and the raw texts of both volume fields; the model does the parsing
    // and checking, and a row is added only on success.
    if (m_Model.Compute(m_lstStandards->currentRow(), m_lstSamples->currentRow(), m_editVs->text().toStdString(),
                        m_editVx->text().toStdString()))
        ShowLastResult();
}

void CAddStdDialog::OnDeleteResult()
{
    // Rebuilt in full after a delete, as in the comparison dialog.
    if (m_Model.DeleteResult(m_lstResults->currentRow())) FillResultList();
}

void CAddStdDialog::OnDeleteAllResults()
{
    if (m_Model.DeleteAll()) FillResultList();
}

void CAddStdDialog::OnExportExcel() { m_Model.Export(); }

// ---- wiring --------------------------------------------------------------------------------

void RegisterStatisticsCommands(CMainFrame& f)
{
    // The dialog lives on the stack and is destroyed when exec returns; the second lambda decides
    // whether the command is enabled.
    f.SetCommand(ID_COMPARE_MODEL, [] {
        CCompareDialog dlg(DialogOwner());
        dlg.exec();
    }, [] { return !Busy(); });
    f.SetCommand(ID_ADD_MODEL, [] {
        CAddStdDialog dlg(DialogOwner());
        dlg.exec();
    }, [] { return !Busy(); });
}

void InstallStatistics()
{
    // Static, so the pointer handed to SetOpener stays valid for the rest of the program.
    static DesktopOpener opener;
    SetOpener(&opener);
    // Registration is queued on the frame-created hooks, not done here.
    g_ShellHooks.frameCreated.push_back(RegisterStatisticsCommands);
}

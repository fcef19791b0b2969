/*
 * Builds the statistics dialog's widgets in code and wires each button to a slot that acts on
 * m_Model, a CRegressModel, then shows what the model hands back: list rows, background texts,
 * coefficient text or an error message. The two lists on the left show the standards and samples
 * of the element chosen with the radio buttons; choosing an element refills both lists and deletes
 * both backgrounds. The linear and quadratic buttons set the model's fit mode before Regress,
 * which needs at least three standards and rebuilds the preview chart from the model's preview
 * data. The three workbook buttons fill the model's tables and export them through CExcelExport
 * with a template picked per workbook. InstallRegressCommand registers the dialog as a frame
 * command that is enabled except in two processor states.
 */
#include "results/ui/regress_dialog.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

#include "model/processor.h"
#include "platform/prompts.h"
#include "results/export.h"
#include "results/ui/dialogs.h"
#include "shell/color_label.h"
#include "shell/fonts.h"
#include "shell/mainframe.h"
#include "shell/result_list.h"
#include "shell/shell_hooks.h"

namespace {

// COLORREF values keep red in the low byte and blue in the third, as FromColorRef unpacks them, so
// 0x00FFFF is yellow and 0xFF0000 is blue.
constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kBlue = 0xFF0000;

// Unpacks 0x00BBGGRR into a QColor, e.g. 0xFF0000 gives QColor(0, 0, 255).
QColor FromColorRef(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* Button(const char* text, QWidget* parent)
{
    // The text is UTF-8, so the Chinese captions given as narrow literals come out right.
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    // Enter closes the dialog rather than pressing the focused button.
    b->setAutoDefault(false);
    return b;
}

QGroupBox* Group(const char* title, QWidget* parent)
{
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    // Group titles are drawn in white to read on the dark dialog background painted in paintEvent.
    QPalette p = g->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    g->setPalette(p);
    return g;
}

// The preview asks for 420 x 300 and makes do with less on a smaller screen.
class PreviewView : public QChartView {
public:
    using QChartView::QChartView;
    QSize sizeHint() const override { return {420, 300}; }
};

void ShowRows(CResultListCtrl* list, const std::vector<ListRow>& rows)
{
    for (const ListRow& r : rows) {
        const int row = list->AddRow(r.texts);
        // Only the first colouredColumns cells of each row get the row's text and back colours;
        // the rest keep the list's own.
        for (int c = 0; c < r.colouredColumns; ++c) list->SetCellColors(row, c, r.text, r.back);
    }
}

}  // namespace

CRegressDialog::CRegressDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("统计分析"));
    setFont(QFont(SongtiFace(), 10));
    auto* top = new QHBoxLayout(this);

    // Left: the two lists with their vertical titles.
    auto* lists = new QVBoxLayout;
    m_lblStdTitle = new CColorLabel(this);
    m_lblSampleTitle = new CColorLabel(this);
    m_lstStandards = new CResultListCtrl(this);
    m_lstSamples = new CResultListCtrl(this);
    // Both lists get the same setup: a narrow centred title beside a single-row-selection list
    // that takes the spare width, at a preferred size of 520 x 260.
    for (auto [title, list] : {std::pair{m_lblStdTitle, m_lstStandards}, std::pair{m_lblSampleTitle, m_lstSamples}}) {
        auto* row = new QHBoxLayout;
        title->setAlignment(Qt::AlignCenter);
        title->setFixedWidth(36);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->SetPreferredSize(QSize(520, 260));
        row->addWidget(title);
        row->addWidget(list, 1);
        lists->addLayout(row, 1);
    }
    top->addLayout(lists);

    // Right: elements, backgrounds, delete, regression with its preview, workbooks.
    auto* side = new QVBoxLayout;
    auto* elements = Group("元素选择，重新点击刷新数据", this);
    auto* el = new QHBoxLayout(elements);
    m_radElement1 = new QRadioButton(elements);
    m_radElement2 = new QRadioButton(elements);
    // The radio captions are white, like the group titles, for the dark background.
    for (QRadioButton* r : {m_radElement1, m_radElement2}) {
        QPalette p = r->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        r->setPalette(p);
        el->addWidget(r);
    }
    el->addStretch(1);
    side->addWidget(elements);

    auto* backgrounds = new QHBoxLayout;
    auto* stdGroup = Group("标准本底设置,选中标准点击“设置”或“删除”", this);
    auto* sampleGroup = Group("样品本底设置,选中标准点击“设置”或“删除”", this);
    m_btnSetStdBackground = Button("设置本底", stdGroup);
    m_btnDeleteStdBackground = Button("删除本底", stdGroup);
    m_lblStdBackground = new CColorLabel(stdGroup);
    m_btnSetSampleBackground = Button("设置本底", sampleGroup);
    m_btnDeleteSampleBackground = Button("删除本底", sampleGroup);
    m_lblSampleBackground = new CColorLabel(sampleGroup);
    for (auto [g, set, del, label] :
         {std::tuple{stdGroup, m_btnSetStdBackground, m_btnDeleteStdBackground, m_lblStdBackground},
          std::tuple{sampleGroup, m_btnSetSampleBackground, m_btnDeleteSampleBackground, m_lblSampleBackground}}) {
        // Each background group stacks its set and delete buttons above a label at least 72 pixels
        // high.
        auto* v = new QVBoxLayout(g);
        auto* b = new QHBoxLayout;
        b->addWidget(set);
        b->addWidget(del);
        v->addLayout(b);
        label->setMinimumHeight(72);
        // Both background labels start with the no-background text until the model gives a
        // background.
        label->setText(QString::fromUtf8(kNoBackgroundText));
        v->addWidget(label);
        backgrounds->addWidget(g);
    }
    side->addLayout(backgrounds);

    auto* deleteGroup = Group("选中不需要的标准，点击删除", this);
    auto* dl = new QHBoxLayout(deleteGroup);
    m_btnDeleteStandard = Button("删除当前选择的标准", deleteGroup);
    dl->addWidget(m_btnDeleteStandard);
    dl->addStretch(1);
    side->addWidget(deleteGroup);

    auto* previewGroup = Group("回归曲线预览", this);
    auto* pv = new QVBoxLayout(previewGroup);
    auto* fitButtons = new QHBoxLayout;
    m_btnLinear = Button("一次回归", previewGroup);
    m_btnQuadratic = Button("二次回归", previewGroup);
    fitButtons->addWidget(m_btnLinear);
    fitButtons->addWidget(m_btnQuadratic);
    fitButtons->addStretch(1);
    pv->addLayout(fitButtons);
    auto* plotRow = new QHBoxLayout;
    m_preview = new PreviewView(previewGroup);
    m_preview->setRenderHint(QPainter::Antialiasing);
    m_lblCoefficients = new CColorLabel(previewGroup);
    m_lblCoefficients->setText(QStringLiteral("请注意统计元素名称"));
    m_lblCoefficients->setMinimumWidth(190);
    // Word wrap lets long coefficient or error texts fit in the label's 190-pixel minimum width.
    m_lblCoefficients->setWordWrap(true);
    m_lblCoefficients->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    plotRow->addWidget(m_preview);
    plotRow->addWidget(m_lblCoefficients);
    pv->addLayout(plotRow, 1);
    side->addWidget(previewGroup, 1);

    auto* excelGroup = Group("【EXCEL】---统计法", this);
    auto* xl = new QHBoxLayout(excelGroup);
    m_btnExcelLinear = Button("一次曲线【Excel】统计", excelGroup);
    m_btnExcelQuadratic = Button("二次曲线【Excel】统计", excelGroup);
    m_btnExcelCompare = Button("线性比较【Excel】统计", excelGroup);
    xl->addWidget(m_btnExcelLinear);
    xl->addWidget(m_btnExcelQuadratic);
    xl->addWidget(m_btnExcelCompare);
    side->addWidget(excelGroup);
    top->addLayout(side);

    connect(m_radElement1, &QRadioButton::clicked, this, &CRegressDialog::OnElementRadio);
    connect(m_radElement2, &QRadioButton::clicked, this, &CRegressDialog::OnElementRadio);
    connect(m_btnSetStdBackground, &QPushButton::clicked, this, &CRegressDialog::OnSetStdBackground);
    connect(m_btnDeleteStdBackground, &QPushButton::clicked, this, &CRegressDialog::OnDeleteStdBackground);
    connect(m_btnSetSampleBackground, &QPushButton::clicked, this, &CRegressDialog::OnSetSampleBackground);
    connect(m_btnDeleteSampleBackground, &QPushButton::clicked, this,
            &CRegressDialog::OnDeleteSampleBackground);
    connect(m_btnLinear, &QPushButton::clicked, this, &CRegressDialog::OnLinearRegression);
    connect(m_btnQuadratic, &QPushButton::clicked, this, &CRegressDialog::OnQuadraticRegression);
    connect(m_btnExcelLinear, &QPushButton::clicked, this, &CRegressDialog::OnExcelLinear);
    connect(m_btnExcelQuadratic, &QPushButton::clicked, this, &CRegressDialog::OnExcelQuadratic);
    connect(m_btnExcelCompare, &QPushButton::clicked, this, &CRegressDialog::OnExcelCompare);
    connect(m_btnDeleteStandard, &QPushButton::clicked, this, &CRegressDialog::OnDeleteStandard);

    // Setup runs here, after every widget and connection exists, so the lists are filled before
    // the dialog sizes itself.
    OnInitDialog();
    // Every part at the size it asks for, with the fonts just set; a smaller screen takes
    // from the lists and the preview.
    resize(sizeHint());
}

CRegressDialog::~CRegressDialog() = default;

void CRegressDialog::OnInitDialog()
{
    // Yellow on blue for the background labels, the colours given in COLORREF form.
    for (CColorLabel* l : {m_lblStdBackground, m_lblSampleBackground}) {
        l->SetTextColor(kYellow);
        l->SetBkColor(kBlue);
        l->setFont(g_FontTitle);
    }
    m_lblCoefficients->SetTextColor(kYellow);
    m_lblCoefficients->SetBkColor(kBlue);
    m_lblCoefficients->setFont(g_FontText);
    // The list titles hold one character per line, giving vertical titles in the 36-pixel-wide
    // labels.
    for (CColorLabel* l : {m_lblStdTitle, m_lblSampleTitle}) {
        l->SetTextColor(kYellow);
        l->SetBkColor(kBlue);
        l->setFont(g_FontLarge);
    }
    m_lblStdTitle->setText(QStringLiteral("标\n准\n溶\n液\n列\n表"));
    m_lblSampleTitle->setText(QStringLiteral("样\n品\n溶\n液\n列\n表"));

    m_radElement1->setFont(g_FontText);
    m_radElement2->setFont(g_FontText);
    // Radio captions carry the processor's element names, read when the dialog opens.
    m_radElement1->setText(QStringLiteral("元素1-【") + Q(g_Processor.m_Element[0].name.str()) + QStringLiteral("】"));
    m_radElement2->setText(QStringLiteral("元素2-【") + Q(g_Processor.m_Element[1].name.str()) + QStringLiteral("】"));
    // The second radio is shown only when the processor's second element is enabled.
    m_radElement2->setVisible(g_Processor.m_Element[1].enabled == 1);
    (m_Model.m_nElement == 1 ? m_radElement2 : m_radElement1)->setChecked(true);

    // Columns are set before the first fill adds rows.
    InitListColumns();
    FillLists();
}

void CRegressDialog::InitListColumns()
{
    for (CResultListCtrl* l : {m_lstStandards, m_lstSamples}) l->SetColumns(kRegressColumns);
}

void CRegressDialog::FillLists()
{
    // Both lists are emptied and rebuilt from the rows the model produces for its current element.
    m_lstStandards->DeleteAllRows();
    m_lstSamples->DeleteAllRows();
    std::vector<ListRow> standards, samples;
    m_Model.FillLists(standards, samples);
    ShowRows(m_lstStandards, standards);
    ShowRows(m_lstSamples, samples);
}

void CRegressDialog::OnElementRadio()
{
    // The radio choice becomes element index 0 or 1, which the refill reads; both backgrounds are
    // then deleted and their labels reset, so none carries over to the other element.
    m_Model.m_nElement = m_radElement2->isChecked() ? 1 : 0;
    FillLists();
    OnDeleteStdBackground();
    OnDeleteSampleBackground();
}

void CRegressDialog::OnSetStdBackground()
{
    // currentRow is -1 when no row is current; the label changes only when the model accepts the
    // row.
    if (m_Model.SetStdBackground(m_lstStandards->currentRow())) ShowStdBackground();
}

void CRegressDialog::OnDeleteStdBackground()
{
    // The label is refreshed even when there was no background to delete.
    m_Model.DeleteStdBackground();
    ShowStdBackground();
}

void CRegressDialog::OnSetSampleBackground()
{
    if (m_Model.SetSampleBackground(m_lstSamples->currentRow())) ShowSampleBackground();
}

void CRegressDialog::OnDeleteSampleBackground()
{
    m_Model.DeleteSampleBackground();
    ShowSampleBackground();
}

void CRegressDialog::ShowStdBackground() { m_lblStdBackground->setText(Q(m_Model.StdBackgroundText())); }

void CRegressDialog::ShowSampleBackground()
{
    m_lblSampleBackground->setText(Q(m_Model.SampleBackgroundText()));
}

void CRegressDialog::ShowCoefficients() { m_lblCoefficients->setText(Q(m_Model.CoefficientText())); }

void CRegressDialog::OnLinearRegression()
{
    m_Model.m_nFitMode = 0;
    Regress();
}

void CRegressDialog::OnQuadraticRegression()
{
    m_Model.m_nFitMode = 1;
    Regress();
}

void CRegressDialog::Regress()
{
    // With fewer than three standards the click does nothing: no message and no change to the
    // preview.
    if (m_Model.m_Standards.size() < 3) return;
    std::string message;
    const bool ok = m_Model.Regress(message);
    // The preview is rebuilt whether or not the fit succeeded.
    ShowPreview();
    if (ok) {
        ShowCoefficients();
        return;
    }
    // On failure the message goes both into the coefficient label and into a prompt.
    m_lblCoefficients->setText(Q(message));
    Prompts().ShowMessage(message);
}

void CRegressDialog::ShowPreview()
{
    // A new chart each time: the standards as a blue line with point markers, and the red curve
    // drawn through the model's sampled gx, gy points.
    const RegressPreview& p = m_Model.m_Preview;
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(QColor::fromRgbF(0.87f, 0.76f, 0.94f));
    // With no standards the chart is left empty, showing only its background.
    if (!p.x.empty()) {
        auto* standards = new QLineSeries;
        for (size_t i = 0; i < p.x.size(); ++i) standards->append(p.x[i], p.y[i]);
        standards->setColor(Qt::blue);
        standards->setPointsVisible(true);
        standards->setMarkerSize(8);
        auto* curve = new QLineSeries;
        QList<QPointF> points;
        points.reserve(qsizetype(p.gx.size()));
        for (size_t i = 0; i < p.gx.size(); ++i) points.append(QPointF(p.gx[i], p.gy[i]));
        curve->replace(points);
        curve->setColor(Qt::red);
        chart->addSeries(standards);
        chart->addSeries(curve);

        auto* ax = new QValueAxis;
        auto* ay = new QValueAxis;
        ax->setTitleText(Q(p.xTitle));
        ay->setTitleText(Q(p.yTitle));
        // The Y range spans both the measured points and the curve so neither is clipped; e.g.
        // points from 1 to 5 and a curve dipping to 0.8 give 0.8 to 5 before rounding.
        double ymin = *std::min_element(p.y.begin(), p.y.end());
        double ymax = *std::max_element(p.y.begin(), p.y.end());
        for (double g : p.gy) {
            ymin = std::min(ymin, g);
            ymax = std::max(ymax, g);
        }
        // The X range uses the first and last standards as stored, not their minimum and maximum.
        ax->setRange(p.x.front(), p.x.back());
        ay->setRange(ymin, ymax);
        for (QValueAxis* a : {ax, ay}) {
            a->setLinePenColor(Qt::blue);
            a->setLabelsColor(Qt::blue);
            a->setTitleBrush(Qt::blue);
            a->setGridLineVisible(true);
            // applyNiceNumbers widens each range so the ticks fall on round values.
            a->applyNiceNumbers();
        }
        chart->addAxis(ax, Qt::AlignBottom);
        chart->addAxis(ay, Qt::AlignLeft);
        // Both series are added to the chart above before being attached to the axes, as Qt Charts
        // requires.
        for (QLineSeries* s : {standards, curve}) {
            s->attachAxis(ax);
            s->attachAxis(ay);
        }
    }
    // Each fit replaces the chart of the one before.
    QChart* old = m_preview->chart();
    // setChart releases the previous chart without deleting it, so it is deleted here after the
    // swap.
    m_preview->setChart(chart);
    delete old;
}

void CRegressDialog::ExportWorkbook(RegressWorkbook which)
{
    std::string message;
    // Tables are filled before anything is exported; on failure only the message is shown.
    if (!m_Model.FillWorkbookTables(which, message)) {
        Prompts().ShowMessage(message);
        return;
    }
    CExcelExport excel;
    excel.SetTemplate(CRegressModel::TemplatePath(which));
    // The wait cursor covers the export call alone and is restored before the result is reported.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The compare and linear workbooks both use ExportLinearFit; only their template differs.
    const int done = which == kWorkbookQuadratic ? excel.ExportQuadraticFit() : excel.ExportLinearFit();
    QApplication::restoreOverrideCursor();
    ReportExport(done);
}

void CRegressDialog::OnDeleteStandard()
{
    const int mark = m_lstStandards->currentRow();
    // When the model refuses the row, the list is left as it was.
    if (!m_Model.DeleteStandard(mark)) return;
    m_lstStandards->DeleteAllRows();
    // Only the standards list is rebuilt, one row per remaining standard from the model's texts.
    for (size_t i = 0; i < m_Model.m_Standards.size(); ++i) m_lstStandards->AddRow(m_Model.StandardTexts(i));
}

void CRegressDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The whole dialog is filled with kRegressDialogBack, converted from COLORREF.
    p.fillRect(rect(), FromColorRef(kRegressDialogBack));
}

void CRegressDialog::keyPressEvent(QKeyEvent* e)
{
    // Enter closes like Esc (the hidden "确定" of the dialog).
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // accept, not reject, so exec returns Accepted for Enter.
        accept();
        return;
    }
    // Other keys, Esc among them, get QDialog's usual handling.
    QDialog::keyPressEvent(e);
}

void RunRegressDialog()
{
    // The dialog lives on the stack: exec blocks until it closes, and it is destroyed on return.
    CRegressDialog dlg(DialogOwner());
    dlg.exec();
}

void InstallRegressCommand()
{
    // The command is set on a frame when the frameCreated callbacks run for it, not at install
    // time.
    g_ShellHooks.frameCreated.push_back([](CMainFrame& f) {
        // Enabled unless g_Processor.m_State is 1 or 2.
        f.SetCommand(ID_LINEAR_MODEL, RunRegressDialog,
                     [] { return g_Processor.m_State != 1 && g_Processor.m_State != 2; });
    });
}

/*
 * Opens, places and closes the one modeless standard series dialog, and keeps its two lists in
 * step with the series data. ToggleSeriesDialog creates the dialog and records it both in a
 * QPointer local to this file and in the main frame's m_pStandardSeriesDialog. accept, the
 * destructor and the toggle clear both again, so OpenSeriesDialog returns null once the window is
 * on its way out. Create fills the lists and puts the frame where SeriesDialogCorner allows before
 * showing it. Clicks go to SelectSeriesPosition and EditSeriesValue, and the lists are then
 * redrawn from SeriesRows and SeriesMarkRow.
 */
#include "results/ui/series_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "model/processor.h"
#include "results/series_model.h"
#include "results/ui/dialogs.h"
#include "results/ui/result_form.h"
#include "shell/color_label.h"
#include "shell/dialog_frames.h"
#include "shell/mainframe.h"
#include "shell/result_list.h"

namespace {

// A QPointer turns null by itself when the dialog is destroyed, so a deleted dialog is never
// handed out.
QPointer<CStandardSeriesDialog> g_SeriesDialog;

// Writes into rows that must already exist in the list, and only into the first colouredColumns
// cells of each row; a row with colouredColumns 2 gets columns 0 and 1 and keeps the rest as they
// were.
void ShowRows(CResultListCtrl* list, const std::vector<ListRow>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i);
        for (int c = 0; c < rows[i].colouredColumns; ++c) {
            list->SetCellText(r, c, rows[i].texts[size_t(c)]);
            list->SetCellColors(r, c, rows[i].text, rows[i].back);
        }
    }
}

}  // namespace

// The fitted rectangle is used only to test for overlap; when there is none, the corner comes back
// unchanged, not fitted. Example: avail is 1080 high from y 0 (bottom() 1079), keepFree.bottom()
// is 700 and the frame is 300 high; 1000 <= 1079, so the corner moves to y 701.
QPoint SeriesDialogCorner(const QPoint& corner, const QSize& frame, const QRect& keepFree, const QRect& avail)
{
    const QRect fitted = FitFrameInside(QRect(corner, frame), QMargins(), frame, avail);
    if (keepFree.isEmpty() || !fitted.intersects(keepFree)) return corner;
    // Below them first: there the frame's top is where it was put, however wide the frame the
    // window manager draws; else on their left.
    if (keepFree.bottom() + frame.height() <= avail.bottom()) return QPoint(corner.x(), keepFree.bottom() + 1);
    // The frame then ends one pixel left of keepFree and keeps the original y; if neither place
    // has room, the original corner is kept.
    if (keepFree.left() - frame.width() >= avail.left()) return QPoint(keepFree.left() - frame.width(), corner.y());
    return corner;
}

CStandardSeriesDialog* OpenSeriesDialog() { return g_SeriesDialog.data(); }

void ToggleSeriesDialog()
{
    if (CStandardSeriesDialog* d = g_SeriesDialog.data()) {
        // Hiding first makes the window vanish at once, while deleteLater destroys it later from
        // the event loop; both references are cleared now so the next toggle opens a new dialog.
        d->hide();
        d->deleteLater();
        g_SeriesDialog = nullptr;
        if (g_pMainFrame) g_pMainFrame->m_pStandardSeriesDialog = nullptr;
        return;
    }
    auto* d = new CStandardSeriesDialog(DialogOwner());
    // Only accept and this toggle end the dialog's life; closing must never delete it behind the
    // guard pointer's back.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    g_SeriesDialog = d;
    if (g_pMainFrame) g_pMainFrame->m_pStandardSeriesDialog = d;
    d->Create();
}

CStandardSeriesDialog::CStandardSeriesDialog(QWidget* parent)
    : QDialog(parent), m_strUnit(g_Processor.m_SeriesUnit[0].str())
{
    setWindowTitle(QStringLiteral("设置标准溶液浓度序列"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    auto* col1 = new QVBoxLayout;
    auto* col2 = new QVBoxLayout;
    m_lblSeries1 = new CColorLabel(this);
    m_lblSeries2 = new CColorLabel(this);
    m_lstSeries1 = new CResultListCtrl(this);
    m_lstSeries2 = new CResultListCtrl(this);
    col1->addWidget(m_lblSeries1);
    col1->addWidget(m_lstSeries1);
    col2->addWidget(m_lblSeries2);
    col2->addWidget(m_lstSeries2);
    lists->addLayout(col1);
    lists->addLayout(col2);
    layout->addLayout(lists);
    auto* unitRow = new QHBoxLayout;
    unitRow->addWidget(new QLabel(QStringLiteral("设置单位:"), this));
    m_editUnit = new QLineEdit(QString::fromStdString(m_strUnit), this);
    unitRow->addWidget(m_editUnit);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setDefault(true);
    unitRow->addWidget(m_ok);
    layout->addLayout(unitRow);
    for (CResultListCtrl* l : {m_lstSeries1, m_lstSeries2}) {
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setMinimumSize(150, 300);
    }
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Each keystroke is stored and passed to SetSeriesUnit at once, without waiting for "确定".
    connect(m_editUnit, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_strUnit = t.toStdString();
        SetSeriesUnit(m_strUnit);
    });
    for (int k = 0; k < 2; ++k) {
        CResultListCtrl* l = List(k);
        // Capturing k routes each list's clicks to the handlers with its own series index.
        connect(l, &QTableWidget::cellClicked, this, [this, k](int row, int) { OnSeriesClick(k, row); });
        connect(l, &QTableWidget::cellDoubleClicked, this,
                [this, k](int row, int) { OnSeriesDoubleClick(k, row); });
    }
}

CStandardSeriesDialog::~CStandardSeriesDialog()
{
    // The guard is cleared here because it would otherwise stay set until the QObject base is
    // destroyed.
    if (g_SeriesDialog == this) g_SeriesDialog = nullptr;
}

void CStandardSeriesDialog::Create()
{
    // The columns must be set before FillSeriesLists adds any row.
    m_lstSeries1->SetColumns(kSeriesColumns);
    m_lstSeries2->SetColumns(kSeriesColumns);
    FillSeriesLists();
    ShowSeriesLabels();
    // The frame's top-left corner at the middle of the parameter-set bar's bottom edge, where
    // that leaves the result pane's button free (on a narrow screen the dialog would lie over
    // it, and the button could not close it again). Until the window manager frames the
    // dialog, its frame is taken to be the main window's.
    if (g_pMainFrame) {
        if (QWidget* bar = g_pMainFrame->RightPane(1)) {
            QPoint at = bar->mapToGlobal(QPoint(bar->width() / 2, bar->height()));
            // adjustSize comes before size() so the frame estimate uses the laid-out size of the
            // contents.
            adjustSize();
            const QWindow* main = g_pMainFrame->windowHandle();
            const QSize frame = size().grownBy(main ? main->frameMargins() : QMargins());
            // Without a screen or a result pane, the dialog stays at the bar's corner unchecked.
            if (QScreen* screen = bar->screen(); screen && g_pResultForm)
                at = SeriesDialogCorner(at, frame, g_pResultForm->SeriesGroupOnScreen(), screen->availableGeometry());
            PlaceFrameAt(*this, at);
        }
    }
    show();
}

void CStandardSeriesDialog::FillSeriesLists()
{
    // While m_Filling is set, the click handlers return at once.
    m_Filling = true;
    for (int k = 0; k < 2; ++k) {
        CResultListCtrl* l = List(k);
        l->DeleteAllRows();
        const auto rows = SeriesRows(k);
        for (const ListRow& r : rows) l->AddRow(r.texts);
        ShowRows(l, rows);
        const int mark = SeriesMarkRow(k);
        // NoUpdate moves the current cell to the marked row without selecting it, so the marking
        // colours stay visible; a negative or too large mark is skipped.
        if (mark >= 0 && mark < l->rowCount()) l->setCurrentCell(mark, 0, QItemSelectionModel::NoUpdate);
    }
    m_Filling = false;
}

void CStandardSeriesDialog::MarkSeries(int k)
{
    CResultListCtrl* l = List(k);
    m_Filling = true;
    // Only rewrites the cells of the existing rows, so it suits a new mark but not a new row
    // count; FillSeriesLists rebuilds the rows.
    ShowRows(l, SeriesRows(k));
    // The marking colours show instead of the highlight.
    l->clearSelection();
    const int mark = SeriesMarkRow(k);
    if (mark >= 0 && mark < l->rowCount()) l->setCurrentCell(mark, 0, QItemSelectionModel::NoUpdate);
    m_Filling = false;
}

void CStandardSeriesDialog::MarkCurrentPositions()
{
    MarkSeries(0);
    MarkSeries(1);
}

void CStandardSeriesDialog::ShowSeriesLabels()
{
    CColorLabel* labels[2] = {m_lblSeries1, m_lblSeries2};
    for (int k = 0; k < 2; ++k) {
        labels[k]->setText(QString::fromStdString(SeriesLabel(k)));
        labels[k]->SetTextColor(kSeriesMarkText);
        labels[k]->SetBkColor(kSeriesMarkBack);
        // A series that is not shown hides both its label and its list.
        labels[k]->setVisible(SeriesShown(k));
        List(k)->setVisible(SeriesShown(k));
    }
}

void CStandardSeriesDialog::OnSeriesClick(int k, int row)
{
    // The list is redrawn only when SelectSeriesPosition accepts the row.
    if (m_Filling || !SelectSeriesPosition(k, row)) return;
    MarkSeries(k);
}

void CStandardSeriesDialog::OnSeriesDoubleClick(int k, int row)
{
    if (m_Filling || row < 0) return;
    // AskConcentrationValue is how EditSeriesValue asks for the new value; on success both lists
    // are rebuilt.
    if (EditSeriesValue(k, row, AskConcentrationValue)) FillSeriesLists();
}

void CStandardSeriesDialog::accept()
{
    // QDialog::accept hides the window; the references are cleared only while they still name this
    // dialog.
    QDialog::accept();
    if (g_SeriesDialog == this) {
        g_SeriesDialog = nullptr;
        if (g_pMainFrame) g_pMainFrame->m_pStandardSeriesDialog = nullptr;
    }
    deleteLater();
}

void CStandardSeriesDialog::reject() {}

void CStandardSeriesDialog::closeEvent(QCloseEvent* e) { e->ignore(); }

// Two fixed colours split the width; the right part takes width() - half so an odd width leaves no
// gap (width 301: 150 and 151).
void CStandardSeriesDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int half = width() / 2;
    p.fillRect(QRect(0, 0, half, height()), QColor(52, 82, 152));
    p.fillRect(QRect(half, 0, width() - half, height()), QColor(189, 193, 202));
}

/*
 * A table widget that shows result rows. Its columns come from one text of title and width pairs,
 * and each cell stores its own text and background colour in item data roles. A delegate paints
 * the cells in those colours, or in the highlight colours when the row is selected, and paintEvent
 * adds black grid lines on top. AddRow gives each new cell the list's current default colours;
 * SetCellColors and SetCellText then change single cells. The defaults follow the application
 * palette when it changes.
 */
#include "shell/result_list.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cctype>
#include <climits>

namespace {
// Item data roles that hold a cell's text colour and background colour as COLORREF values.
constexpr int kTextRole = Qt::UserRole + 1;
constexpr int kBackRole = Qt::UserRole + 2;

COLORREF SystemColor(QPalette::ColorRole role)
{
    return FromQColor(QApplication::palette().color(QPalette::Active, role));
}

// Reads an int the way atoi does: leading spaces, one sign, then digits up to the first other
// character. " -12px" gives -12, an empty text gives 0, and values past INT_MAX stop at INT_MAX.
int AtoiLike(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    long long v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i++] - '0');
        if (v > INT_MAX) v = INT_MAX;
    }
    return int(neg ? -v : v);
}

// Cells in their own colours, the selected rows in the highlight colours (with or without
// focus), text on one line, column 0 left-aligned and the others centred.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(CResultListCtrl* list) : QStyledItemDelegate(list), list_(list) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        // Cells without their own colours fall back to the list's defaults; selection overrides
        // both, whether or not the list has focus.
        COLORREF text = list_->m_crText, back = list_->m_crBack;
        QVariant t = idx.data(kTextRole), b = idx.data(kBackRole);
        if (t.isValid()) text = t.toUInt();
        if (b.isValid()) back = b.toUInt();
        if (opt.state & QStyle::State_Selected) {
            text = list_->m_crHighText;
            back = list_->m_crHighBack;
        }
        p->save();
        // The whole cell is filled first, so an empty cell still shows its background.
        p->fillRect(opt.rect, ToQColor(back));
        const QString s = idx.data(Qt::DisplayRole).toString();
        if (!s.isEmpty()) {
            p->setPen(ToQColor(text));
            p->setFont(opt.font);
            const int align = (idx.column() == 0 ? Qt::AlignLeft : Qt::AlignHCenter) |
                              Qt::AlignVCenter | Qt::TextSingleLine;
            p->drawText(opt.rect, align, s);
        }
        p->restore();
    }

private:
    CResultListCtrl* list_;
};
}  // namespace

std::vector<ColumnSpecItem> ParseColumnSpec(const std::string& spec)
{
    std::vector<ColumnSpecItem> out;
    size_t pos = 0;
    while (pos < spec.size()) {
        const size_t comma = spec.find(',', pos);
        // A piece without a comma ends parsing, so "A,5;B" gives only A with width 5.
        if (comma == std::string::npos) break;
        ColumnSpecItem item;
        item.title = spec.substr(pos, comma - pos);
        const size_t semi = spec.find(';', comma + 1);
        const size_t end = semi == std::string::npos ? spec.size() : semi;
        // The width is whatever lies between the comma and the semicolon or the end of the text,
        // so "ID,20;名称,80;" gives ID with 20 and 名称 with 80.
        item.width = AtoiLike(spec.substr(comma + 1, end - comma - 1));
        out.push_back(item);
        pos = semi == std::string::npos ? spec.size() : semi + 1;
    }
    return out;
}

CResultListCtrl::CResultListCtrl(QWidget* parent)
    : QTableWidget(parent),
      m_crText(0x000000),
      m_crBack(SystemColor(QPalette::Base)),
      m_crHighBack(SystemColor(QPalette::Highlight)),
      m_crHighText(SystemColor(QPalette::HighlightedText))
{
    setItemDelegate(new CellDelegate(this));
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    // Columns keep the widths they are given (the unique number's is 10 pixels), and
    // sideways scrolling goes by pixels, as the grid lines are drawn.
    horizontalHeader()->setMinimumSectionSize(1);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Column resizes and horizontal scrolling repaint everything so no grid line stays behind.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { viewport()->update(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { viewport()->update(); });
}

int CResultListCtrl::SetColumns(const std::string& spec)
{
    for (const ColumnSpecItem& c : ParseColumnSpec(spec)) {
        // Columns are appended after any already present, and m_nColumns counts them all; the
        // return value is always 1.
        const int at = m_nColumns++;
        insertColumn(at);
        setHorizontalHeaderItem(at, new QTableWidgetItem(QString::fromStdString(c.title)));
        setColumnWidth(at, c.width);
    }
    return 1;
}

int CResultListCtrl::AddRow(const std::vector<std::string>& texts)
{
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < m_nColumns; ++c) {
        auto* item = new QTableWidgetItem(
            QString::fromStdString(c < int(texts.size()) ? texts[size_t(c)] : std::string()));
        // Each cell keeps the default colours that were current when it was added, so a later
        // palette change leaves it unchanged.
        item->setData(kTextRole, m_crText);
        item->setData(kBackRole, m_crBack);
        setItem(row, c, item);
    }
    return row;
}

bool CResultListCtrl::ValidCell(int row, int column) const
{
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

void CResultListCtrl::SetCellColors(int row, int column, COLORREF text, COLORREF back)
{
    if (!ValidCell(row, column)) return;
    QTableWidgetItem* it = item(row, column);
    if (!it) return;
    // COLORREF(-1) for either colour means the list's current default.
    it->setData(kTextRole, text == COLORREF(-1) ? m_crText : text);
    it->setData(kBackRole, back == COLORREF(-1) ? m_crBack : back);
    RedrawCell(row, column);
}

bool CResultListCtrl::CellColors(int row, int column, COLORREF& text, COLORREF& back) const
{
    if (!ValidCell(row, column) || !item(row, column)) return false;
    // An item without the colour roles reads as 0 here.
    text = item(row, column)->data(kTextRole).toUInt();
    back = item(row, column)->data(kBackRole).toUInt();
    return true;
}

bool CResultListCtrl::SetCellText(int row, int column, const std::string& text)
{
    if (!ValidCell(row, column)) return false;
    QTableWidgetItem* it = item(row, column);
    // A cell that has no item yet gets one with the default colours, so text can be set on any
    // cell inside the table.
    if (!it) {
        it = new QTableWidgetItem;
        it->setData(kTextRole, m_crText);
        it->setData(kBackRole, m_crBack);
        setItem(row, column, it);
    }
    it->setText(QString::fromStdString(text));
    return true;
}

std::string CResultListCtrl::CellText(int row, int column) const
{
    if (!ValidCell(row, column) || !item(row, column)) return {};
    return item(row, column)->text().toStdString();
}

void CResultListCtrl::DeleteAllRows() { setRowCount(0); }

bool CResultListCtrl::GetCellRect(int row, int column, QRect& rect) const
{
    if (!ValidCell(row, column)) return false;
    // visualRect is in viewport coordinates, which is what RedrawCell passes to update.
    rect = visualRect(model()->index(row, column));
    return true;
}

void CResultListCtrl::RedrawCell(int row, int column)
{
    QRect r;
    if (GetCellRect(row, column, r)) viewport()->update(r);
}

void CResultListCtrl::paintEvent(QPaintEvent* e)
{
    QTableWidget::paintEvent(e);
    QPainter p(viewport());
    p.setPen(QPen(Qt::black, 1));
    const int cw = viewport()->width(), ch = viewport()->height();
    // Column edges are found by adding widths from the scrolled-off origin. Each line is drawn one
    // pixel inside the column's right edge, and the loop stops at the first edge past the
    // viewport.
    int x = -horizontalScrollBar()->value();
    for (int c = 0; c < columnCount(); ++c) {
        x += columnWidth(c);
        if (x >= cw) break;
        p.drawLine(x - 1, 0, x - 1, ch);
    }
    if (rowCount() == 0) return;
    const int h = rowHeight(0);
    if (h <= 0) return;
    // Horizontal lines use the first row's height for every row and fill the whole viewport, below
    // the last row too. With rows 20 high and a viewport 100 high, the lines fall at 20, 40, 60,
    // 80 and 100.
    for (int k = 1; k <= ch / h; ++k) p.drawLine(0, k * h, cw, k * h);
}

void CResultListCtrl::SetPreferredSize(const QSize& size)
{
    m_Preferred = size;
    updateGeometry();
}

int CResultListCtrl::AllColumnsWidth() const
{
    // This adds both sides of the frame, the width of a vertical scroll bar, all the columns and 4
    // pixels of slack.
    return 2 * frameWidth() + verticalScrollBar()->sizeHint().width() + horizontalHeader()->length() + 4;
}

// The preferred size can only enlarge the hint, never shrink it below the table's own.
QSize CResultListCtrl::sizeHint() const { return QTableWidget::sizeHint().expandedTo(m_Preferred); }

void CResultListCtrl::changeEvent(QEvent* e)
{
    QTableWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        // Only the defaults change. Cells keep their stored colours, while the highlight colours,
        // read straight from the members, follow the new palette at once.
        m_crText = SystemColor(QPalette::WindowText);
        m_crBack = SystemColor(QPalette::Base);
        m_crHighBack = SystemColor(QPalette::Highlight);
        m_crHighText = SystemColor(QPalette::HighlightedText);
    }
}

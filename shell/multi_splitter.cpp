/*
 * Lays panes out in imposed sizes. The handles swallow all mouse input, so the bars cannot be
 * dragged. RecalcLayout, run by SetIdealSizes and after every resize, hands out the ideal sizes in
 * order and gives the last pane the rest.
 */
#include "shell/multi_splitter.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>

namespace {
// A bar that keeps the arrow cursor and ignores the mouse: no tracking, no resizing.
class FixedHandle : public QSplitterHandle {
public:
    FixedHandle(Qt::Orientation o, QSplitter* parent) : QSplitterHandle(o, parent)
    {
        setCursor(Qt::ArrowCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
};
}  // namespace

CMultiSplitter::CMultiSplitter(Qt::Orientation o, QWidget* parent) : QSplitter(o, parent)
{
    setChildrenCollapsible(false);
    setOpaqueResize(false);
}

void CMultiSplitter::SetBarSizes(int columnBar, int rowBar)
{
    setHandleWidth(orientation() == Qt::Horizontal ? columnBar : rowBar);
    for (int i = 0; i < count(); ++i)
        if (QSplitterHandle* h = handle(i)) h->setCursor(Qt::ArrowCursor);
}

void CMultiSplitter::SetIdealSizes(std::vector<int> sizes)
{
    ideal_ = std::move(sizes);
    RecalcLayout();
}

bool CMultiSplitter::CreateView(QWidget* pane)
{
    if (!pane) return false;
    addWidget(pane);
    // A zero minimum keeps a pane's own minimum from blocking the sizes RecalcLayout imposes.
    pane->setMinimumSize(0, 0);
    return true;
}

QSplitterHandle* CMultiSplitter::createHandle() { return new FixedHandle(orientation(), this); }

// Example: with height 700, 4 px bars and ideal sizes {540, 120} for three panes, 692 px are
// shared as 540, 120 and 32. At height 500, the first pane takes all 492 and the others get 0,
// since each size is clamped to what is left.
void CMultiSplitter::RecalcLayout()
{
    const int n = count();
    if (n == 0) return;
    const int total = orientation() == Qt::Horizontal ? width() : height();
    if (total <= 0) return;
    QList<int> sizes;
    int left = total - handleWidth() * (n - 1);
    for (int i = 0; i < n - 1; ++i) {
        const int want = i < int(ideal_.size()) ? ideal_[size_t(i)] : 0;
        const int s = std::clamp(want, 0, std::max(0, left));
        sizes.append(s);
        left -= s;
    }
    sizes.append(std::max(0, left));
    setSizes(sizes);
}

void CMultiSplitter::resizeEvent(QResizeEvent* e)
{
    QSplitter::resizeEvent(e);
    RecalcLayout();
}

/*
 * Builds the W1/W2 selector and keeps its outer rectangle at the top-right corner of the main
 * frame's left pane 0. OnInitDialog computes that rectangle from dialog metrics and a guessed
 * frame. FitToFrame sizes the inside so that frame plus inside fill it, and FollowFrame refits
 * once the window manager reports real margins, through the filter showEvent installs on the
 * window handle. A click writes g_DualPeakSel, repaints both bitmaps and, outside state 3, redraws
 * the live view. Clicks are ignored while a stop is under way.
 */
#include "shell/dual_peak_bar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

#include <algorithm>

#include "desktop/window_hints.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "shell/fonts.h"
#include "shell/mainframe.h"

namespace {
const DialogMetrics* g_TestMetrics = nullptr;
constexpr int kButtonW = 46;
constexpr int kButtonH = 40;

// A stop request, a pending stop or a running retry timer each block the peak switch.
bool StopInProgress() { return g_StopRequest == 1 || g_StopPending == 1 || g_StopRetryTimer > 0; }
}  // namespace

DialogMetrics SystemDialogMetrics()
{
    // Test metrics replace the style's entirely; from the style only a positive caption height is
    // taken, and the frame widths keep their defaults.
    if (g_TestMetrics) return *g_TestMetrics;
    DialogMetrics m;
    if (QStyle* s = QApplication::style()) {
        const int caption = s->pixelMetric(QStyle::PM_TitleBarHeight);
        if (caption > 0) m.cyCaption = caption;
    }
    return m;
}

void SetDialogMetricsForTest(const DialogMetrics* metrics) { g_TestMetrics = metrics; }

QPixmap DualPeakBitmap(int id)
{
    // Per the header's table, 177 and 178 are the selected pictures and 176 and 178 the W2 ones.
    const bool selected = id == 177 || id == 178;
    const bool w2 = id == 176 || id == 178;
    QPixmap pm(kButtonW, kButtonH);
    pm.fill(selected ? QColor(255, 0, 0) : QColor(192, 192, 192));
    QPainter p(&pm);
    // A raised edge when not selected, a sunken one when selected.
    const QColor light(255, 255, 255), dark(64, 64, 64);
    p.setPen(selected ? dark : light);
    p.drawLine(0, 0, kButtonW - 1, 0);
    p.drawLine(0, 0, 0, kButtonH - 1);
    p.setPen(selected ? light : dark);
    p.drawLine(kButtonW - 1, 0, kButtonW - 1, kButtonH - 1);
    p.drawLine(0, kButtonH - 1, kButtonW - 1, kButtonH - 1);
    QFont f = g_FontLabel;
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(selected ? QColor(255, 255, 255) : QColor(0, 0, 128));
    p.drawText(pm.rect(), Qt::AlignCenter, w2 ? QStringLiteral("W2") : QStringLiteral("W1"));
    return pm;
}

CDualPeakBar::CDualPeakBar(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDualPeakBar"));
    setWindowTitle(QStringLiteral("开启一次扫描双峰连测功能"));
    // A tool window beside the frame: caption only (no window menu, close or help).
    OfferCaptionOnly(*this, Qt::Tool, false);
    setModal(false);
    QFont f = g_FontLabel;
    f.setPixelSize(13);
    setFont(f);
    m_btnW1 = new QPushButton(this);
    m_btnW2 = new QPushButton(this);
    m_btnW1->setObjectName(QStringLiteral("W1"));
    m_btnW2->setObjectName(QStringLiteral("W2"));
    for (QPushButton* b : {m_btnW1, m_btnW2}) {
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_btnW1, &QPushButton::clicked, this, [this] { OnW1(); });
    connect(m_btnW2, &QPushButton::clicked, this, [this] { OnW2(); });
}

bool CDualPeakBar::Create()
{
    const bool placed = OnInitDialog();
    show();
    return placed;
}

bool CDualPeakBar::OnInitDialog()
{
    QWidget* pane = g_pMainFrame ? g_pMainFrame->LeftPane(0) : nullptr;
    const DialogMetrics m = SystemDialogMetrics();
    // With the default metrics 3, 3, 19 the outer size is 106 x 75 (2*3+100 by 19+6+50).
    const int w = 2 * m.cxDlgFrame + 100;
    const int h = m.cyCaption + 2 * m.cyDlgFrame + 50;
    QPoint topRight(w, 0);
    // Without a pane the top-right corner is (w, 0), which puts the window at the screen's
    // top-left, and false is returned.
    if (pane) {
        const QPoint tl = pane->mapToGlobal(QPoint(0, 0));
        topRight = QPoint(tl.x() + pane->width(), tl.y());
    }
    m_rcPlaced = QRect(topRight.x() - w, topRight.y(), w, h);
    // The outer rectangle is placed: until the window manager's frame is known, take the
    // one the metrics give; FollowFrame fits the inside again once it is.
    m_Frame = QMargins(m.cxDlgFrame, m.cyCaption + m.cyDlgFrame, m.cxDlgFrame, m.cyDlgFrame);
    FitToFrame(m_Frame);
    ShowSelection();
    return pane != nullptr;
}

void CDualPeakBar::FitToFrame(const QMargins& frame)
{
    // With the guessed margins (3, 22, 3, 3), 106 x 75 shrinks to 100 x 50; expandedTo keeps at
    // least 1 x 1 when margins exceed the rectangle.
    const QSize inside = m_rcPlaced.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    setFixedSize(inside);
    move(m_rcPlaced.topLeft());  // a window's position is that of its frame
    // Three equal gaps around two 46-pixel buttons: at width 100 the gap is (100-92)/3 = 2, so the
    // buttons start at x 2 and 50, and top is (50-40)/2 = 5.
    const int gap = std::max(0, (width() - 2 * kButtonW) / 3);
    const int top = std::max(0, (height() - kButtonH) / 2);
    m_btnW1->setGeometry(gap, top, kButtonW, kButtonH);
    m_btnW2->setGeometry(2 * gap + kButtonW, top, kButtonW, kButtonH);
}

void CDualPeakBar::FollowFrame()
{
    QWindow* window = windowHandle();
    if (!isVisible() || !window || m_rcPlaced.isNull()) return;
    // Until the window is on screen a frame of nothing only means the frame is not known.
    const QMargins frame = window->frameMargins();
    if (frame.isNull() && !window->isExposed()) return;
    if (frame == m_Frame) return;  // a move by the user keeps its place
    m_Frame = frame;
    FitToFrame(frame);
}

bool CDualPeakBar::eventFilter(QObject* watched, QEvent* e)
{
    // The window manager's frame is known only once the window is mapped and framed.
    if (watched == windowHandle()) {
        switch (e->type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize: FollowFrame(); break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CDualPeakBar::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (QWindow* window = windowHandle()) {
        // Removed first so that showing the bar again does not install the filter twice.
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
    FollowFrame();
}

void CDualPeakBar::SetBitmap(QPushButton* b, int id)
{
    const QPixmap pm = DualPeakBitmap(id);
    b->setIcon(QIcon(pm));
    b->setIconSize(pm.size());
    b->resize(pm.size());
    b->update();
}

void CDualPeakBar::ShowSelection()
{
    // Selection 0 shows W1 selected (177) beside a plain W2 (176); any other value shows a plain
    // W1 (175) and W2 selected (178).
    m_nW1Bitmap = g_DualPeakSel == 0 ? 177 : 175;
    m_nW2Bitmap = g_DualPeakSel == 0 ? 176 : 178;
    SetBitmap(m_btnW1, m_nW1Bitmap);
    SetBitmap(m_btnW2, m_nW2Bitmap);
}

void CDualPeakBar::OnW1()
{
    if (StopInProgress()) return;
    g_DualPeakSel = 0;
    ShowSelection();
    if (g_Processor.m_State != 3) g_Processor.RedrawLiveView();
}

void CDualPeakBar::OnW2()
{
    if (StopInProgress()) return;
    g_DualPeakSel = 1;
    ShowSelection();
    if (g_Processor.m_State != 3) g_Processor.RedrawLiveView();
}

// Closing is refused, and accept and reject do nothing, so Escape cannot hide the bar either.
void CDualPeakBar::closeEvent(QCloseEvent* e) { e->ignore(); }

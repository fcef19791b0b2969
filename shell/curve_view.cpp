/*
 * Shows the curve pane image and turns mouse input into edits of a measurement window. A
 * left-button drag moves the window's start, or changes its width when the press lands within 5
 * pixels of the right edge. The wheel changes the width, and the right button confirms a found
 * peak box or the current window for the displayed record. Every edit goes through EditedWindow,
 * is bounded by clamps and CutWidth, and is then re-evaluated and redrawn by ReevaluateAndRedraw,
 * either live or for the record in state 3. The press, move and release handlers share the drag
 * state kept in g_Frame's moving and resizing flags.
 */
#include "shell/curve_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "shell/confirm_dialog.h"
#include "shell/curve_pane.h"
#include "shell/record_drawing.h"
#include "shell/shell_hooks.h"

namespace {
// Any state other than 3 counts as live; in state 3 the edits work on g_DisplayRecord instead.
bool Live() { return g_Processor.m_State != 3; }
// While the processor's test code is 101, every mouse handler returns at once.
bool RangeTest() { return g_Processor.m_TestCode == 101; }

// The view asks for redraws through the hooks that display.cpp fills (the live ones go
// through the model's hooks): display.cpp knows which panes take part, the view does not.
void RedrawRecordPanes()
{
    if (g_InstrumentHooks.drawDisplayRecord) g_InstrumentHooks.drawDisplayRecord();
}

void RedrawPanes()
{
    if (g_InstrumentHooks.redrawCurves) g_InstrumentHooks.redrawCurves();
}

void CutWidth(MeasureWindow& w)
{
    // Keeps the window's right edge at most 500: start 480 with width 50 becomes width 20. Start
    // is not touched, so callers clamp it first.
    if (w.start + w.width > 500) w.width = 500 - w.start;
}

void ReevaluateAndRedraw()
{
    // Live edits re-evaluate the current peak and redraw through the processor; record edits
    // re-evaluate g_DisplayRecord and ask display.cpp's hook to redraw.
    if (Live()) {
        g_Processor.EvaluateCurrentPeak();
        g_Processor.RedrawLiveView();
    } else {
        g_DisplayRecord.EvaluatePeak();
        RedrawRecordPanes();
    }
}
}  // namespace

MeasureWindow* EditedWindow()
{
    if (!Live()) return &g_DisplayRecord.m_Window;
    // In dual-peak mode the selected peak decides the element, otherwise the current element's
    // index does; only indices 0 and 1 have a live window.
    const int e = g_DualPeakMode == 1 ? g_DualPeakSel : g_Processor.m_Current.index;
    if (e != 0 && e != 1) return nullptr;
    return &g_Processor.m_Window[e];
}

void ApplyDisplayedRecordWindow()
{
    g_DisplayRecord.EvaluatePeak();
    const int idx = g_Frame.m_nDisplayedIndex;
    // The stored record is overwritten only when one exists and the displayed index lies inside
    // g_Records; the work file is saved and the result lists refilled either way.
    if (g_CurrentRecord && idx >= 0 && idx < int(g_Records.size()))
        g_CurrentRecord->CopyFrom(g_DisplayRecord);
    g_Processor.SaveWorkFile();
    if (g_ShellHooks.refillResultLists) g_ShellHooks.refillResultLists();
    // Leaves peak-pick mode so the next clicks edit the window again.
    g_PeakPickMode = 0;
    RedrawRecordPanes();
    const int e = g_DisplayRecord.m_Element.index;
    // The live window of the record's element, if that element is 0 or 1, takes the record's mode,
    // so later live measurements start from it.
    if (e == 0 || e == 1) g_Processor.m_Window[e].mode = g_DisplayRecord.m_Window.mode;
}

CVaroView::CVaroView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CVaroView"));
    setMouseTracking(true);
    // Opaque painting holds because paintEvent draws the whole requested rectangle from
    // m_Live.image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CVaroView::ShowLive()
{
    // Repaint only what changed: on most ticks a few columns of the curve or nothing at all.
    const QRect dirty = UpdateLiveImage(m_Live, width(), height());
    if (!dirty.isEmpty()) update(dirty);
}

void CVaroView::ShowRecord()
{
    m_Live.image = ComposeRecordImage(g_DisplayRecord, width(), height());
    m_Live.shown.reset();
    update();
}

void CVaroView::paintEvent(QPaintEvent* e)
{
    // A size mismatch, the first paint included, recomposes the whole image for the current state
    // before anything is drawn.
    if (m_Live.image.size() != size()) {
        m_Live.shown.reset();
        if (Live())
            m_Live.image = ComposeLiveImage(width(), height());
        else
            m_Live.image = ComposeRecordImage(g_DisplayRecord, width(), height());
        // A first or resized paint is a full redraw, texts of the information pane included;
        // they are refreshed right after this paint, not inside it.
        QMetaObject::invokeMethod(this, [] { RedrawPanes(); }, Qt::QueuedConnection);
    }
    QPainter p(this);
    const QRect r = e->rect();
    p.drawImage(r, m_Live.image, r);
}

bool CVaroView::ResizeCursorAt(int cx) const
{
    const MeasureWindow* w = EditedWindow();
    if (!w) return false;
    // Computed in long long so start plus width cannot overflow. With start 100 and width 50 the
    // right edge is 150, so client x 185 to 195 gives the resize cursor.
    const long long x = cx - 40, right = (long long)w->start + w->width;
    return right - 5 <= x && x <= right + 5;
}

void CVaroView::OnLButtonDown(int cx)
{
    if (RangeTest()) return;
    MeasureWindow* w = EditedWindow();
    if (!w) return;
    int x = cx - 40;
    // A press near the right edge starts a resize and does nothing else; while a resize is already
    // flagged, the press falls through to the move logic.
    if (ResizeCursorAt(cx) && g_Frame.m_bResizingWindow == 0) {
        g_Frame.m_bResizingWindow = 1;
        return;
    }
    if (g_PeakPickMode != 0) return;
    x = std::clamp(x, 0, 495);
    if (g_Frame.m_bMovingWindow == 1) return;
    // The move flag is set before the scan check, so a press during an unfinished live scan still
    // starts a drag, and the later moves refuse it too.
    g_Frame.m_bMovingWindow = 1;
    if (Live() && g_ScanComplete != 1) return;
    w->start = x;
    CutWidth(*w);
    ReevaluateAndRedraw();
}

void CVaroView::OnMouseMove(int cx, bool leftHeld)
{
    if (RangeTest()) return;
    setCursor(ResizeCursorAt(cx) ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (g_PeakPickMode != 0) return;
    // A drag lasts only while the left button is held: a release that never reached the
    // view (another window took the mouse) ends it here.
    if (!leftHeld) {
        g_Frame.m_bMovingWindow = 0;
        g_Frame.m_bResizingWindow = 0;
        return;
    }
    MeasureWindow* w = EditedWindow();
    if (!w) return;
    if (Live() && g_ScanComplete != 1) return;
    int x = cx - 40;
    if (g_Frame.m_bResizingWindow == 1) {
        x = std::clamp(x, 0, 500);
        // Width follows the pointer from the fixed start: start 100 with client x 640 gives x 500
        // and width 400, while x 102 gives the minimum 5.
        w->width = std::clamp(x - w->start, 5, 400);
        CutWidth(*w);
        ReevaluateAndRedraw();
    } else if (g_Frame.m_bMovingWindow == 1) {
        w->start = std::clamp(x, 0, 495);
        CutWidth(*w);
        ReevaluateAndRedraw();
    }
}

void CVaroView::OnLButtonUp(int cx, int cy)
{
    if (RangeTest()) return;
    g_Frame.m_bMovingWindow = 0;
    g_Frame.m_bResizingWindow = 0;
    if (g_PeakPickMode == 1) {
        int x = cx, y = cy;
        // ScreenToAdc converts both values in place; only the converted x is kept as the pick
        // position.
        ScreenToAdc(x, y);
        g_DisplayRecord.m_PickX = x;
        RedrawRecordPanes();
    }
}

void CVaroView::OnMouseWheel(int delta, bool shift)
{
    if (RangeTest()) return;
    if (g_PeakPickMode != 0) return;
    if (Live() && g_ScanComplete != 1) return;
    MeasureWindow* w = EditedWindow();
    if (!w) return;
    // Shift gives fine steps of 1, otherwise steps of 10. Width 398 plus 10 clamps to 400, and
    // with start 300 CutWidth then lowers it to 200.
    const int step = shift ? 1 : 10;
    if (delta > 0) w->width += step;
    if (delta < 0) w->width -= step;
    w->width = std::clamp(w->width, 5, 400);
    CutWidth(*w);
    ReevaluateAndRedraw();
}

void CVaroView::OnRButtonUp()
{
    if (RangeTest()) return;
    if (g_PeakPickMode == 1) {
        if (g_DisplayRecord.m_PickMode != 1) {
            ShowNotice("请选择一个出峰框!");
            return;
        }
        // The loop runs over a copy of the boxes. Every box holding the pick asks for
        // confirmation; a declined box is skipped and the next one is tried.
        const std::vector<PeakBox> boxes = g_DisplayRecord.m_PeakBoxes;
        for (const PeakBox& box : boxes) {
            const int pick = g_DisplayRecord.m_PickX;
            if (box.first > pick || pick > box.second) continue;
            g_ConfirmText =
                "请确认：\n是否将当前测量框<紫色区域>\n作为测量区间？\n并且“默认”测量方式也将改变！";
            if (!RunConfirmDialog()) continue;
            MeasureWindow& w = g_DisplayRecord.m_Window;
            w.start = std::clamp(box.first, 0, 495);
            // Box bounds are inclusive: first 10 and second 29 give width 20.
            w.width = std::clamp(box.second - box.first + 1, 5, 400);
            CutWidth(w);
            ApplyDisplayedRecordWindow();
        }
        return;
    }
    // A live view has no displayed record to recompute, so only state 3 offers the confirmation.
    if (Live()) return;
    g_ConfirmText =
        "按当前测量区域重新计算？\n\n是：点击“确定”  ； \n是：点击“取消”  ；\n并且“默认”测量方式也将改变！ ";
    if (RunConfirmDialog()) ApplyDisplayedRecordWindow();
}

void CVaroView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) OnLButtonDown(int(e->position().x()));
}

void CVaroView::mouseMoveEvent(QMouseEvent* e)
{
    OnMouseMove(int(e->position().x()), e->buttons() & Qt::LeftButton);
}

void CVaroView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(int(e->position().x()), int(e->position().y()));
    else if (e->button() == Qt::RightButton)
        OnRButtonUp();
}

void CVaroView::wheelEvent(QWheelEvent* e)
{
    // Some platforms turn Shift+wheel into a horizontal turn.
    const QPoint d = e->angleDelta();
    // The vertical delta is preferred and the horizontal one is used only when the vertical is
    // zero; OnMouseWheel looks only at the sign.
    OnMouseWheel(d.y() != 0 ? d.y() : d.x(), e->modifiers() & Qt::ShiftModifier);
    e->accept();
}

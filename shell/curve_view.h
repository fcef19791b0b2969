#pragma once
// The curve view: shows the composed curve pane image and edits the measurement window
// with the mouse (move, right-edge resize, wheel), picks a found peak box, and confirms a
// changed window of a displayed record with the right button.
#include <QImage>
#include <QWidget>

#include "shell/curve_pane.h"

class CVaroView : public QWidget {
    Q_OBJECT
public:
    explicit CVaroView(QWidget* parent = nullptr);

    // Recompose the pane image (live state or g_DisplayRecord) and show it.
    void ShowLive();
    void ShowRecord();
    const QImage& Image() const { return m_Live.image; }

    // The mouse handlers, by client coordinates.
    void OnLButtonDown(int x);
    void OnMouseMove(int x, bool leftHeld);
    void OnLButtonUp(int x, int y);
    void OnMouseWheel(int delta, bool shift);
    void OnRButtonUp();
    // Whether the cursor over client x is the horizontal-resize one.
    bool ResizeCursorAt(int x) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    LiveImage m_Live;  // the shown image; a record's in state 3
};

struct MeasureWindow;
// The window the view edits: the displayed record's in state 3, else the live window of
// the selected (dual-peak) or current element; null when there is no such element.
MeasureWindow* EditedWindow();
// Evaluates the displayed record again and makes its window and result the stored
// record's: tmp.vr, result lists, the element's default mode.
void ApplyDisplayedRecordWindow();

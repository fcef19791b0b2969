#pragma once
// The dual-peak selector (template 174): a small tool window at the top right of the curve
// pane with the bitmap buttons W1 and W2, which choose the peak that the curve view edits
// and the result line and the information pane show. It cannot be closed by the user.
#include <QDialog>
#include <QMargins>
#include <QRect>

class QPushButton;

// The three system metrics that size the bar (frame widths and caption height in pixels).
struct DialogMetrics {
    int cxDlgFrame = 3;
    int cyDlgFrame = 3;
    int cyCaption = 19;
};
DialogMetrics SystemDialogMetrics();
void SetDialogMetricsForTest(const DialogMetrics* metrics);  // null: the system's again

// The button pictures: 175 W1, 176 W2 (not selected), 177 W1, 178 W2 (selected).
QPixmap DualPeakBitmap(int id);

class CDualPeakBar : public QDialog {
    Q_OBJECT
public:
    explicit CDualPeakBar(QWidget* parent = nullptr);

    // Creates and shows the modeless window; false when it could not be placed.
    bool Create();
    bool OnInitDialog();
    void OnW1();
    void OnW2();

    // The window's outer rectangle as placed (frame and caption included), in screen pixels.
    QRect Placement() const { return m_rcPlaced; }
    // Sizes the inside so that, within the given frame, the outer rectangle is Placement().
    void FitToFrame(const QMargins& frame);
    QMargins FrameFitted() const { return m_Frame; }
    int W1Bitmap() const { return m_nW1Bitmap; }
    int W2Bitmap() const { return m_nW2Bitmap; }
    QPushButton* W1() const { return m_btnW1; }
    QPushButton* W2() const { return m_btnW2; }

    QPushButton* m_btnW2;
    QPushButton* m_btnW1;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void accept() override {}
    void reject() override {}

private:
    void ShowSelection();
    void FollowFrame();
    void SetBitmap(QPushButton* b, int id);

    QRect m_rcPlaced;
    QMargins m_Frame;
    int m_nW1Bitmap = 0;
    int m_nW2Bitmap = 0;
};
